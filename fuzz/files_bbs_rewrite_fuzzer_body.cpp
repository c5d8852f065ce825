#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "filesbbs/files_bbs.h"
#include "filesbbs/rewrite.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// One line of a list: its text and its own line end ("\r\n", "\n", or ""
// for a last line without one).
struct ListLine {
  std::string_view text;
  std::string_view end;
};

std::vector<ListLine> split_lines(std::string_view list) {
  std::vector<ListLine> lines;
  while (!list.empty()) {
    size_t feed = list.find('\n');
    if (feed == std::string_view::npos) {
      lines.push_back({list, ""});
      break;
    }
    bool crlf = feed > 0 && list[feed - 1] == '\r';
    size_t text_length = crlf ? feed - 1 : feed;
    lines.push_back(
        {list.substr(0, text_length), list.substr(text_length, feed + 1 - text_length)});
    list.remove_prefix(feed + 1);
  }
  return lines;
}

bool is_entry_of(const ListLine& line, const std::string& name) {
  return is_entry_line(line.text) && entry_name(line.text) == name;
}

// A description line of the entry above: indented text, or a line that
// starts with "|" or "+".
bool continues_entry(const ListLine& line) {
  std::string_view text = line.text;
  if (text.empty()) return false;
  if (text[0] == '|' || text[0] == '+') return true;
  return (text[0] == ' ' || text[0] == '\t') && text.find_first_not_of(" \t") != text.npos;
}

// The list as the rewrite must leave it: the archive's entry lines and their
// description lines left out, or each entry replaced by its name and the
// description before its own line end; every other byte as it was.
std::string expected_list(const std::vector<ListLine>& lines, const std::string& name,
                          const std::string* description, bool* matched) {
  std::string expected;
  *matched = false;
  bool in_entry = false;
  for (const ListLine& line : lines) {
    if (in_entry && continues_entry(line)) continue;
    in_entry = is_entry_of(line, name);
    if (!in_entry) {
      expected.append(line.text);
      expected.append(line.end);
      continue;
    }
    *matched = true;
    if (description == nullptr) continue;
    expected += str_printf("%-12.12s %s", name.c_str(), description->c_str());
    expected.append(line.end);
  }
  return expected;
}

std::string read_bytes(platform::Env& env, const std::string& path) {
  auto file = env.open_file(path, platform::OpenMode::kRead);
  if (!file) return "<missing>";
  std::string bytes;
  char buffer[4096];
  while (size_t count = file->read(buffer, sizeof buffer)) bytes.append(buffer, count);
  return bytes;
}

}  // namespace

void fuzz_files_bbs_rewrite(const uint8_t* data, size_t size) {
  fuzz::Input in;
  static const std::string directory = fuzz::scratch_subdirectory("files_bbs_rewrite/Area");
  if (size == 0) return;
  const uint8_t selector = data[0];
  std::string_view list(reinterpret_cast<const char*>(data + 1), size - 1);

  DirectoryRecord section;
  std::string list_path = directory + "\\FILES.BBS";
  copy_to_field(section.filesbbs_path, kPathFieldSize, list_path);
  copy_to_field(section.directory, kPathFieldSize, directory);
  std::string backup_path = files_bbs_backup_path(list_path);
  (void)in.env().remove_file(backup_path);
  fuzz::write_file(platform::to_native(list_path), list);

  // The archive is one of the list's entries (as a record holds its name),
  // or one it does not list.
  std::vector<ListLine> lines = split_lines(list);
  std::vector<std::string> names;
  for (const ListLine& line : lines) {
    if (is_entry_line(line.text)) names.push_back(entry_name(line.text));
  }
  size_t pick = (selector >> 1) % (names.size() + 1);
  ArchiveRecord archive;
  copy_to_field(archive.name, kNameFieldSize, pick < names.size() ? names[pick] : "NOSUCH.ZIP");
  std::string name = archive.name_text();

  const std::string description = "New description [v2] 100%";
  bool removing = (selector & 1) != 0;
  bool matched = false;
  std::string expected = expected_list(lines, name, removing ? nullptr : &description, &matched);
  bool done = removing ? remove_files_bbs_entry(in.env(), section, archive)
                       : rewrite_files_bbs_description(in.env(), section, archive, description);

  fuzz::require(done == (removing || matched), "the rewrite reports the wrong result");
  fuzz::require(read_bytes(in.env(), list_path) == expected,
                "the rewritten list is not the list expected");
  // A list without an entry of the archive is left alone, without a backup.
  fuzz::require(matched ? read_bytes(in.env(), backup_path) == list
                        : !in.env().file_exists(backup_path),
                "the backup is not the list as it was");
  fuzz::require(!in.env().file_exists(files_bbs_new_path(list_path)), "the new list is left over");
}

}  // namespace dupsift
