// The platform layer: everything the program asks of the operating system,
// as the Env interface, with the POSIX implementation as the default.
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
#include <thread>
#include <vector>

namespace dupsift::platform {

// ---------------------------------------------------------------- paths

// The path with every backslash turned into a slash; nothing else changes.
std::string to_native(std::string_view path);
// Splits a native path at its last slash into its directory ("/" for a
// file of the root, "" for a path without a slash) and its name.
void split_native(const std::string& native, std::string* directory, std::string* name);

// ---------------------------------------------------------------- files

enum class OpenMode {
  kRead,             // existing file, reading ("rb" / "r")
  kReadWrite,        // existing file, reading and writing, not truncated ("r+b")
  kCreate,           // created or emptied, reading and writing ("w+b")
  kWrite,            // created or emptied, writing ("w")
  kAppend,           // created if missing, writing at the end ("a")
  kReadWriteCreate,  // created if missing, reading and writing, not truncated
};

// Where a test makes file operations fail: asked before each write, flush
// and sync of a file opened through an environment that installs it.
class FileFaults {
 public:
  virtual ~FileFaults() = default;
  // The error number the operation fails with, or 0 to let it run.
  virtual int write_fault() = 0;
  virtual int sync_fault() = 0;
};

// An open file. Reads and writes are buffered; every operation reports
// failure through its result and leaves errno in last_error().
class File {
 public:
  File(std::FILE* stream, std::string native_path);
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
  void set_faults(FileFaults* faults) { faults_ = faults; }

 private:
  std::FILE* stream_;
  std::string native_path_;
  int last_error_ = 0;
  FileFaults* faults_ = nullptr;
};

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

// What a path names, its last component not followed when it is a link.
enum class FileKind { kMissing, kRegular, kLink, kDirectory, kOther };

// How a path is looked for: as the system names it and, when nothing has
// that name, ignoring case (as every path the program is given); or only
// as written.
enum class PathMatch { kIgnoringCase, kAsWritten };

// Which dates set_file_dates changes.
enum DateSelection { kSetCreation = 1, kSetLastWrite = 2 };

// The outcome of set_file_dates.
enum class SetDatesResult { kDone, kNotAccessible, kFailed };

// A file read at given offsets, as the builtin archive readers read an
// archive. Its size is taken once, when it is opened. Reads of one file may
// be made from any thread, one thread at a time.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // The length of the file in bytes when it was opened.
  virtual int64_t size() const = 0;
  // Its last write time then, as FileInfo::last_write gives it.
  virtual DateTime last_write() const = 0;
  // Copies up to `count` bytes from `offset` into `buffer`; returns how many
  // were copied, fewer only at the end of the file or on a read error.
  virtual size_t read_at(int64_t offset, void* buffer, size_t count) = 0;
};

// ---------------------------------------------------------------- processes

// A running child process.
struct ChildProcess {
  int pid = -1;
  // Why start_program could not start it: the system error number (EAGAIN
  // or ENOMEM when the system lacks the resources for another process).
  int start_error = 0;
};

// ---------------------------------------------------------------- the console

// The three standard streams of the process.
enum class StandardStream { kInput, kOutput, kError };

// ---------------------------------------------------------------- the environment

// Everything the program asks of the operating system, behind one
// interface, so that a test can stand in for any part of it.
//
// Paths are built the way an OS/2 program would (joined with a backslash,
// names without case) and handed to the environment, which turns every
// backslash into a slash and resolves each component case-insensitively
// when it does not exist as written.
class Env {
 public:
  virtual ~Env() = default;

  // The native path that `path` names: as written when it exists, otherwise
  // each component resolved case-insensitively (an exact match first, then
  // the first entry in byte order that equals it when both are folded to
  // lower case). Components that match nothing are kept as written.
  virtual std::string resolve(std::string_view path) = 0;

  // Opens `path` (resolved as above). Returns nullptr with *error set to the
  // system error number when the file cannot be opened. A path that names
  // something other than a regular file cannot be opened.
  virtual std::unique_ptr<File> open_file(std::string_view path, OpenMode mode,
                                          int* error = nullptr) = 0;
  // Opens the regular file at `path` (resolved as above unless `match`
  // says as written) for positioned reads; nullptr with *error set when it
  // cannot be opened or stated. May be called from several threads at once,
  // as may query_file_info.
  virtual std::unique_ptr<RandomAccessFile> open_random_access(
      std::string_view path, int* error = nullptr, PathMatch match = PathMatch::kIgnoringCase) = 0;
  // Opens a C text stream (the analysis report) at `path` with an fopen
  // mode; nullptr with *error set when it cannot be opened.
  virtual std::FILE* open_stream(std::string_view path, const char* mode, int* error = nullptr) = 0;
  // True when the file can be opened for reading and is a regular file.
  virtual bool file_exists(std::string_view path) = 0;
  // True when the path names an existing regular file.
  virtual bool is_regular_file(std::string_view path) = 0;
  // Deletes a file; false with *error set on failure.
  [[nodiscard]] virtual bool remove_file(std::string_view path, int* error = nullptr) = 0;
  // Renames a file; false with *error set on failure.
  [[nodiscard]] virtual bool rename_file(std::string_view from, std::string_view to,
                                         int* error = nullptr) = 0;
  // Gives the existing file `from` the second name `to` (a hard link); false
  // with *error set when `to` exists or the file system cannot link.
  [[nodiscard]] virtual bool link_file(std::string_view from, std::string_view to,
                                       int* error = nullptr) = 0;
  // The absolute path of `path` (resolved as above) with every symbolic
  // link, "." and ".." resolved; "" with *error set when it does not exist.
  virtual std::string canonical_path(std::string_view path, int* error = nullptr) = 0;
  // True when `path` (resolved as above) is itself a symbolic link.
  virtual bool is_symbolic_link(std::string_view path) = 0;
  // What `path` (resolved as above) names, a last link not followed.
  virtual FileKind file_kind(std::string_view path) = 0;
  // The target of the symbolic link at `path`, as the link holds it; "" with
  // *error set when it is no link.
  virtual std::string read_symbolic_link(std::string_view path, int* error = nullptr) = 0;
  // Makes a symbolic link at `path` that holds `target`.
  [[nodiscard]] virtual bool make_symbolic_link(std::string_view target, std::string_view path,
                                                int* error = nullptr) = 0;
  // Whether a rename could replace the existing file at `path`: false with
  // *error set when the file or its directory is immutable or append-only
  // (EPERM), lies on a read-only mount (EROFS) or its directory cannot be
  // written (EACCES).
  [[nodiscard]] virtual bool can_replace(std::string_view path, int* error = nullptr) = 0;
  // True when `path`, as written (not resolved), names an entry of its
  // directory of any kind: a file, a link (even a dangling one), a FIFO.
  virtual bool exists_as_written(std::string_view path) = 0;
  // The names of the directory of `path` (resolved as above) that equal its
  // last component when both are folded to lower case, in byte order; read
  // from the listing that resolution keeps, so that asking for every name
  // of a large directory reads it once.
  virtual std::vector<std::string> case_variants(std::string_view path) = 0;
  // Gives `to` the owner, group and permission bits of `from`; false with
  // *error set when they cannot be read or set.
  [[nodiscard]] virtual bool copy_owner_and_mode(std::string_view from, std::string_view to,
                                                 int* error = nullptr) = 0;
  // Whether copy_owner_and_mode(from, ...) could give a new file the owner
  // and group of `from`: false with *error set (EPERM) when the process may
  // not give away a file to them.
  [[nodiscard]] virtual bool can_copy_owner(std::string_view from, int* error = nullptr) = 0;
  // Creates a directory.
  [[nodiscard]] virtual bool make_directory(std::string_view path, int* error = nullptr) = 0;
  // The names in a directory, in byte order, without "." and "..". With
  // `kinds`, the kind of each name as the directory's entry tells it
  // (file_kind's answer without asking the system for each), or kMissing
  // where the file system does not say.
  [[nodiscard]] virtual bool list_directory(std::string_view path, std::vector<std::string>* names,
                                            int* error = nullptr,
                                            std::vector<FileKind>* kinds = nullptr) = 0;

  // Fills *info for the regular file at `path`. Returns false with *error
  // set when the file does not exist (or is no regular file) or cannot be
  // queried; *opened tells which of the two happened.
  [[nodiscard]] virtual bool query_file_info(std::string_view path, FileInfo* info, int* error,
                                             bool* opened) = 0;
  // Fills *info for the regular file at `path` as written (not resolved),
  // from one stat of the path: nothing is opened. Its creation date is the
  // birth time where the file system keeps one, else the last write time;
  // the date a date reset stored is read_created_date's. False with *error
  // set when there is no such file (ENOENT), or it is no regular file
  // (EISDIR for a directory, ENOENT for anything else), or it cannot be
  // stated.
  [[nodiscard]] virtual bool stat_file(std::string_view path, FileInfo* info, int* error) = 0;
  // The creation date that set_file_dates stored for the file at `path` as
  // written, read by path; false when it holds none.
  [[nodiscard]] virtual bool read_created_date(std::string_view path, DateTime* when) = 0;
  // Gives `to` the access and last write times of `from` to the nanosecond,
  // and its creation date where the extended attribute holds one: what a
  // copy of the file keeps of its dates. False with *error set.
  [[nodiscard]] virtual bool copy_file_times(std::string_view from, std::string_view to,
                                             int* error = nullptr) = 0;
  // Opens the file exclusively (read-write, non-blocking exclusive advisory
  // lock) and sets the selected dates to `when`: the last write time through
  // the file system (the access time stays), the creation date in the
  // extended attribute user.dupsift.created. kNotAccessible when the file
  // cannot be opened or another process holds it locked; kFailed with *error
  // when a date cannot be set. In either case the file keeps its dates.
  virtual SetDatesResult set_file_dates(std::string_view path, int which, const DateTime& when,
                                        int* error) = 0;

  // True when the path names a regular file that can be opened for reading
  // and may be executed: what counts as a program found on PATH.
  virtual bool is_executable_file(std::string_view path) = 0;
  // Starts `program` with `args` (argv[1...]) and its standard output in
  // `stdout_path` (created or emptied), standard error to /dev/null and
  // standard input from /dev/null. No shell is involved. Returns false when
  // it cannot be started (the work file may still have been created).
  [[nodiscard]] virtual bool start_program(const std::string& program,
                                           const std::vector<std::string>& args,
                                           std::string_view stdout_path, ChildProcess* child) = 0;
  // Waits for the child and returns its exit code; 128 + the signal number
  // when it was killed by a signal. When a stop signal (below) has come, or
  // comes during the wait, the child and the processes it started are
  // killed first, and the wait still returns only once the child has ended.
  virtual int wait_program(const ChildProcess& child) = 0;
  // Starts a thread running `body`; throws std::system_error when the
  // system cannot start one (as std::thread does).
  virtual std::thread start_thread(std::function<void()> body) = 0;
  // Gives the calling thread a table of open files of its own, a copy of
  // the process's, so that its opens and closes need not wait for those of
  // the other threads. Only for a thread that opens and closes files of its
  // own: what it opens then is not seen by the others, nor what they open
  // by it, and the files open at the copy stay open until it ends. False
  // when the system does not allow it: the thread goes on sharing the table.
  virtual bool own_file_table() = 0;
  // start_program and wait_program; 127 when the program cannot be started.
  int run_program(const std::string& program, const std::vector<std::string>& args,
                  std::string_view stdout_path);

  // Has SIGINT, SIGTERM and SIGHUP noted instead of ending the process, so
  // that a run can stop at a whole record. A blocking wait that the signal
  // interrupts returns (the handler does not restart it).
  virtual void install_stop_signals() = 0;
  // The number of the first stop signal that has come, or 0.
  virtual int stop_signal() = 0;

  // The environment variable, or nullptr when it is not set.
  virtual const char* get_environment(const char* name) = 0;
  virtual int process_id() = 0;
  // The processors the process may run on (its CPU affinity), at least 1.
  virtual int processor_count() = 0;
  // The current directory, or "" when it cannot be determined.
  virtual std::string current_directory() = 0;
  virtual bool change_directory(std::string_view path) = 0;
  // Reads one character from standard input; returns at once at the end of
  // input.
  virtual void read_one_character() = 0;
  // True when the standard stream is connected to a terminal.
  virtual bool is_terminal(StandardStream stream) = 0;
  // The current local date and time.
  virtual DateTime local_now() = 0;
};

// An environment that hands every call to another one: the base of the
// stand-ins of tests, which change only what they are about.
class ForwardingEnv : public Env {
 public:
  explicit ForwardingEnv(Env& target) : target_(target) {}

  std::string resolve(std::string_view path) override { return target_.resolve(path); }
  std::unique_ptr<File> open_file(std::string_view path, OpenMode mode,
                                  int* error = nullptr) override {
    return target_.open_file(path, mode, error);
  }
  std::unique_ptr<RandomAccessFile> open_random_access(
      std::string_view path, int* error = nullptr,
      PathMatch match = PathMatch::kIgnoringCase) override {
    return target_.open_random_access(path, error, match);
  }
  std::FILE* open_stream(std::string_view path, const char* mode, int* error = nullptr) override {
    return target_.open_stream(path, mode, error);
  }
  bool file_exists(std::string_view path) override { return target_.file_exists(path); }
  bool is_regular_file(std::string_view path) override { return target_.is_regular_file(path); }
  bool remove_file(std::string_view path, int* error = nullptr) override {
    return target_.remove_file(path, error);
  }
  bool rename_file(std::string_view from, std::string_view to, int* error = nullptr) override {
    return target_.rename_file(from, to, error);
  }
  bool link_file(std::string_view from, std::string_view to, int* error = nullptr) override {
    return target_.link_file(from, to, error);
  }
  std::string canonical_path(std::string_view path, int* error = nullptr) override {
    return target_.canonical_path(path, error);
  }
  bool is_symbolic_link(std::string_view path) override { return target_.is_symbolic_link(path); }
  bool exists_as_written(std::string_view path) override { return target_.exists_as_written(path); }
  FileKind file_kind(std::string_view path) override { return target_.file_kind(path); }
  std::string read_symbolic_link(std::string_view path, int* error = nullptr) override {
    return target_.read_symbolic_link(path, error);
  }
  bool make_symbolic_link(std::string_view target, std::string_view path,
                          int* error = nullptr) override {
    return target_.make_symbolic_link(target, path, error);
  }
  bool can_replace(std::string_view path, int* error = nullptr) override {
    return target_.can_replace(path, error);
  }
  std::vector<std::string> case_variants(std::string_view path) override {
    return target_.case_variants(path);
  }
  bool copy_owner_and_mode(std::string_view from, std::string_view to,
                           int* error = nullptr) override {
    return target_.copy_owner_and_mode(from, to, error);
  }
  bool can_copy_owner(std::string_view from, int* error = nullptr) override {
    return target_.can_copy_owner(from, error);
  }
  bool make_directory(std::string_view path, int* error = nullptr) override {
    return target_.make_directory(path, error);
  }
  bool list_directory(std::string_view path, std::vector<std::string>* names, int* error = nullptr,
                      std::vector<FileKind>* kinds = nullptr) override {
    return target_.list_directory(path, names, error, kinds);
  }
  bool query_file_info(std::string_view path, FileInfo* info, int* error, bool* opened) override {
    return target_.query_file_info(path, info, error, opened);
  }
  bool stat_file(std::string_view path, FileInfo* info, int* error) override {
    return target_.stat_file(path, info, error);
  }
  bool read_created_date(std::string_view path, DateTime* when) override {
    return target_.read_created_date(path, when);
  }
  SetDatesResult set_file_dates(std::string_view path, int which, const DateTime& when,
                                int* error) override {
    return target_.set_file_dates(path, which, when, error);
  }
  bool copy_file_times(std::string_view from, std::string_view to, int* error = nullptr) override {
    return target_.copy_file_times(from, to, error);
  }
  bool is_executable_file(std::string_view path) override {
    return target_.is_executable_file(path);
  }
  bool start_program(const std::string& program, const std::vector<std::string>& args,
                     std::string_view stdout_path, ChildProcess* child) override {
    return target_.start_program(program, args, stdout_path, child);
  }
  int wait_program(const ChildProcess& child) override { return target_.wait_program(child); }
  std::thread start_thread(std::function<void()> body) override {
    return target_.start_thread(std::move(body));
  }
  bool own_file_table() override { return target_.own_file_table(); }
  void install_stop_signals() override { target_.install_stop_signals(); }
  int stop_signal() override { return target_.stop_signal(); }
  const char* get_environment(const char* name) override { return target_.get_environment(name); }
  int process_id() override { return target_.process_id(); }
  int processor_count() override { return target_.processor_count(); }
  std::string current_directory() override { return target_.current_directory(); }
  bool change_directory(std::string_view path) override { return target_.change_directory(path); }
  void read_one_character() override { target_.read_one_character(); }
  bool is_terminal(StandardStream stream) override { return target_.is_terminal(stream); }
  DateTime local_now() override { return target_.local_now(); }

 protected:
  Env& target() { return target_; }

 private:
  Env& target_;
};

// A path as messages show it: as the file system knows it, joined with
// slashes and each existing name in its case on disk (what resolve gives),
// so that it can be pasted into a shell. What is stored stays as built.
std::string shown_path(Env& env, std::string_view path);

// Copies the bytes of the file `from` to `to` (created or emptied) and
// forces them to disk. False with *error set (when given) when it cannot;
// a partial copy is removed again.
[[nodiscard]] bool copy_file_synced(Env& env, std::string_view from, std::string_view to,
                                    int* error = nullptr);

// The environment of a POSIX system. Directory listings read for the
// case-insensitive resolution are kept for the environment's life and kept
// true when the program itself creates, deletes or renames a file, so that
// looking up thousands of names in one directory reads it once.
std::unique_ptr<Env> make_posix_env();

// How many directory listings a POSIX environment's resolution has read
// (tests); -1 for another kind of environment.
int directory_reads(Env& env);
// Forgets the cached directory listings of a POSIX environment (tests that
// change directories behind the program's back).
void clear_directory_cache(Env& env);

// ---------------------------------------------------------------- process state

// Makes a write beyond the file size limit (RLIMIT_FSIZE) fail with EFBIG,
// to be reported like a full disk, instead of ending the process with
// SIGXFSZ. Programs started later get the default action back.
void ignore_file_size_limit_signal();

// Hands the memory that the allocator holds free back to the system, after
// large blocks of work were freed: the C library keeps what each thread
// freed for that thread's next allocations, and the next stage of the work
// would otherwise need its own memory beside it.
void return_free_memory();

// ---------------------------------------------------------------- errors

// True when the error says that the system lacks the resources for another
// process or thread just now (EAGAIN, ENOMEM): a start may succeed once one
// that runs has ended.
bool is_resource_shortage(int error);

// The last system error number, and the standard text for an error number.
int last_error();
std::string error_text(int error);

}  // namespace dupsift::platform

#endif  // DUPSIFT_PLATFORM_PLATFORM_H_
