// Messages and the log file.
//
// Every message of the program goes through log_message: it is filtered by
// its level against LogLevel, shown on standard output unless the caller or
// Quiet holds it back, and appended to the log file with a level mark and a
// time stamp when logging is on.
#ifndef DUPSIFT_LOG_LOG_H_
#define DUPSIFT_LOG_LOG_H_

#include <string>

namespace dupsift {

// Level 0: Begin/End (log only); 1: errors; 2: progress; 3: per-file detail.
// Always returns 1.
int log_message(int to_screen, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Opens the log named by `path` when Log is on. Returns 1 when logging is off
// or the file is open, 0 (after printing why) when it cannot be used.
int open_log(const std::string& path);
// Closes the log file if it is open.
void close_log();

// The log line prefix for a level at a time: "%c %02d %-3s %02d:%02d:%02d Dupsift ".
std::string log_line_prefix(int level, int day, int month, int hour, int minute, int second);

// Reports the OS error convention's second line, "OS Error = %d (%s)", at (1, 1).
void log_os_error(int error);

}  // namespace dupsift

#endif  // DUPSIFT_LOG_LOG_H_
