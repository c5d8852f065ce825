// File information and file dates on Linux.
//
// Linux keeps no settable creation date, so the creation date that the
// program sets is stored in the extended attribute user.dupsift.created as
// "YYYY-MM-DD HH:MM:SS" (local time), and read back from there first. Without
// that attribute the birth time is used where the kernel gives it, else the
// last write time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/platform.h"

namespace dupsift::platform {
namespace {

constexpr char kCreatedAttribute[] = "user.dupsift.created";

DateTime to_local(std::time_t seconds) {
  std::tm tm {};
  ::localtime_r(&seconds, &tm);
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

DateTime even_seconds(DateTime when) {
  when.second -= when.second % 2;
  return when;
}

bool read_created_attribute(int fd, DateTime* when) {
  char text[64] = {};
  ssize_t length = ::fgetxattr(fd, kCreatedAttribute, text, sizeof text - 1);
  if (length <= 0) return false;
  DateTime parsed;
  if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &parsed.year, &parsed.month, &parsed.day,
                  &parsed.hour, &parsed.minute, &parsed.second) != 6) {
    return false;
  }
  *when = parsed;
  return true;
}

bool birth_time(int fd, DateTime* when) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0) return false;
  if ((sx.stx_mask & STATX_BTIME) == 0) return false;
  *when = to_local(static_cast<std::time_t>(sx.stx_btime.tv_sec));
  return true;
}

}  // namespace

bool query_file_info(std::string_view path, FileInfo* info, int* error, bool* opened) {
  *opened = false;
  std::string native = resolve(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = errno != 0 ? errno : ENOENT;
    if (::stat(native.c_str(), &st) == 0) *error = EISDIR;
    return false;
  }
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  *opened = true;
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return false;
  }
  info->size = st.st_size;
  info->last_write = to_local(st.st_mtim.tv_sec);
  info->last_access = to_local(st.st_atim.tv_sec);
  DateTime created = info->last_write;
  if (!read_created_attribute(fd, &created)) birth_time(fd, &created);
  info->creation = created;
  ::close(fd);
  info->last_write = even_seconds(info->last_write);
  info->last_access = even_seconds(info->last_access);
  info->creation = even_seconds(info->creation);
  return true;
}

SetDatesResult set_file_dates(std::string_view path, int which, const DateTime& when, int* error) {
  std::string native = resolve(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return SetDatesResult::kNotAccessible;
  int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return SetDatesResult::kNotAccessible;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return SetDatesResult::kNotAccessible;
  }
  SetDatesResult result = SetDatesResult::kDone;
  if ((which & kSetLastWrite) != 0) {
    std::tm tm {};
    tm.tm_year = when.year - 1900;
    tm.tm_mon = when.month - 1;
    tm.tm_mday = when.day;
    tm.tm_hour = when.hour;
    tm.tm_min = when.minute;
    tm.tm_sec = when.second;
    tm.tm_isdst = -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = std::mktime(&tm);
    times[1].tv_nsec = 0;
    if (::futimens(fd, times) != 0) {
      *error = errno;
      result = SetDatesResult::kFailed;
    }
  }
  if (result == SetDatesResult::kDone && (which & kSetCreation) != 0) {
    char text[64];
    int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.year,
                               when.month, when.day, when.hour, when.minute, when.second);
    if (::fsetxattr(fd, kCreatedAttribute, text, static_cast<size_t>(length), 0) != 0) {
      *error = errno;
      result = SetDatesResult::kFailed;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace dupsift::platform
