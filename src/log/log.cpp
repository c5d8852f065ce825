/*
 * Filters formatted messages by level and sends each to the screen, the log file or both, through
 * one process-wide logger. Screen output obtains its stream from message_stream, which first
 * releases any held text, so code that writes to stdout or stderr directly would overtake it. Log
 * lines need both a file from open_log and an environment from configure_log; until both are set,
 * messages reach the screen only.
 */
#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "util/text.h"

namespace dupsift {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The logger: its options and its open file.
struct Logger {
  LogOptions options;
  std::unique_ptr<platform::File> file;
  std::string held;
};

Logger& logger() {
  static Logger the_logger;
  return the_logger;
}

char level_mark(int level) {
  switch (level) {
    case kError:
      return '!';
    case kProgress:
      return '*';
    case kDetail:
      return '+';
    case kTrace:
      return ':';
    default:
      return ' ';
  }
}

}  // namespace

void configure_log(const LogOptions& options) { logger().options = options; }

std::FILE* message_stream() {
  Logger& log = logger();
  std::FILE* stream = log.options.messages_to_stderr ? stderr : stdout;
  if (!log.held.empty()) {
    // The text is moved out and the member cleared before writing, so later calls find nothing
    // held and it appears once.
    std::string held = std::move(log.held);
    log.held.clear();
    std::fwrite(held.data(), 1, held.size(), stream);
  }
  return stream;
}

void hold_for_message_stream(std::string text) { logger().held = std::move(text); }

bool progress_lines_shown() { return logger().options.progress_lines; }

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(message_stream(), format, args);
  va_end(args);
}

std::string log_line_prefix(int level, const platform::DateTime& when) {
  // The range check keeps a zero or bad month from indexing outside the table; "%-3s" then pads
  // the empty name to keep the columns aligned. An error on 5 March at 09:07:02 gives "! 05 Mar
  // 09:07:02 Dupsift ".
  const char* month_name = when.month >= 1 && when.month <= 12 ? kMonths[when.month - 1] : "";
  return str_printf("%c %02d %-3s %02d:%02d:%02d Dupsift ", level_mark(level), when.day, month_name,
                    when.hour, when.minute, when.second);
}

int log_message(Screen screen, LogLevel level, const char* format, ...) {
  Logger& log = logger();
  // With a log level of 2, kDetail (3) is dropped from screen and file alike, while kError passes
  // even at level 0.
  if (level != kError && level > log.options.log_level) return 1;

  va_list args;
  va_start(args, format);
  std::string text = str_vprintf(format, args);
  va_end(args);

  // Quiet does not silence errors, but kLogOnly keeps even an error off the screen.
  if (screen == kToScreen && (!log.options.quiet || level == kError)) {
    std::FILE* stream = message_stream();
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
  }
  if (!log.file || log.options.env == nullptr) return 1;
  std::string line = log_line_prefix(level, log.options.env->local_now());
  line += text;
  line += '\n';
  // A failing log write is not examined: the message has reached the screen.
  (void)log.file->write(line);
  (void)log.file->flush();
  return 1;
}

bool open_log(platform::Env& env, bool enabled, const std::string& path) {
  if (!enabled) return true;
  if (path.empty()) {
    std::fprintf(message_stream(),
                 "Logging enabled but no Log filename defined in Dupsift.Cfg.\n\n");
    return false;
  }
  int error = 0;
  auto file = env.open_file(path, platform::OpenMode::kAppend, &error);
  if (!file) {
    std::fprintf(message_stream(), "Could not open log file '%s'\n",
                 platform::shown_path(env, path).c_str());
    std::fprintf(message_stream(), "OS Error = %d (%s)\n", error, error_text(error).c_str());
    return false;
  }
  (void)file->write("\n");
  (void)file->flush();
  // The logger's file is replaced only after a successful open, so a failure leaves the earlier
  // one in place.
  logger().file = std::move(file);
  return true;
}

void close_log() { logger().file.reset(); }

void log_os_error(int error) {
  log_message(kToScreen, kError, "OS Error = %d (%s)", error, error_text(error).c_str());
}

}  // namespace dupsift
