/*
 * Splits a list line where its first word ends, so that the name, its spelling and the description
 * all agree on one boundary.
 */
#include "filesbbs/files_bbs.h"

#include "util/text.h"

namespace dupsift {
namespace {

size_t name_end(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\n') ++end;
  return end;
}

}  // namespace

bool is_entry_line(std::string_view line) {
  if (line.empty()) return false;
  // As a signed char, a byte above 127 would be negative; unsigned, it fails the upper bound
  // instead.
  unsigned char first = static_cast<unsigned char>(line[0]);
  return first > ' ' && first <= '~' && first != '-';
}

std::string entry_name(std::string_view line) { return to_upper(entry_spelling(line)); }

std::string_view entry_spelling(std::string_view line) { return line.substr(0, name_end(line)); }

std::string entry_description(std::string_view line, bool* anything_follows) {
  size_t end = name_end(line);
  // A trailing blank counts as something: "A.ZIP " sets true with an empty description, "A.ZIP"
  // sets false.
  if (anything_follows != nullptr) *anything_follows = end < line.size();
  std::string description(line.substr(end));
  trim_leading(&description);
  return description;
}

bool names_section_file(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace dupsift
