/*
 * Turns quarantine entries into tab-separated lines of an append-only log and reads such lines
 * back. A QuarantineLog has to be opened before it is written to: opening also finds out whether
 * the last line is complete, which the next write needs to know. Reading joins the pieces of a
 * long line, then splits it at its tabs, undoes the escapes and checks the fields. The writer and
 * the parser must agree on the field order and on the escapes, so a change to one needs the same
 * change to the other.
 */
#include "purge/quarantine_log.h"

#include <string_view>

#include "log/log.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Indexed by the value of QuarantineKind, so the order must stay that of the enum; parse_entry
// casts the index found here back to the kind.
constexpr const char* kKindWords[] = {"moved", "gone", "restored"};

// One field of a log line: a tab, a carriage return, a line feed and a
// backslash are written as \t, \r, \n and \\, so that fields and lines stay
// apart.
std::string log_field(std::string_view text) {
  std::string field;
  for (char c : text) {
    if (c == '\\') {
      field += "\\\\";
    } else if (c == '\t') {
      field += "\\t";
    } else if (c == '\r') {
      field += "\\r";
    } else if (c == '\n') {
      field += "\\n";
    } else {
      field += c;
    }
  }
  return field;
}

std::string unescaped(std::string_view field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash that ends the field has nothing after it to escape and is kept as it is.
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    char next = field[++i];
    // A character other than t, r or n stands for itself, which also covers the doubled backslash.
    // Since ++i has passed the second backslash, two backslashes and a t give one backslash and a
    // t, not a tab.
    text += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return text;
}

// The line is split before the escapes are undone, so a tab inside a field cannot split it. Empty
// fields are kept: an empty line gives one empty field.
std::vector<std::string> split_fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    fields.push_back(unescaped(line.substr(at, tab == std::string_view::npos ? tab : tab - at)));
    if (tab == std::string_view::npos) return fields;
    at = tab + 1;
  }
}

// A whole non-negative decimal number, or -1.
int64_t whole_number(const std::string& text) {
  // Eighteen digits are at most 999999999999999999, which fits in int64_t, so the sum below cannot
  // overflow.
  if (text.empty() || text.size() > 18) return -1;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// On false the entry may be partly filled, and removed lines are appended to what it holds, so the
// caller passes a new entry for each line.
bool parse_entry(const std::string& line, QuarantineEntry* entry) {
  std::vector<std::string> fields = split_fields(line);
  // Six fixed fields, then groups of three: 6, 9 or 12 fields pass, 7 or 8 do not.
  if (fields.size() < 6 || (fields.size() - 6) % 3 != 0) return false;
  int kind = -1;
  for (int k = 0; k < 3; ++k) {
    if (fields[1] == kKindWords[k]) kind = k;
  }
  int64_t size = whole_number(fields[4]);
  if (kind < 0 || size < 0 || fields[2].empty()) return false;
  entry->kind = static_cast<QuarantineKind>(kind);
  entry->original = fields[2];
  entry->moved_to = fields[3];
  entry->size = size;
  entry->list = fields[5];
  for (size_t f = 6; f < fields.size(); f += 3) {
    RemovedLine removed;
    int64_t number = whole_number(fields[f]);
    if (number < 1) return false;
    removed.number = static_cast<long>(number);
    removed.above = fields[f + 1];
    std::string& text = fields[f + 2];
    size_t end = text.size();
    // Parts the line from its line end, which was logged with it: "A.ZIP\r\n" has 7 bytes, end
    // becomes 5, and the text is "A.ZIP" with the end "\r\n". Without a final line feed the end
    // stays empty.
    if (end > 0 && text[end - 1] == '\n') end -= end > 1 && text[end - 2] == '\r' ? 2 : 1;
    removed.line = {text.substr(0, end), text.substr(end)};
    entry->removed.push_back(std::move(removed));
  }
  return true;
}

}  // namespace

std::string QuarantineLog::path_in(const std::string& quarantine_directory) {
  return platform::to_native(quarantine_directory) + '/' + kQuarantineLogName;
}

void QuarantineLog::report(int error) {
  log_message(kToScreen, kError, "Could not write to quarantine log '%s'",
              platform::shown_path(env_, path_).c_str());
  log_os_error(error);
}

bool QuarantineLog::open(const std::string& path) {
  path_ = path;
  size_t slash = path.find_last_of('/');
  // The result is ignored because a directory that is really missing makes the opening below fail,
  // and that is reported.
  if (slash != std::string::npos && slash > 0) (void)env_.make_directory(path.substr(0, slash));
  // A log whose last line was cut short (its run stopped in the middle of
  // the write) gets a line end before the next line, which would else run
  // on from it.
  cut_short_ = false;
  if (std::unique_ptr<platform::File> log = env_.open_file(path_, platform::OpenMode::kRead)) {
    int64_t size = log->size();
    // Starts as a line feed, so only a byte really read from the end of the log can mark it as cut
    // short.
    char last = '\n';
    cut_short_ = size > 0 && log->seek(size - 1) && log->read(&last, 1) == 1 && last != '\n';
  }
  int error = 0;
  file_ = env_.open_file(path_, platform::OpenMode::kAppend, &error);
  if (!file_) {
    report(error);
    return false;
  }
  return true;
}

bool QuarantineLog::write(const QuarantineEntry& entry) {
  const platform::DateTime now = env_.local_now();
  std::string line = str_printf("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                                now.hour, now.minute, now.second);
  line += '\t';
  line += kKindWords[static_cast<int>(entry.kind)];
  line += '\t' + log_field(entry.original) + '\t' + log_field(entry.moved_to) + '\t' +
          std::to_string(static_cast<long long>(entry.size)) + '\t' + log_field(entry.list);
  for (const RemovedLine& removed : entry.removed) {
    line += '\t' + std::to_string(removed.number) + '\t' + log_field(removed.above) + '\t' +
            log_field(removed.line.text + removed.line.end);
  }
  line += '\n';
  // The flag is cleared only after a write that succeeded, so a failed one leaves the line end to
  // be tried again. A blank line this may cause is passed over by the reader.
  if (cut_short_) line.insert(0, 1, '\n');
  if (!file_ || !file_->write(line) || !file_->sync()) {
    report(file_ ? file_->last_error() : 0);
    return false;
  }
  cut_short_ = false;
  return true;
}

bool read_quarantine_log(platform::Env& env, const std::string& path,
                         std::vector<QuarantineEntry>* entries) {
  entries->clear();
  std::unique_ptr<platform::File> log = env.open_file(path, platform::OpenMode::kRead);
  if (!log) {
    log_message(kToScreen, kError, "Could not open quarantine log '%s'",
                platform::shown_path(env, path).c_str());
    return false;
  }
  const std::string shown = platform::shown_path(env, path);
  std::string piece, end, line;
  long number = 0;
  std::vector<long> foreign;  // the lines that are none of a quarantine log
  while (log->read_line(&piece, kLinePiece, &end)) {
    line += piece;
    // A piece without a line end before the end of the log is part of a longer line: it is kept
    // and not counted.
    if (end.empty() && log->size() > log->tell()) continue;
    ++number;
    QuarantineEntry entry;
    entry.log_line = number;
    if (end.empty() && !line.empty()) {
      // Every line is written with its line end: one without it was cut
      // short by a run that was stopped, before its file moved.
      log_message(kToScreen, kError, "Line %ld of '%s' was not written whole; skipped", number,
                  shown.c_str());
    } else if (parse_entry(line, &entry)) {
      entries->push_back(std::move(entry));
    } else if (!line.empty()) {
      foreign.push_back(number);
    }
    line.clear();
  }
  // Foreign lines are held back until here, so that a wrong file gets one message instead of one
  // for each line. An empty log is no error and gives no entries.
  if (entries->empty() && !foreign.empty()) {
    log_message(kToScreen, kError, "'%s' is not a quarantine log", shown.c_str());
    return false;
  }
  for (long at : foreign) {
    log_message(kToScreen, kError, "Line %ld of '%s' is not a line of a quarantine log; skipped",
                at, shown.c_str());
  }
  return true;
}

}  // namespace dupsift
