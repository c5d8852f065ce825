// The marks on the lines of the UNLISTED report: a file that no FILES.BBS
// entry names, an entry whose file is missing, a listed file of 0 bytes.
// Each is checked against the section as it stands before anything is done:
// a file still unlisted (or an entry still missing) with the size and date
// the line shows. A "-" deletes or quarantines the file (logged as an
// archive is) and removes the entry lines of an empty file or a missing
// entry; a "+" lists an unlisted file at the end of its list, or gives an
// entry the line's description.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "filesbbs/files_bbs.h"
#include "filesbbs/list_edit.h"
#include "filesbbs/section_files.h"
#include "log/log.h"
#include "platform/platform.h"
#include "purge/file_move.h"
#include "purge/purge_report.h"
#include "report/report_lines.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The entry line that lists `name` with `text`: the text where the last
// entry of the list starts its own, or one blank after a longer name.
std::string new_entry_line(const std::vector<ListLine>& lines, const std::string& name,
                           const std::string& text) {
  size_t column = name.size() + 1;
  for (size_t i = lines.size(); i-- > 0;) {
    const std::string& line = lines[i].text;
    if (!is_entry_line(line)) continue;
    size_t start = line.find_first_not_of(" \t", entry_spelling(line).size());
    if (start == std::string::npos) continue;
    if (start > name.size()) column = start;
    break;
  }
  std::string entry = name;
  entry.resize(column, ' ');
  return entry + text;
}

// Whether the marked line is the line the report writes for the finding
// as the section holds it now, the mark column aside and its includes after
// the [PATH:] token. The line, not what can be read back from it, names
// the file: two names that a line shows alike ("x.txt" and "x.txt ") are
// both its file.
bool shows_finding(const std::string& line, const SectionFinding& finding,
                   const std::string& directory) {
  OutputBuffer out(nullptr, 256);
  append_finding_line(out, finding.kind, finding.name, finding.size, finding.date_time, directory);
  std::string_view written = out.bytes();
  std::string_view text(line);
  text = text.substr(0, text.find('\0'));
  if (text.size() < written.size() || text.substr(1, written.size() - 1) != written.substr(1)) {
    return false;
  }
  std::string_view rest = text.substr(written.size());
  return rest.empty() || rest.substr(0, 2) == " [" ||
         rest.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

MarkOutcome ReportPurge::act_on_finding(const std::string& line, char mark) {
  platform::Env& env = database_.env();
  const long line_number = counts_.line_number;
  const bool dry_run = settings_.DryRun != 0;
  MarkedFinding marked;
  if (!read_finding_line(line, line_number, &marked)) return MarkOutcome::kRefused;
  std::string description;
  if (mark == '+' && !read_desc_token(line, line_number, &description, kNewDescriptionCapacity)) {
    return MarkOutcome::kRefused;
  }
  const FileSectionDefinition* section = nullptr;
  for (const FileSectionDefinition& s : database_.sections()) {
    if (s.directory == marked.directory) section = &s;
  }
  if (section == nullptr) {
    log_message(kToScreen, kError, "'%s' at line %ld names no section of the database",
                marked.name.c_str(), line_number);
    return MarkOutcome::kRefused;
  }
  const std::string key = std::string(1, mark) + section->directory + '\0' + marked.name;
  auto done = findings_done_.find(key);
  if (done != findings_done_.end()) {
    log_message(kToScreen, kError, "'%s' at line %ld was carried out at line %ld",
                marked.name.c_str(), line_number, done->second);
    return MarkOutcome::kRefused;
  }

  // The section as it stands must still show what the line shows.
  std::vector<SectionFinding> findings;
  // The program's own files in a section are no findings: the database
  // would lose a file it holds open.
  const std::set<std::string> run_files =
      run_file_set(env, {database_.directory_file_path(), database_.archive_file_path(),
                         database_.contents_file_path(), settings_.InputFile, settings_.LogFile,
                         settings_.ConfigFile,
                         settings_.QuarantineDirectory.empty()
                             ? std::string()
                             : QuarantineLog::path_in(settings_.QuarantineDirectory)});
  if (!find_section_files(env, section->filesbbs_path, section->directory, &findings, run_files)) {
    return MarkOutcome::kFailed;
  }
  const SectionFinding* now = nullptr;
  int shown_alike = 0;
  for (const SectionFinding& f : findings) {
    if (f.kind == marked.kind && shows_finding(line, f, section->directory)) {
      now = &f;
      ++shown_alike;
    }
  }
  if (shown_alike > 1) {
    log_message(kToScreen, kError,
                "'%s' at line %ld matches several files that a report line shows alike; not "
                "carried out",
                marked.name.c_str(), line_number);
    return MarkOutcome::kRefused;
  }
  if (now == nullptr) {
    log_message(kToScreen, kError,
                "'%s' at line %ld is no longer as the report shows it; run ANALYZE again",
                marked.name.c_str(), line_number);
    return MarkOutcome::kRefused;
  }

  const std::string path = join_path(section->directory, marked.name);
  const std::string shown = shown_listed_path(env, section->directory, marked.name);
  const std::string list_name = to_upper(marked.name);
  ListEdit edit(env, section->filesbbs_path, list_name,
                mark == '-' ? EditPurpose::kDelete : EditPurpose::kChange, &backups_);
  if (marked.kind != FindingKind::kUnlisted || mark == '+') {
    if (!edit.read()) return MarkOutcome::kFailed;
  }

  if (mark == '+') {
    if (marked.kind == FindingKind::kUnlisted) {
      if (marked.name.find_first_of(" \t") != std::string::npos) {
        log_message(kToScreen, kError,
                    "'%s' has a blank in its name, which a FILES.BBS entry cannot hold; not "
                    "listed",
                    shown.c_str());
        return MarkOutcome::kRefused;
      }
      // A line that began so would be a heading or another entry's
      // description line, not an entry.
      if (!is_entry_line(marked.name) || continues_entry(marked.name)) {
        log_message(kToScreen, kError,
                    "'%s' begins with a character that a FILES.BBS entry cannot begin with; not "
                    "listed",
                    shown.c_str());
        return MarkOutcome::kRefused;
      }
      // An entry names its file in any case: a second entry of the name
      // would stand for the listed file as well.
      if (edit.lists(list_name)) {
        log_message(kToScreen, kError,
                    "'%s' differs only in case from an entry of '%s'; not listed", shown.c_str(),
                    platform::shown_path(env, section->filesbbs_path).c_str());
        return MarkOutcome::kRefused;
      }
      edit.append_line(new_entry_line(edit.lines(), marked.name, description));
      log_message(kToScreen, kProgress,
                  dry_run ? "Would list '%s' in '%s'" : "Listing '%s' in '%s'", shown.c_str(),
                  platform::shown_path(env, section->filesbbs_path).c_str());
      if (dry_run) log_message(kToScreen, kProgress, "  > %s", edit.lines().back().text.c_str());
    } else {
      log_message(
          kToScreen, kProgress,
          dry_run ? "Would change description for file '%s'" : "Changing description for file '%s'",
          list_name.c_str());
      (void)edit.replace_text(list_name, description);
      if (dry_run) {
        log_message(kToScreen, kProgress, "  < %s", edit.before().c_str());
        log_message(kToScreen, kProgress, "  > %s", edit.after().c_str());
      }
    }
    if (!edit.prepare(dry_run) || (!dry_run && !edit.commit())) return MarkOutcome::kFailed;
    findings_done_[key] = line_number;
    return MarkOutcome::kDone;
  }

  // "-": the entry lines of an empty file or a missing entry go; an
  // unlisted file's list is left unwritten.
  if (marked.kind != FindingKind::kUnlisted) edit.remove_entries(list_name);
  if (!edit.prepare(dry_run)) return MarkOutcome::kFailed;
  MarkedFile file;
  file.path = path;
  file.gone = marked.kind == FindingKind::kMissing;
  file.own_path = own_or_written_path(env, path);
  file.is_link = !file.gone && env.file_kind(path) == platform::FileKind::kLink;
  const bool quarantine = !settings_.QuarantineDirectory.empty();
  if (dry_run) {
    if (file.gone) {
      log_message(kToScreen, kProgress, "Would remove the entry of '%s' from '%s'", shown.c_str(),
                  platform::shown_path(env, section->filesbbs_path).c_str());
    } else if (quarantine) {
      log_message(kToScreen, kProgress, "Would move file %s to '%s'", shown.c_str(),
                  platform::shown_path(env, settings_.QuarantineDirectory).c_str());
    } else {
      log_message(kToScreen, kProgress, "Would delete file %s", shown.c_str());
    }
    for (const RemovedLine& removed : edit.removed()) {
      log_message(kToScreen, kProgress, "  - %s", removed.line.text.c_str());
    }
    counts_.total_bytes_purged += now->size;
    findings_done_[key] = line_number;
    return MarkOutcome::kDone;
  }
  std::string target;
  if (quarantine) {
    if (!file.gone) target = quarantine_target(file);
    if (!log_removal(file, target, now->size, section->filesbbs_path, edit.removed())) {
      return MarkOutcome::kFailed;
    }
  }
  if (file.gone) {
    log_message(kToScreen, kProgress, "Removing the entry of '%s' from '%s'", shown.c_str(),
                platform::shown_path(env, section->filesbbs_path).c_str());
  } else {
    if (!remove_archive_file(file, target)) return MarkOutcome::kFailed;
    counts_.total_bytes_purged += now->size;
    if (!target.empty()) {
      log_message(kToScreen, kProgress, "Moved file %s to '%s'", shown.c_str(),
                  platform::shown_path(env, target).c_str());
    } else {
      log_message(kToScreen, kProgress, "Deleted file %s", shown.c_str());
    }
  }
  if (!edit.commit()) return MarkOutcome::kFailed;
  findings_done_[key] = line_number;
  return MarkOutcome::kDone;
}

}  // namespace dupsift
