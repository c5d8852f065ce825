#include <string>
#include <string_view>
#include <vector>

#include "db/records.h"
#include "filesbbs/files_bbs.h"
#include "filesbbs/list_edit.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// One line of a list: its text and its own line end ("\r\n", "\n", or ""
// for a last line without one).
struct TextLine {
  std::string_view text;
  std::string_view end;
};

std::vector<TextLine> split_lines(std::string_view list) {
  std::vector<TextLine> lines;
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

bool is_entry_of(const TextLine& line, const std::string& name) {
  return is_entry_line(line.text) && entry_name(line.text) == name;
}

// A description line of the entry above: indented text, or a line that
// starts with "|" or "+".
bool describes(const TextLine& line) {
  std::string_view text = line.text;
  if (text.empty()) return false;
  if (text[0] == '|' || text[0] == '+') return true;
  return (text[0] == ' ' || text[0] == '\t') && text.find_first_not_of(" \t") != text.npos;
}

// The list as the removal must leave it: the archive's entry lines and their
// description lines left out, every other byte as it was.
std::string expected_list(const std::vector<TextLine>& lines, const std::string& name,
                          bool* matched) {
  std::string expected;
  *matched = false;
  bool in_entry = false;
  for (const TextLine& line : lines) {
    if (in_entry && describes(line)) continue;
    in_entry = is_entry_of(line, name);
    *matched = *matched || in_entry;
    if (in_entry) continue;
    expected.append(line.text);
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
  std::vector<TextLine> lines = split_lines(list);
  std::vector<std::string> names;
  for (const TextLine& line : lines) {
    if (is_entry_line(line.text)) names.push_back(entry_name(line.text));
  }
  size_t pick = (selector >> 1) % (names.size() + 1);
  ArchiveRecord archive;
  copy_to_field(archive.name, kNameFieldSize, pick < names.size() ? names[pick] : "NOSUCH.ZIP");
  std::string name = archive.name_text();

  const std::string description = "New description [v2] 100%";
  bool removing = (selector & 1) != 0;
  bool matched = false;
  std::string expected = expected_list(lines, name, &matched);
  ListEdit edit(in.env(), list_path, name, removing ? EditPurpose::kDelete : EditPurpose::kChange,
                nullptr);
  fuzz::require(edit.read(), "the list cannot be read");
  bool found = removing ? edit.remove_entries(name) : edit.replace_text(name, description);
  fuzz::require(found == matched, "the edit finds another entry than the list holds");
  fuzz::require(edit.prepare() && edit.commit(), "the edit cannot be made");
  std::string now = read_bytes(in.env(), list_path);
  fuzz::require(!in.env().file_exists(files_bbs_new_path(list_path)), "the new list is left over");
  // An edit that changes nothing is left alone, without a backup.
  fuzz::require(
      read_bytes(in.env(), backup_path) == (now == list ? "<missing>" : std::string(list)),
      "the backup is not the list as it was");
  if (removing) {
    fuzz::require(now == expected, "the list is not the list expected");
    // What was removed goes back byte for byte.
    ListEdit back(in.env(), list_path, name, EditPurpose::kRestore, nullptr);
    fuzz::require(back.read(), "the list cannot be read again");
    fuzz::require(back.put_back(edit.removed()), "removed lines find no place");
    std::string restored;
    for (const ListLine& line : back.lines()) restored += line.text + line.end;
    fuzz::require(restored == list, "the lines put back are not the list as it was");
    return;
  }
  // Only the text after the name of each entry's first line changes.
  std::vector<TextLine> after = split_lines(now);
  fuzz::require(after.size() == lines.size(), "a new description changes the number of lines");
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!is_entry_of(lines[i], name)) {
      fuzz::require(after[i].text == lines[i].text && after[i].end == lines[i].end,
                    "a line of another entry changed");
      continue;
    }
    std::string_view spelt = entry_spelling(lines[i].text);
    fuzz::require(after[i].text.substr(0, spelt.size()) == spelt && after[i].end == lines[i].end,
                  "the name or the line end of a changed entry is not kept");
    fuzz::require(after[i].text.ends_with(description), "the new description is not there");
  }
}

}  // namespace dupsift
