// Files read at given offsets: one open, one fstat and positioned reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/paths_internal.h"
#include "platform/platform.h"

namespace dupsift::platform {
namespace {

class PosixRandomAccessFile : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int descriptor, int64_t size, DateTime last_write)
      : descriptor_(descriptor), size_(size), last_write_(last_write) {}
  ~PosixRandomAccessFile() override { ::close(descriptor_); }
  PosixRandomAccessFile(const PosixRandomAccessFile&) = delete;
  PosixRandomAccessFile& operator=(const PosixRandomAccessFile&) = delete;

  int64_t size() const override { return size_; }
  DateTime last_write() const override { return last_write_; }

  size_t read_at(int64_t offset, void* buffer, size_t count) override {
    if (offset < 0 || offset >= size_) return 0;
    if (static_cast<int64_t>(count) > size_ - offset) count = static_cast<size_t>(size_ - offset);
    size_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(descriptor_, static_cast<char*>(buffer) + done, count - done,
                            static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  int descriptor_;
  int64_t size_;
  DateTime last_write_;
};

}  // namespace

// O_NONBLOCK keeps a FIFO from blocking the run; anything but a regular
// file is refused.
// A path that exists as written is opened at once; only a missing one is
// resolved (the same file resolution would have named, without its stat).
std::unique_ptr<RandomAccessFile> PosixEnv::open_random_access(std::string_view path, int* error,
                                                               PathMatch match) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  std::string native = to_native(path);
  int descriptor = ::open(native.c_str(), kFlags);
  if (descriptor < 0 && errno == ENOENT && match == PathMatch::kIgnoringCase) {
    std::string resolved = resolve(path);
    if (resolved != native) descriptor = ::open(resolved.c_str(), kFlags);
  }
  if (descriptor < 0) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  struct stat st;
  int failure = 0;
  if (::fstat(descriptor, &st) != 0) {
    failure = errno;
  } else if (!S_ISREG(st.st_mode)) {
    failure = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
  }
  if (failure != 0) {
    ::close(descriptor);
    if (error != nullptr) *error = failure;
    return nullptr;
  }
  return std::make_unique<PosixRandomAccessFile>(descriptor, static_cast<int64_t>(st.st_size),
                                                 even_seconds(to_local(st.st_mtim.tv_sec)));
}

}  // namespace dupsift::platform
