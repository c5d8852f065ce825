/*
 * Keeps a list of name patterns and tests names against it. Patterns are folded to upper case as
 * they are added and names as they are tested, so the matcher itself can compare characters
 * exactly. Reading a list file adds to the patterns already held.
 */
#include "config/ignore_list.h"

#include <memory>

#include "log/log.h"
#include "util/text.h"

namespace dupsift {

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // The last "*" met and the text position it was tried at: on a mismatch
  // the star takes one more character.
  size_t p = 0, t = 0;
  size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (star != std::string_view::npos) {
      // Only the latest star is retried. For "*AB" on "AAB", B fails at text position 1, so the
      // star takes the first A and matching resumes at that position.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void IgnoreList::add(std::string_view pattern) { patterns_.push_back(to_upper(pattern)); }

bool IgnoreList::read(platform::Env& env, const std::string& path) {
  int error = 0;
  std::unique_ptr<platform::File> file = env.open_file(path, platform::OpenMode::kRead, &error);
  if (!file) {
    log_message(kToScreen, kError, "Could not open IgnoreFileList file '%s'",
                platform::shown_path(env, path).c_str());
    log_os_error(error);
    return false;
  }
  std::string line;
  while (file->read_line(&line, kLinePiece)) {
    size_t start = line.find_first_not_of(" \t\r\n");
    // A ";" after leading blanks also marks a comment line.
    if (start == std::string::npos || line[start] == ';') continue;
    std::string pattern = line.substr(start);
    size_t end = pattern.find_last_not_of(" \t\r\n");
    // The non-blank character found above keeps `end` from being npos.
    pattern.resize(end + 1);
    add(pattern);
  }
  return true;
}

bool IgnoreList::matches(std::string_view name) const {
  if (patterns_.empty()) return false;
  std::string folded = to_upper(name);
  for (const std::string& pattern : patterns_) {
    if (wildcard_match(pattern, folded)) return true;
  }
  return false;
}

}  // namespace dupsift
