// Files on a POSIX system, opened through the case-insensitive resolution.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/paths_internal.h"
#include "platform/platform.h"

namespace dupsift::platform {
namespace {

// Every file is opened close-on-exec ("e"): an archiver must not inherit
// the database files, nor keep the database's lock alive after the run.
const char* mode_text(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return "rbe";
    case OpenMode::kReadWrite:
      return "r+be";
    case OpenMode::kCreate:
      return "w+be";
    case OpenMode::kWrite:
      return "wbe";
    case OpenMode::kAppend:
      return "abe";
    // Only the descriptor path in open_file uses this text: the file exists by then, and fopen
    // with "r+" would fail on a missing one.
    case OpenMode::kReadWriteCreate:
      return "r+be";
  }
  return "rbe";
}

// The modes in which a successful open may bring a new file into being, so that open_file knows
// when the directory cache has to hear of a name.
bool creates(OpenMode mode) {
  return mode == OpenMode::kCreate || mode == OpenMode::kWrite || mode == OpenMode::kAppend ||
         mode == OpenMode::kReadWriteCreate;
}

}  // namespace

File::File(std::FILE* stream, std::string native_path)
    : stream_(stream), native_path_(std::move(native_path)) {}

// The object owns its stream. The result of fclose is dropped, so a caller that must know whether
// its data arrived has to call flush or sync first.
File::~File() {
  if (stream_ != nullptr) std::fclose(stream_);
}

std::unique_ptr<File> PosixEnv::open_file(std::string_view path, OpenMode mode, int* error) {
  std::string native = resolve(path);
  struct stat st;
  // Asked before the open, since afterwards a file just created can't be told from one that was
  // there.
  bool existed = ::stat(native.c_str(), &st) == 0;
  // A directory can be opened for reading and would fail only at the first read, and opening a
  // pipe could wait for its other end. A missing path passes on, and the open decides.
  if (existed && !S_ISREG(st.st_mode)) {
    if (error != nullptr) *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return nullptr;
  }
  std::FILE* stream = nullptr;
  if (mode == OpenMode::kReadWriteCreate) {
    // No fopen mode creates a missing file without emptying an existing one.
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      stream = ::fdopen(fd, mode_text(mode));
      if (stream == nullptr) {
        // close may overwrite errno, which is reported below as the reason for the failure.
        int saved = errno;
        ::close(fd);
        errno = saved;
      }
    }
  } else {
    stream = std::fopen(native.c_str(), mode_text(mode));
  }
  if (stream == nullptr) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  // Must come before the next line, which moves the path away.
  if (!existed && creates(mode)) cache_.note_created(native);
  return std::make_unique<File>(stream, std::move(native));
}

// A short count means either end of file or an error, and only last_error_ tells them apart. A
// later success doesn't reset it, so it can be checked once after a whole loop, as
// copy_file_synced does.
size_t File::read(void* buffer, size_t count) {
  size_t got = std::fread(buffer, 1, count, stream_);
  if (got < count && std::ferror(stream_)) last_error_ = errno;
  return got;
}

bool File::write(const void* buffer, size_t count) {
  if (count == 0) return true;
  // A nonzero number from faults_ is reported as the error of this call, and the stream is left
  // untouched. An empty write returns before asking.
  if (faults_ != nullptr) {
    if (int fault = faults_->write_fault(); fault != 0) {
      last_error_ = fault;
      return false;
    }
  }
  // Success may mean only that the bytes are in the stream's buffer; an error in passing them on
  // can first show in flush or sync.
  size_t put = std::fwrite(buffer, 1, count, stream_);
  if (put != count) {
    last_error_ = errno;
    return false;
  }
  return true;
}

bool File::seek(int64_t offset) {
  // A negative offset never reaches fseek, so errno says nothing about it and EINVAL is set
  // instead.
  if (offset < 0 || std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0) {
    last_error_ = offset < 0 ? EINVAL : errno;
    return false;
  }
  return true;
}

bool File::seek_end() {
  if (std::fseek(stream_, 0, SEEK_END) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

int64_t File::tell() {
  long position = std::ftell(stream_);
  if (position < 0) last_error_ = errno;
  return position;
}

bool File::flush() {
  if (faults_ != nullptr) {
    if (int fault = faults_->write_fault(); fault != 0) {
      last_error_ = fault;
      return false;
    }
  }
  if (std::fflush(stream_) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

bool File::sync() {
  if (faults_ != nullptr) {
    if (int fault = faults_->sync_fault(); fault != 0) {
      last_error_ = fault;
      return false;
    }
  }
  // The order matters: fsync writes out only what the kernel already has, so the stream's own
  // buffer must be handed over first.
  if (std::fflush(stream_) != 0 || ::fsync(::fileno(stream_)) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

// The size is the kernel's, so bytes still waiting in the stream's buffer aren't counted until a
// flush.
int64_t File::size() {
  struct stat st;
  if (::fstat(::fileno(stream_), &st) != 0) {
    last_error_ = errno;
    return -1;
  }
  return st.st_size;
}

// A file that is empty already is left as it is: on ext4, emptying a file
// has it written out in full when it is closed, which a new file need not.
bool File::truncate() {
  struct stat st;
  // Flushing first makes st_size count the buffered bytes and keeps them from landing in the file
  // after it was emptied. ftruncate doesn't move the position, hence the final seek: a write at
  // the old offset would leave a gap of zeros before it.
  if (std::fflush(stream_) != 0 || ::fstat(::fileno(stream_), &st) != 0 ||
      (st.st_size != 0 && ::ftruncate(::fileno(stream_), 0) != 0) ||
      std::fseek(stream_, 0, SEEK_SET) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

// Returns false only if nothing at all was taken. An empty line_end with a true result means the
// line was cut at max_chars or the file ended without a line feed. With max_chars 3, "abc\n" gives
// "abc" with no line end, and the next call gives an empty line ending in "\n".
bool File::read_line(std::string* line, size_t max_chars, std::string* line_end) {
  line->clear();
  if (line_end != nullptr) line_end->clear();
  size_t taken = 0;
  bool any = false;
  // The stream is locked once for the line, not for each character: with
  // worker threads running, a locked getc costs more than the rest of the
  // line's work.
  ::flockfile(stream_);
  while (taken < max_chars) {
    // The bytes waiting in the stream's buffer up to the next line feed or
    // carriage return are taken at once, as getc would take them one by
    // one; those two, and an empty buffer, go through getc.
    const char* next_byte = stream_->_IO_read_ptr;
    // Both pointers are fetched anew on each pass, because getc_unlocked may refill the buffer and
    // move them.
    const char* buffered_end = stream_->_IO_read_end;
    if (next_byte < buffered_end) {
      // With 10 bytes buffered, max_chars 80 and 75 already taken, only 5 bytes are looked at.
      size_t count = std::min(static_cast<size_t>(buffered_end - next_byte), max_chars - taken);
      const char* stop = next_byte;
      while (stop != next_byte + count && *stop != '\n' && *stop != '\r') ++stop;
      if (stop != next_byte) {
        line->append(next_byte, static_cast<size_t>(stop - next_byte));
        taken += static_cast<size_t>(stop - next_byte);
        // Moves the stream past the bytes just copied; otherwise getc would deliver them again.
        stream_->_IO_read_ptr += stop - next_byte;
        any = true;
        // Back to the loop's test, as this run may have used up max_chars.
        continue;
      }
    }
    int c = getc_unlocked(stream_);
    if (c == EOF) break;
    any = true;
    if (c == '\r') {
      int next = getc_unlocked(stream_);
      if (next == '\n') {
        if (line_end != nullptr) *line_end = "\r\n";
        ::funlockfile(stream_);
        return true;
      }
      // The byte after a lone carriage return belongs to what follows and is put back. In "\r\r\n"
      // the first carriage return stays in the line, and the second, read again, ends it together
      // with the line feed.
      if (next != EOF) std::ungetc(next, stream_);
    } else if (c == '\n') {
      if (line_end != nullptr) *line_end = "\n";
      ::funlockfile(stream_);
      return true;
    }
    // Arrives here with a carriage return that ends no line, or with the first byte of a refilled
    // buffer.
    line->push_back(static_cast<char>(c));
    ++taken;
  }
  ::funlockfile(stream_);
  return any;
}

// Doesn't wait: a lock held elsewhere makes it fail at once. The lock belongs to the open file and
// goes when that is closed, so it lasts no longer than this object unless the descriptor is
// duplicated.
bool File::try_lock_exclusive() {
  if (::flock(::fileno(stream_), LOCK_EX | LOCK_NB) != 0) {
    last_error_ = errno;
    return false;
  }
  return true;
}

// The caller owns the returned stream and must close it. Unlike open_file, this doesn't insist on
// a regular file.
std::FILE* PosixEnv::open_stream(std::string_view path, const char* mode, int* error) {
  std::string native = resolve(path);
  struct stat st;
  bool existed = ::stat(native.c_str(), &st) == 0;
  std::string close_on_exec_mode = std::string(mode) + "e";
  std::FILE* stream = std::fopen(native.c_str(), close_on_exec_mode.c_str());
  if (stream == nullptr) {
    if (error != nullptr) *error = errno;
    return nullptr;
  }
  if (!existed) cache_.note_created(native);
  return stream;
}

bool PosixEnv::file_exists(std::string_view path) {
  // Opened for reading and closed again at once, without a stream: an
  // update asks this of every archive in the database.
  int fd = ::open(resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A file that can't be opened for reading counts as absent here, whereas is_regular_file needs
  // only a stat. O_NONBLOCK keeps the open from waiting on a pipe, which the check below then
  // turns down.
  if (fd < 0) return false;
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

bool PosixEnv::is_regular_file(std::string_view path) {
  struct stat st;
  return ::stat(resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PosixEnv::remove_file(std::string_view path, int* error) {
  std::string native = resolve(path);
  if (::unlink(native.c_str()) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  cache_.note_removed(native);
  return true;
}

bool PosixEnv::rename_file(std::string_view from, std::string_view to, int* error) {
  std::string native_from = resolve(from);
  std::string native_to = resolve(to);
  if (::rename(native_from.c_str(), native_to.c_str()) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  // Removal is noted before creation: if both paths resolve to the same name, the reverse order
  // would drop a file that still exists from the listing.
  cache_.note_removed(native_from);
  cache_.note_created(native_to);
  return true;
}

// Unlike a rename, this fails if the new name is taken, and since the name is resolved first, one
// differing only in case counts as taken.
bool PosixEnv::link_file(std::string_view from, std::string_view to, int* error) {
  std::string native_from = resolve(from);
  std::string native_to = resolve(to);
  if (::link(native_from.c_str(), native_to.c_str()) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  cache_.note_created(native_to);
  return true;
}

std::string PosixEnv::canonical_path(std::string_view path, int* error) {
  std::string native = resolve(path);
  // An empty path stands for the current directory, but realpath rejects an empty string. Given a
  // null buffer it allocates the result, which is freed below.
  char* real = ::realpath(native.empty() ? "." : native.c_str(), nullptr);
  if (real == nullptr) {
    if (error != nullptr) *error = errno;
    return "";
  }
  std::string canonical(real);
  std::free(real);
  return canonical;
}

bool PosixEnv::is_symbolic_link(std::string_view path) {
  struct stat st;
  return ::lstat(resolve(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool PosixEnv::copy_owner_and_mode(std::string_view from, std::string_view to, int* error) {
  struct stat st;
  std::string native_to = resolve(to);
  // The owner goes first because chown may clear the set-user-ID and set-group-ID bits, which
  // chmod then restores. The mask 07777 keeps those, the sticky bit and the permissions, and drops
  // the file type. If chmod fails, the owner has already been changed.
  if (::stat(resolve(from).c_str(), &st) != 0 ||
      ::chown(native_to.c_str(), st.st_uid, st.st_gid) != 0 ||
      ::chmod(native_to.c_str(), st.st_mode & 07777) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  return true;
}

bool PosixEnv::can_copy_owner(std::string_view from, int* error) {
  struct stat st;
  if (::stat(resolve(from).c_str(), &st) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  // A process that may change owners may give a file to anyone; any other
  // keeps a new file its own, in one of its groups.
  if (::geteuid() == 0) return true;
  // Checked apart from the list below, which need not include the effective group.
  bool in_group = st.st_gid == ::getegid();
  if (!in_group) {
    // The first call, with size 0, only asks for the number of groups; a failure, -1, counts as
    // none.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i) in_group = in_group || groups[i] == st.st_gid;
  }
  if (st.st_uid == ::geteuid() && in_group) return true;
  if (error != nullptr) *error = EPERM;
  return false;
}

bool PosixEnv::make_directory(std::string_view path, int* error) {
  std::string native = resolve(path);
  if (::mkdir(native.c_str(), 0777) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  cache_.note_created(native);
  return true;
}

FileKind PosixEnv::file_kind(std::string_view path) {
  struct stat st;
  // Any failure of lstat gives kMissing, including a parent directory that may not be searched.
  if (::lstat(resolve(path).c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISLNK(st.st_mode)) return FileKind::kLink;
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  return FileKind::kOther;
}

std::string PosixEnv::read_symbolic_link(std::string_view path, int* error) {
  std::string native = resolve(path);
  std::string target(4096, '\0');
  ssize_t length = ::readlink(native.c_str(), target.data(), target.size());
  if (length < 0) {
    if (error != nullptr) *error = errno;
    return "";
  }
  // readlink adds no terminating zero; the length it returns is the only mark of where the target
  // ends.
  target.resize(static_cast<size_t>(length));
  return target;
}

// The target is stored exactly as given, with neither case lookup nor change of backslashes, and
// need not exist. Only the link's own path is resolved.
bool PosixEnv::make_symbolic_link(std::string_view target, std::string_view path, int* error) {
  std::string native = resolve(path);
  if (::symlink(std::string(target).c_str(), native.c_str()) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  cache_.note_created(native);
  return true;
}

namespace {

// The file's attribute flags (as chattr sets them); 0 where the file
// system keeps none.
long attribute_flags(const std::string& native) {
  int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  long flags = 0;
  // Failure means the file system has no such flags, which callers treat like a file with none
  // set.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  ::close(fd);
  return flags;
}

}  // namespace

// Changes nothing, only predicts. Replacing a file alters its directory's entries, so write and
// search permission are asked of the directory, not of the file.
bool PosixEnv::can_replace(std::string_view path, int* error) {
  std::string native = resolve(path);
  std::string directory;
  std::string name;
  split_native(native, &directory, &name);
  // split_native leaves the directory empty for a bare name such as "a.txt".
  if (directory.empty()) directory = ".";
  int fault = 0;
  struct statvfs volume;
  if (::statvfs(directory.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
    fault = EROFS;
  } else if (((attribute_flags(native) | attribute_flags(directory)) &
              (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
    // These flags bind even the superuser, whom the permission check below would let through.
    fault = EPERM;
  } else if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    fault = errno;
  }
  if (fault == 0) return true;
  if (error != nullptr) *error = fault;
  return false;
}

// Skips the case-insensitive lookup: only backslashes are turned into slashes. With lstat, a link
// whose target is gone still counts as existing.
bool PosixEnv::exists_as_written(std::string_view path) {
  struct stat st;
  return ::lstat(to_native(path).c_str(), &st) == 0;
}

namespace {

// The kind a directory entry's type tells, as lstat would; kMissing where
// the file system leaves it unknown.
FileKind kind_of_entry(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FileKind::kRegular;
    case DT_LNK:
      return FileKind::kLink;
    case DT_DIR:
      return FileKind::kDirectory;
    case DT_UNKNOWN:
      return FileKind::kMissing;
    default:
      return FileKind::kOther;
  }
}

}  // namespace

// names and kinds run in parallel, sorted by the bytes of the name, so "B" comes before "a". A
// kind of kMissing means unknown, and the caller must ask file_kind. If the directory can't be
// opened, both are left empty.
bool PosixEnv::list_directory(std::string_view path, std::vector<std::string>* names, int* error,
                              std::vector<FileKind>* kinds) {
  names->clear();
  if (kinds != nullptr) kinds->clear();
  std::string native = resolve(path);
  DIR* dir = ::opendir(native.empty() ? "." : native.c_str());
  if (dir == nullptr) {
    if (error != nullptr) *error = errno;
    return false;
  }
  // Name and kind are kept as pairs so that the sort can't separate them.
  std::vector<std::pair<std::string, FileKind>> entries;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.emplace_back(entry->d_name, kind_of_entry(entry->d_type));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  names->reserve(entries.size());
  if (kinds != nullptr) kinds->reserve(entries.size());
  for (auto& [name, kind] : entries) {
    names->push_back(std::move(name));
    if (kinds != nullptr) kinds->push_back(kind);
  }
  return true;
}

// Holds only until the next call that sets errno, so it must be read right after the failure.
int last_error() { return errno; }

std::string error_text(int error) { return std::strerror(error); }

// The two paths must name different files, since opening the target empties it before the first
// read. True means the data was also synced.
bool copy_file_synced(Env& env, std::string_view from, std::string_view to, int* error) {
  int unused = 0;
  if (error == nullptr) error = &unused;
  std::unique_ptr<File> source = env.open_file(from, OpenMode::kRead, error);
  if (!source) return false;
  std::unique_ptr<File> target = env.open_file(to, OpenMode::kWrite, error);
  if (!target) return false;
  std::vector<char> buffer(1 << 16);
  bool copied = true;
  while (size_t got = source->read(buffer.data(), buffer.size())) {
    if (!target->write(buffer.data(), got)) {
      copied = false;
      break;
    }
  }
  // The loop ends alike at end of file and on a read error, so the source's error is checked
  // before the target is synced.
  copied = copied && source->last_error() == 0 && target->sync();
  if (!copied) *error = source->last_error() != 0 ? source->last_error() : target->last_error();
  target.reset();
  // Half a copy is not left behind. The removal is given no error pointer, so *error keeps the
  // cause of the failed copy.
  if (!copied) (void)env.remove_file(to);
  return copied;
}

}  // namespace dupsift::platform
