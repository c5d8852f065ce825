// The builtin readers' own file access: one open, one fstat and positioned
// reads. It is kept apart from the program's platform layer so that the
// readers stand on their own (tests, fuzzers, worker threads), and it is the
// only file of the readers that uses the operating system directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "listing/builtin/byte_source.h"

namespace dupsift::builtin {

std::unique_ptr<FileSource> FileSource::open(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(descriptor, info.st_size, true));
}

std::unique_ptr<FileSource> FileSource::borrow(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0) return nullptr;
  return std::unique_ptr<FileSource>(new FileSource(descriptor, info.st_size, false));
}

FileSource::~FileSource() {
  if (owned_) ::close(descriptor_);
}

size_t FileSource::read_at(int64_t offset, void* buffer, size_t count) {
  if (offset < 0 || offset >= size_) return 0;
  if (static_cast<int64_t>(count) > size_ - offset) count = static_cast<size_t>(size_ - offset);
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(descriptor_, static_cast<char*>(buffer) + done, count - done,
                        static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace dupsift::builtin
