#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "driver/settings.h"
#include "driver/text.h"
#include "platform/platform.h"

namespace dupsift {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::unique_ptr<platform::File>& log_file() {
  static std::unique_ptr<platform::File> file;
  return file;
}

char level_mark(int level) {
  switch (level) {
    case 1:
      return '!';
    case 2:
      return '*';
    case 3:
      return '+';
    case 4:
      return ':';
    default:
      return ' ';
  }
}

}  // namespace

std::string log_line_prefix(int level, int day, int month, int hour, int minute, int second) {
  const char* month_name = month >= 1 && month <= 12 ? kMonths[month - 1] : "";
  return str_printf("%c %02d %-3s %02d:%02d:%02d Dupsift ", level_mark(level), day, month_name,
                    hour, minute, second);
}

int log_message(int to_screen, int level, const char* format, ...) {
  const Settings& s = settings();
  if (level != 1 && level > s.LogLevel) return 1;

  va_list args;
  va_start(args, format);
  std::string text = str_vprintf(format, args);
  va_end(args);

  if (to_screen != 0 && (s.Quiet == 0 || level == 1)) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  auto& file = log_file();
  if (!file) return 1;
  platform::DateTime now = platform::local_now();
  std::string line = log_line_prefix(level, now.day, now.month, now.hour, now.minute, now.second);
  line += text;
  line += '\n';
  // A failing log write is not examined: the message has reached the screen.
  (void)file->write(line);
  (void)file->flush();
  return 1;
}

int open_log(const std::string& path) {
  const Settings& s = settings();
  if (s.Log == 0) return 1;
  if (path.empty()) {
    std::printf("Logging enabled but no Log filename defined in Dupsift.Cfg.\n\n");
    return 0;
  }
  int error = 0;
  auto file = platform::File::open(path, platform::OpenMode::kAppend, &error);
  if (!file) {
    std::printf("Could not open log file '%s'\n", path.c_str());
    std::printf("OS Error = %d (%s)\n", error, error_text(error).c_str());
    return 0;
  }
  (void)file->write("\n");
  (void)file->flush();
  log_file() = std::move(file);
  return 1;
}

void close_log() { log_file().reset(); }

void log_os_error(int error) {
  log_message(1, 1, "OS Error = %d (%s)", error, error_text(error).c_str());
}

}  // namespace dupsift
