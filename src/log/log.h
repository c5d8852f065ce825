// Messages and the log file.
//
// Every message of the program goes through log_message: it is filtered by
// its level against the log level, shown on the message stream unless the
// caller or Quiet holds it back, and appended to the log file with a level
// mark and a time stamp when logging is on. The logger is the program's one
// piece of process-wide state: the driver configures it once per run.
//
// The message stream is standard output, or standard error when standard
// output carries the action's data (a report or a listing), so that standard
// output then holds that data alone. Debug lines (print) go there too.
#ifndef DUPSIFT_LOG_LOG_H_
#define DUPSIFT_LOG_LOG_H_

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace dupsift {

// Where a message goes besides the log file.
enum Screen : int {
  kLogOnly = 0,   // the log file alone
  kToScreen = 1,  // standard output too (unless Quiet holds it back)
};

// How important a message is; the log keeps those up to the log level.
enum LogLevel : int {
  kBeginEnd = 0,  // the Begin and End lines (log only)
  kError = 1,     // errors: always shown, always logged
  kProgress = 2,  // what the run is doing
  kDetail = 3,    // one line per file
  kTrace = 4,     // the most that is logged
};

// What the logger needs of the settings, and the environment whose clock
// stamps the log lines.
struct LogOptions {
  int log_level = kTrace;
  bool quiet = false;
  platform::Env* env = nullptr;
  // Messages, Debug lines and progress lines go to standard error instead of
  // standard output.
  bool messages_to_stderr = false;
  // Whether the progress lines that are rewritten in place (ending with a
  // carriage return) are shown at all: only on a terminal.
  bool progress_lines = true;
};

// Sets the logger's options; the log file stays as it is.
void configure_log(const LogOptions& options);

// Where messages go: stdout or stderr. Text held by hold_for_message_stream
// is written there first.
std::FILE* message_stream();
// Holds `text` (the banner) back until the message stream is first used,
// so that it goes out with the first line of the run, on the stream that
// shows that line. Empty: nothing is held.
void hold_for_message_stream(std::string text);
// Whether progress lines are shown (Quiet is the caller's to check).
bool progress_lines_shown();

// Formats like printf to the message stream: the Debug lines.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Always returns 1.
int log_message(Screen screen, LogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Opens the log named by `path` when `enabled`. Returns true when logging is
// off or the file is open, false (after printing why) when it cannot be used.
[[nodiscard]] bool open_log(platform::Env& env, bool enabled, const std::string& path);
// Closes the log file if it is open.
void close_log();

// The log line prefix for a level at a time: "%c %02d %-3s %02d:%02d:%02d Dupsift ".
std::string log_line_prefix(int level, const platform::DateTime& when);

// Reports the OS error convention's second line, "OS Error = %d (%s)", as an
// error shown on the screen.
void log_os_error(int error);

}  // namespace dupsift

#endif  // DUPSIFT_LOG_LOG_H_
