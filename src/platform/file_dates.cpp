// File information and file dates on Linux.
//
// Linux keeps no settable creation date, so the creation date that the
// program sets is stored in the extended attribute user.dupsift.created as
// "YYYY-MM-DD HH:MM:SS" (local time), and read back from there first. Without
// that attribute the birth time is used where the kernel gives it, else the
// last write time.
//
// Setting dates is all or nothing: the creation attribute is written first
// (it is what a file system without user attributes refuses), and when the
// last write time then cannot be set the attribute is put back as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/paths_internal.h"
#include "platform/platform.h"

namespace dupsift::platform {
namespace {

constexpr char kCreatedAttribute[] = "user.dupsift.created";

}  // namespace

namespace {

// The civil date of a day counted from 1970-01-01 (the proleptic Gregorian
// calendar).
void civil_from_days(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t shifted_month = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

int64_t floor_divide(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  return value % divisor < 0 ? quotient - 1 : quotient;
}

}  // namespace

// localtime_r takes the C library's time zone lock (and looks at TZ) at every
// call, and so does gmtime_r: the threads of a BUILD that state thousands of
// files would wait there in turn. A zone keeps one offset from UTC through
// each quarter of an hour (offsets and their changes fall on quarter hours),
// so each thread keeps the offset it found for the quarter hours it met
// last, and counts the calendar itself.
DateTime to_local(std::time_t seconds) {
  constexpr int64_t kQuarterHour = 15 * 60;
  struct Offset {
    int64_t quarter = INT64_MIN;
    int64_t seconds = 0;
  };
  thread_local Offset offsets[256];
  // A zone set anew (TZ changed and tzset called, as tests do) is another
  // zone: what was kept for the last one goes.
  thread_local std::string zone;
  const char* tz = std::getenv("TZ");
  if (zone != (tz != nullptr ? tz : "\n")) {
    zone = tz != nullptr ? tz : "\n";
    for (Offset& offset : offsets) offset = Offset{};
  }
  int64_t quarter = floor_divide(seconds, kQuarterHour);
  Offset& known = offsets[static_cast<uint64_t>(quarter) % 256];
  if (known.quarter != quarter) {
    std::tm tm{};
    if (::localtime_r(&seconds, &tm) == nullptr) return DateTime{};
    known.quarter = quarter;
    known.seconds = tm.tm_gmtoff;
  }
  int64_t local = static_cast<int64_t>(seconds) + known.seconds;
  int64_t days = floor_divide(local, 86400);
  int64_t in_day = local - days * 86400;
  DateTime when;
  civil_from_days(days, &when.year, &when.month, &when.day);
  when.hour = static_cast<int>(in_day / 3600);
  when.minute = static_cast<int>(in_day / 60 % 60);
  when.second = static_cast<int>(in_day % 60);
  return when;
}

DateTime even_seconds(DateTime when) {
  when.second -= when.second % 2;
  return when;
}

// O_NONBLOCK keeps a path that names a FIFO or a device from blocking the
// run; it changes nothing for a regular file.
int PosixEnv::open_regular_file(std::string_view path, int flags, int* error) {
  std::string native = resolve(path);
  int fd = ::open(native.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : ENOENT;
    ::close(fd);
    return -1;
  }
  return fd;
}

namespace {

// The attribute's value; false when the file has none.
bool read_attribute(int fd, std::string* value) {
  ssize_t length = ::fgetxattr(fd, kCreatedAttribute, nullptr, 0);
  if (length < 0) return false;
  value->assign(static_cast<size_t>(length), '\0');
  length = ::fgetxattr(fd, kCreatedAttribute, value->data(), value->size());
  if (length < 0) return false;
  value->resize(static_cast<size_t>(length));
  return true;
}

bool parse_created(const std::string& text, DateTime* when) {
  if (text.empty()) return false;
  DateTime parsed;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &parsed.year, &parsed.month, &parsed.day,
                  &parsed.hour, &parsed.minute, &parsed.second) != 6) {
    return false;
  }
  *when = parsed;
  return true;
}

bool read_created_attribute(int fd, DateTime* when) {
  std::string text;
  return read_attribute(fd, &text) && parse_created(text, when);
}

bool birth_time(int fd, DateTime* when) {
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0) return false;
  if ((sx.stx_mask & STATX_BTIME) == 0) return false;
  *when = to_local(static_cast<std::time_t>(sx.stx_btime.tv_sec));
  return true;
}

// The local calendar time as seconds since the epoch; false when it cannot
// be represented.
bool to_epoch(const DateTime& when, std::time_t* seconds) {
  std::tm tm{};
  tm.tm_year = when.year - 1900;
  tm.tm_mon = when.month - 1;
  tm.tm_mday = when.day;
  tm.tm_hour = when.hour;
  tm.tm_min = when.minute;
  tm.tm_sec = when.second;
  tm.tm_isdst = -1;
  // mktime answers -1 both for an error and for the second before the epoch;
  // tm_wday, which it fills only on success, tells them apart.
  tm.tm_wday = -1;
  std::time_t result = std::mktime(&tm);
  if (result == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return false;
  *seconds = result;
  return true;
}

bool set_last_write(int fd, const DateTime& when, int* error) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it was
  if (!to_epoch(when, &times[1].tv_sec)) {
    *error = EOVERFLOW;
    return false;
  }
  times[1].tv_nsec = 0;
  if (::futimens(fd, times) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

bool set_creation(int fd, const DateTime& when, int* error) {
  char text[96];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.year,
                             when.month, when.day, when.hour, when.minute, when.second);
  if (::fsetxattr(fd, kCreatedAttribute, text, static_cast<size_t>(length), 0) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

void restore_creation(int fd, bool had_attribute, const std::string& old_value) {
  // Best effort: the caller already reports the failure that brought us here.
  if (had_attribute) {
    (void)::fsetxattr(fd, kCreatedAttribute, old_value.data(), old_value.size(), 0);
  } else {
    (void)::fremovexattr(fd, kCreatedAttribute);
  }
}

}  // namespace

bool PosixEnv::query_file_info(std::string_view path, FileInfo* info, int* error, bool* opened) {
  *opened = false;
  int fd = open_regular_file(path, O_RDONLY, error);
  if (fd < 0) return false;
  *opened = true;
  struct stat st;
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

bool PosixEnv::stat_file(std::string_view path, FileInfo* info, int* error) {
  std::string native = to_native(path);
  struct statx sx;
  if (::statx(AT_FDCWD, native.c_str(), 0,
              STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_BTIME, &sx) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISREG(sx.stx_mode)) {
    *error = S_ISDIR(sx.stx_mode) ? EISDIR : ENOENT;
    return false;
  }
  info->size = static_cast<int64_t>(sx.stx_size);
  info->last_write = even_seconds(to_local(static_cast<std::time_t>(sx.stx_mtime.tv_sec)));
  info->last_access = even_seconds(to_local(static_cast<std::time_t>(sx.stx_atime.tv_sec)));
  info->creation = (sx.stx_mask & STATX_BTIME) != 0
                       ? even_seconds(to_local(static_cast<std::time_t>(sx.stx_btime.tv_sec)))
                       : info->last_write;
  return true;
}

bool PosixEnv::read_created_date(std::string_view path, DateTime* when) {
  std::string native = to_native(path);
  char text[96];
  ssize_t length = ::getxattr(native.c_str(), kCreatedAttribute, text, sizeof text);
  if (length <= 0) return false;
  DateTime parsed;
  if (!parse_created(std::string(text, static_cast<size_t>(length)), &parsed)) return false;
  *when = even_seconds(parsed);
  return true;
}

SetDatesResult PosixEnv::set_file_dates(std::string_view path, int which, const DateTime& when,
                                        int* error) {
  int open_error = 0;
  int fd = open_regular_file(path, O_RDWR, &open_error);
  if (fd < 0) return SetDatesResult::kNotAccessible;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return SetDatesResult::kNotAccessible;
  }
  std::string old_value;
  bool had_attribute = false;
  bool creation_set = false;
  SetDatesResult result = SetDatesResult::kDone;
  if ((which & kSetCreation) != 0) {
    had_attribute = read_attribute(fd, &old_value);
    if (set_creation(fd, when, error)) {
      creation_set = true;
    } else {
      result = SetDatesResult::kFailed;
    }
  }
  if (result == SetDatesResult::kDone && (which & kSetLastWrite) != 0 &&
      !set_last_write(fd, when, error)) {
    result = SetDatesResult::kFailed;
    if (creation_set) restore_creation(fd, had_attribute, old_value);
  }
  ::close(fd);  // releases the lock
  return result;
}

bool PosixEnv::copy_file_times(std::string_view from, std::string_view to, int* error) {
  std::string native_from = resolve(from);
  std::string native_to = resolve(to);
  struct stat st;
  if (::stat(native_from.c_str(), &st) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::utimensat(AT_FDCWD, native_to.c_str(), times, 0) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  // A file system without user attributes keeps the times all the same.
  char created[64];
  ssize_t length = ::getxattr(native_from.c_str(), kCreatedAttribute, created, sizeof created);
  if (length > 0 && ::setxattr(native_to.c_str(), kCreatedAttribute, created,
                               static_cast<size_t>(length), 0) != 0) {
    if (error != nullptr) *error = errno;
    return false;
  }
  return true;
}

}  // namespace dupsift::platform
