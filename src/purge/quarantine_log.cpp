#include "purge/quarantine_log.h"

#include <string_view>

#include "log/log.h"
#include "util/text.h"

namespace dupsift {
namespace {

// One field of a log line: a tab, a carriage return and a backslash are
// written as \t, \r and \\, so that fields stay apart.
std::string log_field(std::string_view text) {
  std::string field;
  for (char c : text) {
    if (c == '\\') {
      field += "\\\\";
    } else if (c == '\t') {
      field += "\\t";
    } else if (c == '\r') {
      field += "\\r";
    } else {
      field += c;
    }
  }
  return field;
}

}  // namespace

void QuarantineLog::report(int error) {
  log_message(kToScreen, kError, "Could not write to quarantine log '%s'",
              platform::shown_path(env_, path_).c_str());
  log_os_error(error);
}

bool QuarantineLog::open(const std::string& quarantine_directory) {
  std::string directory = platform::to_native(quarantine_directory);
  path_ = directory + '/' + kQuarantineLogName;
  (void)env_.make_directory(directory);
  int error = 0;
  file_ = env_.open_file(path_, platform::OpenMode::kAppend, &error);
  if (!file_) {
    report(error);
    return false;
  }
  return true;
}

bool QuarantineLog::write(const std::string& from, const std::string& to, int64_t size,
                          const std::string& removed_lines) {
  const platform::DateTime now = env_.local_now();
  std::string line = str_printf("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                                now.hour, now.minute, now.second);
  line += '\t' + log_field(from) + '\t' + log_field(to) + '\t' +
          std::to_string(static_cast<long long>(size));
  size_t at = 0;
  while (at < removed_lines.size()) {
    size_t end = removed_lines.find('\n', at);
    if (end == std::string::npos) end = removed_lines.size();
    std::string_view text = std::string_view(removed_lines).substr(at, end - at);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line += '\t' + log_field(text);
    at = end + 1;
  }
  line += '\n';
  if (!file_ || !file_->write(line) || !file_->sync()) {
    report(file_ ? file_->last_error() : 0);
    return false;
  }
  return true;
}

}  // namespace dupsift
