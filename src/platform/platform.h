// The platform layer: everything the program asks of the operating system.
//
// The rest of the program builds paths the way an OS/2 program would (joined
// with a backslash, names without case) and hands them to this layer, which
// turns every backslash into a slash and resolves each component of a path
// case-insensitively when it does not exist as written. Directory listings
// used for that resolution are cached for the whole run and kept true when the
// program itself creates, deletes or renames a file, so that looking up
// thousands of names in one directory reads it once.
//
// Nothing outside src/platform/ includes a POSIX header.
#ifndef DUPSIFT_PLATFORM_PLATFORM_H_
#define DUPSIFT_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dupsift::platform {

// ---------------------------------------------------------------- paths

// The path with every backslash turned into a slash; nothing else changes.
std::string to_native(std::string_view path);

// The native path that `path` names: as written when it exists, otherwise
// each component resolved case-insensitively (an exact match first, then the
// first entry in byte order that equals it when both are folded to lower
// case). Components that match nothing are kept as written.
std::string resolve(std::string_view path);

// Forgets every cached directory listing (tests that change directories
// behind the program's back call it).
void clear_directory_cache();
// How many directory listings resolution has read in this run (tests).
int directory_reads();

// ---------------------------------------------------------------- files

enum class OpenMode {
  kRead,             // existing file, reading ("rb" / "r")
  kReadWrite,        // existing file, reading and writing, not truncated ("r+b")
  kCreate,           // created or emptied, reading and writing ("w+b")
  kWrite,            // created or emptied, writing ("w")
  kAppend,           // created if missing, writing at the end ("a")
  kReadWriteCreate,  // created if missing, reading and writing, not truncated
};

// An open file. Reads and writes are buffered; every operation reports
// failure through its result and leaves errno in last_error().
class File {
 public:
  // Opens `path` (resolved as above). Returns nullptr with *error set to the
  // system error number when the file cannot be opened. A path that names
  // something other than a regular file cannot be opened.
  static std::unique_ptr<File> open(std::string_view path, OpenMode mode, int* error = nullptr);

  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `count` bytes; returns the number read (short at the end).
  size_t read(void* buffer, size_t count);
  // Writes all `count` bytes; false when not all could be written.
  [[nodiscard]] bool write(const void* buffer, size_t count);
  [[nodiscard]] bool write(std::string_view text) { return write(text.data(), text.size()); }
  [[nodiscard]] bool seek(int64_t offset);
  [[nodiscard]] bool seek_end();
  // The current byte position, or -1.
  int64_t tell();
  [[nodiscard]] bool flush();
  // Flushes and has the system write the file's data to its device, so that
  // it survives a crash of the system, not only of the program.
  [[nodiscard]] bool sync();
  // The size of the file in bytes, or -1.
  int64_t size();
  // Empties the file and moves to its start (a file opened with
  // kReadWriteCreate and locked becomes what kCreate would have made it).
  [[nodiscard]] bool truncate();

  // Reads one piece of a text line, as a C text stream does: at most
  // `max_chars` characters (a line end counting as one), stopping after a
  // line feed. A carriage return just before a line feed belongs to the line
  // end. The line end is not stored in *line; *line_end (when given) receives
  // the line end's own bytes ("\n", "\r\n", or "" when the piece was cut or
  // the file ended). Returns false at the end of the file with nothing read.
  bool read_line(std::string* line, size_t max_chars, std::string* line_end = nullptr);

  // Takes a non-blocking exclusive advisory lock on the file; false when
  // another process holds one.
  [[nodiscard]] bool try_lock_exclusive();

  int last_error() const { return last_error_; }
  const std::string& native_path() const { return native_path_; }

 private:
  File(std::FILE* stream, std::string native_path);
  std::FILE* stream_;
  std::string native_path_;
  int last_error_ = 0;
};

// Opens a C text stream (the analysis report) at `path` with an fopen mode;
// nullptr with *error set when it cannot be opened.
std::FILE* open_stream(std::string_view path, const char* mode, int* error = nullptr);

// 1 when the file can be opened for reading (it is closed again at once).
bool file_exists(std::string_view path);
// True when the path names an existing regular file.
bool is_regular_file(std::string_view path);
// Deletes a file; false with *error set on failure.
[[nodiscard]] bool remove_file(std::string_view path, int* error = nullptr);
// Renames a file; false with *error set on failure.
[[nodiscard]] bool rename_file(std::string_view from, std::string_view to, int* error = nullptr);
// Gives the existing file `from` the second name `to` (a hard link); false
// with *error set when `to` exists or the file system cannot link.
[[nodiscard]] bool link_file(std::string_view from, std::string_view to, int* error = nullptr);
// Creates a directory (tests and tools only).
[[nodiscard]] bool make_directory(std::string_view path, int* error = nullptr);
// The names in a directory, in byte order, without "." and "..".
[[nodiscard]] bool list_directory(std::string_view path, std::vector<std::string>* names,
                                  int* error = nullptr);

// ---------------------------------------------------------------- file dates

// A calendar date and time in local time.
struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// What the program reads of a file. Every date is local time with its
// seconds rounded down to an even number (the resolution of a packed time).
struct FileInfo {
  int64_t size = 0;
  DateTime creation;
  DateTime last_access;
  DateTime last_write;
};

// Fills *info for the regular file at `path`. Returns false with *error set
// when the file does not exist (or is no regular file) or cannot be queried;
// *opened tells which of the two happened.
[[nodiscard]] bool query_file_info(std::string_view path, FileInfo* info, int* error, bool* opened);

// Which dates set_file_dates changes.
enum DateSelection { kSetCreation = 1, kSetLastWrite = 2 };

// The outcome of set_file_dates.
enum class SetDatesResult { kDone, kNotAccessible, kFailed };

// Opens the file exclusively (read-write, non-blocking exclusive advisory
// lock) and sets the selected dates to `when`: the last write time through
// the file system (the access time stays), the creation date in the extended
// attribute user.dupsift.created. kNotAccessible when the file cannot be
// opened or another process holds it locked; kFailed with *error when a date
// cannot be set. In either case the file keeps the dates it had.
SetDatesResult set_file_dates(std::string_view path, int which, const DateTime& when, int* error);

// ---------------------------------------------------------------- processes

// True when the path names a regular file that can be opened for reading
// and may be executed: what counts as a program found on PATH.
bool is_executable_file(std::string_view path);

// A running child process.
struct ChildProcess {
  int pid = -1;
};

// Starts `program` with `args` (argv[1...]) and its standard output in
// `stdout_path` (created or emptied), standard error to /dev/null and
// standard input from /dev/null. No shell is involved. Returns false when it
// cannot be started (the work file may still have been created).
[[nodiscard]] bool start_program(const std::string& program, const std::vector<std::string>& args,
                                 std::string_view stdout_path, ChildProcess* child);

// Waits for the child and returns its exit code; 128 + the signal number
// when it was killed by a signal.
int wait_program(const ChildProcess& child);

// start_program and wait_program; 127 when the program cannot be started.
int run_program(const std::string& program, const std::vector<std::string>& args,
                std::string_view stdout_path);

// ---------------------------------------------------------------- process state

// Makes a write beyond the file size limit (RLIMIT_FSIZE) fail with EFBIG,
// to be reported like a full disk, instead of ending the process with
// SIGXFSZ. Programs started later get the default action back.
void ignore_file_size_limit_signal();

// The environment variable, or nullptr when it is not set.
const char* get_environment(const char* name);
int process_id();
int processor_count();
// The current directory, or "" when it cannot be determined.
std::string current_directory();
bool change_directory(std::string_view path);
// Reads one character from standard input; returns at once at the end of
// input.
void read_one_character();

// ---------------------------------------------------------------- clock

// The current local date and time.
DateTime local_now();
// Replaces the clock (tests); an empty function restores the real one.
void set_clock_for_testing(std::function<DateTime()> clock);

// ---------------------------------------------------------------- errors

// The last system error number, and the standard text for an error number.
int last_error();
std::string error_text(int error);

}  // namespace dupsift::platform

#endif  // DUPSIFT_PLATFORM_PLATFORM_H_
