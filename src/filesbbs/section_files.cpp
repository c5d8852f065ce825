/*
 * Compares a FILES.BBS list with its directory in two passes. The first reads the list, reports
 * entries whose file is missing or holds 0 bytes, and gathers the disk names that entries claim.
 * The second walks the directory and reports what is left unclaimed, so it must run after the
 * first.
 */
#include "filesbbs/section_files.h"

#include <memory>
#include <set>
#include <string_view>

#include "filesbbs/archive_files.h"
#include "filesbbs/files_bbs.h"
#include "filesbbs/list_edit.h"
#include "log/log.h"
#include "util/text.h"

namespace dupsift {
namespace {

std::string last_component(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_control_character(std::string_view name) {
  for (char c : name) {
    // Where char is signed, a byte such as 0xE9 is negative and would pass as below 0x20 without
    // the cast.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::set<std::string> run_file_set(platform::Env& env, const std::vector<std::string>& paths) {
  std::set<std::string> files;
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    std::string canonical = env.canonical_path(path);
    // An empty result must stay out of the set, or a file whose own canonical path comes back
    // empty would match it and be skipped.
    if (!canonical.empty()) files.insert(canonical);
  }
  return files;
}

bool find_section_files(platform::Env& env, const std::string& filesbbs_path,
                        const std::string& directory, std::vector<SectionFinding>* findings,
                        const std::set<std::string>& run_files) {
  findings->clear();
  std::unique_ptr<platform::File> list = env.open_file(filesbbs_path, platform::OpenMode::kRead);
  if (!list) {
    log_message(kToScreen, kError, "Could not open FILES.BBS file '%s' -- skipping.",
                platform::shown_path(env, filesbbs_path).c_str());
    return false;
  }
  // The files the entries name, as found on disk.
  std::set<std::string> claimed;
  std::set<std::string> seen_entries;
  std::string piece, end;
  bool at_line_start = true;
  while (list->read_line(&piece, kLinePiece, &end)) {
    bool starts_line = at_line_start;
    // Set before the skips below, so that the later pieces of a line longer than kLinePiece are
    // not taken for entries.
    at_line_start = !end.empty();
    if (!starts_line || !is_entry_line(piece)) continue;
    std::string spelling(entry_spelling(piece));
    // Upper case makes "Readme.txt" and "README.TXT" one entry; the later one is skipped.
    if (!names_section_file(spelling) || !seen_entries.insert(to_upper(spelling)).second) continue;
    ListedFile file = find_listed_file(env, directory, spelling);
    SectionFinding finding;
    finding.description = entry_description(piece);
    if (file.match == ListedFileMatch::kMissing) {
      finding.kind = FindingKind::kMissing;
      finding.name = spelling;
      findings->push_back(std::move(finding));
      continue;
    }
    // Holds the name on disk, not the list's spelling, because the directory pass compares exact
    // bytes. Added before the size check, so an empty file is not reported as unlisted too.
    claimed.insert(file.name);
    platform::FileInfo info;
    int error = 0;
    bool opened = false;
    if (env.query_file_info(file.path, &info, &error, &opened) && info.size == 0) {
      finding.kind = FindingKind::kEmpty;
      finding.name = file.name;
      finding.date_time = info.last_write;
      findings->push_back(std::move(finding));
    }
  }
  list.reset();

  // The list and what its edits make beside it are no files of the section.
  std::string list_name = last_component(env.resolve(filesbbs_path));
  std::string backup_name = last_component(files_bbs_backup_path(env.resolve(filesbbs_path)));
  // For a list FILES.BBS these are FILES.BBS, FILES.bak, FILES.BBS.new and FILES.bak.new.
  const std::set<std::string> own = {list_name, backup_name, files_bbs_new_path(list_name),
                                     files_bbs_new_path(backup_name)};
  std::vector<std::string> names;
  // A directory that cannot be read still gives true, with the entry findings alone; false is kept
  // for an unreadable list.
  if (!env.list_directory(directory.empty() ? "." : directory, &names)) return true;
  for (const std::string& name : names) {
    // A name with a backslash is no file of the section to the program,
    // which reads a backslash as a separator: it would reach another file.
    if (name.empty() || name[0] == '.' || own.count(name) != 0 || claimed.count(name) != 0 ||
        has_control_character(name) || !names_section_file(name)) {
      continue;
    }
    std::string path = join_path(directory, name);
    platform::FileKind kind = env.file_kind(path);
    if (kind != platform::FileKind::kRegular && kind != platform::FileKind::kLink) continue;
    // Only regular files are checked against run_files: a link to one of them is still a finding
    // under its own name.
    if (kind == platform::FileKind::kRegular && !run_files.empty() &&
        run_files.count(env.canonical_path(path)) != 0) {
      continue;
    }
    platform::FileInfo info;
    int error = 0;
    bool opened = false;
    // A link counts when it leads to a regular file, whose size and date it
    // shows.
    if (!env.query_file_info(path, &info, &error, &opened)) continue;
    SectionFinding finding;
    finding.kind = FindingKind::kUnlisted;
    finding.name = name;
    finding.size = info.size;
    finding.date_time = info.last_write;
    findings->push_back(std::move(finding));
  }
  return true;
}

}  // namespace dupsift
