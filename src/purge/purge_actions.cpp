// The purge actions: what one marked report line does.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "filesbbs/archive_files.h"
#include "filesbbs/rewrite.h"
#include "log/log.h"
#include "platform/platform.h"
#include "purge/purge_report.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Cuts at the last slash: "/files/a.zip" gives "/files" and "a.zip", while "/a.zip" gives "/" so
// that the root is not lost as an empty string. A path without a slash leaves the directory empty.
void split_native(const std::string& path, std::string* directory, std::string* name) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory->clear();
    *name = path;
    return;
  }
  *directory = slash == 0 ? "/" : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

// One field of a quarantine log line: a tab, a carriage return and a
// backslash are written as \t, \r and \\, so that fields stay apart.
std::string log_field(std::string_view text) {
  std::string field;
  // One pass over the input, so a backslash added here is not escaped again. A real tab becomes
  // \t, while a backslash followed by the letter t becomes \\t, and the two stay distinct in the
  // log.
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

// Copies the file's bytes to `to` and forces them to disk; a partial copy
// is removed again.
bool copy_and_sync(platform::Env& env, const std::string& from, const std::string& to, int* error) {
  // The source is opened first, so one that cannot be opened leaves no empty target behind.
  std::unique_ptr<platform::File> source = env.open_file(from, platform::OpenMode::kRead, error);
  if (!source) return false;
  std::unique_ptr<platform::File> target = env.open_file(to, platform::OpenMode::kWrite, error);
  if (!target) return false;
  std::vector<char> buffer(1 << 16);
  bool copied = true;
  while (size_t got = source->read(buffer.data(), buffer.size())) {
    if (!target->write(buffer.data(), got)) {
      copied = false;
      break;
    }
  }
  // The loop also ends when a read returns 0 on an error, so the source's error is checked before
  // the copy counts as whole. The sync comes last because the caller removes the original on the
  // strength of this result.
  copied = copied && source->last_error() == 0 && target->sync();
  if (!copied) *error = source->last_error() != 0 ? source->last_error() : target->last_error();
  // The target is closed before a partial copy is removed, and only after its last error has been
  // read above.
  target.reset();
  if (!copied) (void)env.remove_file(to);
  return copied;
}

}  // namespace

// Changes nothing on disk: kDone means the purge may go on, either with the file present or, with
// *gone set, without it. The checks run from the marks in the report to the records, then to the
// place and state of the file itself.
MarkOutcome ReportPurge::check_archive_file(const ResolvedLine& resolved, const std::string& path,
                                            bool* gone) {
  platform::Env& env = database_.env();
  const ArchiveRecord& archive = resolved.archive;
  const std::string list_path = resolved.directory.filesbbs_path_text();
  *gone = false;
  // The run fills this set before it acts on the first line, so the source is kept wherever its
  // line stands in the report.
  if (kept_sources_.count(archive.record_position) != 0) {
    log_message(kToScreen, kError,
                "Keeping '%s' at line %ld: every archive of its group is marked for deletion",
                platform::shown_path(env, path).c_str(), counts_.line_number);
    return MarkOutcome::kRefused;
  }

  // Another live record that names the same file: deleting it would leave
  // that record pointing at nothing.
  if (same_file_records_.empty()) {
    // Built at the first check and reused for later lines. The key is lower-cased and joined just
    // as purge_archive builds `path`; a difference between the two would make the lookup miss and
    // let a shared file be deleted.
    for (const ArchiveListEntry& entry : database_.archive_list()) {
      const DirectoryRecord* directory = database_.find_directory_record(entry.record);
      if (directory == nullptr) continue;
      same_file_records_[to_lower(join_path(directory->directory_text(), entry.record.name_text()))]
          .push_back(entry.record.record_position);
    }
  }
  auto named = same_file_records_.find(path);
  if (named != same_file_records_.end()) {
    for (int64_t position : named->second) {
      // A refused record never enters deleted_now_. With records 100 and 200 naming one file and
      // both marked, 100 is refused because of 200, then 200 because of 100, and the file stays.
      if (position != archive.record_position && deleted_now_.count(position) == 0) {
        log_message(kToScreen, kError, "'%s' is listed more than once in '%s'; not deleted",
                    platform::shown_path(env, path).c_str(),
                    platform::shown_path(env, list_path).c_str());
        return MarkOutcome::kRefused;
      }
    }
  }

  // Only a file of the section's own directory, once both are resolved:
  // never one that a link leads out of it.
  std::string file;
  FilePlace place = place_of_archive_file(env, resolved.directory.directory_text(), path, &file);
  if (place == FilePlace::kMissing) {
    // Gone already: the entry and the record still go.
    *gone = true;
    return MarkOutcome::kDone;
  }
  if (place == FilePlace::kOutside) {
    log_message(kToScreen, kError, "'%s' lies outside its section's directory '%s'; not deleted",
                platform::shown_path(env, path).c_str(),
                platform::shown_path(env, resolved.directory.directory_text()).c_str());
    return MarkOutcome::kRefused;
  }
  platform::FileInfo info;
  int error = 0;
  bool opened = false;
  if (!env.query_file_info(file, &info, &error, &opened)) {
    // A query that fails before the file was opened counts as a missing file. One that fails
    // afterwards is an error, so that the record of a file that is still there is not dropped.
    if (!opened) {
      *gone = true;
      return MarkOutcome::kDone;
    }
    report_archive_query_failure(env, path, error, true);
    return MarkOutcome::kFailed;
  }
  // The file must still be the one indexed: RESETDATES may have set only
  // its creation date, and gives it the seconds 0.
  if (!is_file_as_indexed(info, archive)) {
    log_message(kToScreen, kError,
                "'%s' has changed since it was indexed; not deleted. Run UPDATE DATABASE",
                platform::shown_path(env, path).c_str());
    return MarkOutcome::kRefused;
  }
  return MarkOutcome::kDone;
}

// On success `moved_to` tells the two ways apart: empty after a plain delete, the final path after
// a move. It stays empty on failure too.
bool ReportPurge::remove_archive_file(const std::string& path, std::string* moved_to) {
  platform::Env& env = database_.env();
  int error = 0;
  moved_to->clear();
  if (settings_.QuarantineDirectory.empty()) {
    if (env.remove_file(path, &error)) return true;
    log_message(kToScreen, kError, "Could not delete file '%s'",
                platform::shown_path(env, path).c_str());
    log_os_error(error);
    return false;
  }
  // Below the quarantine directory, the section's directory path, so that
  // two sections' files of one name stay apart; the file keeps its name as
  // it is on disk.
  std::string file = env.canonical_path(path);
  std::string parent, name;
  split_native(file, &parent, &name);
  std::string target = platform::to_native(settings_.QuarantineDirectory);
  (void)env.make_directory(target);
  // Recreates the parent path one component at a time: with the quarantine at "/q", a file in
  // "/bbs/zip" goes to "/q/bbs/zip". Empty components, such as the one before the leading slash,
  // are skipped. Results of make_directory are ignored, since a directory that is really lacking
  // makes the move itself fail.
  for (size_t at = 0; at < parent.size();) {
    size_t end = parent.find('/', at);
    if (end == std::string::npos) end = parent.size();
    if (end > at) {
      target += '/';
      target.append(parent, at, end - at);
      (void)env.make_directory(target);
    }
    at = end + 1;
  }
  std::string base = target + '/' + name;
  target = base;
  // Looks for a free name, so that a file quarantined earlier is not overwritten: a.zip, then
  // a.zip.1, then a.zip.2. Links are tested separately, as one whose target is missing may have no
  // canonical path.
  for (int n = 1; env.canonical_path(target) != "" || env.is_symbolic_link(target); ++n) {
    target = base + "." + std::to_string(n);
  }
  platform::FileInfo info;
  bool opened = false;
  int info_error = 0;
  // Read before the move, while the original still has its dates; only the copy below needs them.
  // When the query fails the move still goes ahead, without setting the date.
  bool have_info = env.query_file_info(file, &info, &info_error, &opened);
  if (!env.rename_file(file, target, &error)) {
    // Another file system: copy, force to disk, then remove the original.
    if (!copy_and_sync(env, file, target, &error)) {
      log_message(kToScreen, kError, "Could not move file '%s' to '%s'",
                  platform::shown_path(env, path).c_str(),
                  platform::shown_path(env, target).c_str());
      log_os_error(error);
      return false;
    }
    if (have_info) {
      (void)env.set_file_dates(target, platform::kSetLastWrite, info.last_write, &info_error);
    }
    (void)env.copy_owner_and_mode(file, target);
    // If the original cannot be removed the copy is taken back, so the file stays in its old place
    // alone and the caller leaves the list and the record as they are.
    if (!env.remove_file(file, &error)) {
      (void)env.remove_file(target);
      log_message(kToScreen, kError, "Could not move file '%s' to '%s'",
                  platform::shown_path(env, path).c_str(),
                  platform::shown_path(env, target).c_str());
      log_os_error(error);
      return false;
    }
  }
  *moved_to = target;
  return true;
}

// Appends one line of tab-separated fields: time, old path, new path, size, then one field for
// each list line removed. With no removed lines it ends after the size.
void ReportPurge::log_quarantined(const std::string& from, const std::string& to, int64_t size,
                                  const std::string& removed_lines) {
  platform::Env& env = database_.env();
  const platform::DateTime now = env.local_now();
  std::string line = str_printf("%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                                now.hour, now.minute, now.second);
  line += '\t' + log_field(from) + '\t' + log_field(to) + '\t' +
          std::to_string(static_cast<long long>(size));
  size_t at = 0;
  while (at < removed_lines.size()) {
    size_t end = removed_lines.find('\n', at);
    if (end == std::string::npos) end = removed_lines.size();
    std::string_view text = std::string_view(removed_lines).substr(at, end - at);
    // The carriage return of a CR LF line end is dropped here, before log_field would write it out
    // as \r. "a\r\nb\r\n" gives the two fields "a" and "b", with no empty one after the last line
    // end.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line += '\t' + log_field(text);
    at = end + 1;
  }
  line += '\n';
  std::string log_path =
      platform::to_native(settings_.QuarantineDirectory) + '/' + kQuarantineLogName;
  std::unique_ptr<platform::File> log = env.open_file(log_path, platform::OpenMode::kAppend);
  // A failure is only reported: the file has already been moved, and the purge of its entry and
  // record goes on.
  if (!log || !log->write(line) || !log->sync()) {
    log_message(kToScreen, kError, "Could not write to quarantine log '%s'",
                platform::shown_path(env, log_path).c_str());
  }
}

// The file goes first, then its list entry, and the record last. A file that cannot be removed
// therefore returns early with list and record untouched.
MarkOutcome ReportPurge::purge_archive(const std::string& line) {
  ResolvedLine resolved;
  if (!resolve_marked_line(line, false, &resolved)) return MarkOutcome::kFailed;
  std::string path =
      to_lower(join_path(resolved.directory.directory_text(), resolved.archive.name_text()));
  platform::Env& env = database_.env();
  const bool dry_run = settings_.DryRun != 0;
  const bool quarantine = !settings_.QuarantineDirectory.empty();

  bool gone = false;
  // A dry run leaves the file on disk, so a second line for the same record would pass the checks
  // again and count its bytes twice.
  if (dry_run && deleted_now_.count(resolved.archive.record_position) != 0) {
    // An earlier line of this dry run would have taken it already.
    gone = true;
  } else {
    MarkOutcome checked = check_archive_file(resolved, path, &gone);
    if (checked != MarkOutcome::kDone) return checked;
  }
  // The quarantine log needs the name as it was on disk, which can no longer be looked up once the
  // file has moved.
  std::string original = gone ? path : env.canonical_path(path);
  // Taken while the file is still there, in its case on disk.
  const std::string shown = platform::shown_path(env, path);

  std::string moved_to;
  if (dry_run) {
    if (gone) {
      log_message(kToScreen, kError, "Could not delete file '%s'", shown.c_str());
      // No delete is tried in a dry run, so the error for a missing file is supplied here.
      log_os_error(ENOENT);
    } else {
      counts_.total_bytes_purged += resolved.archive.size;
      if (quarantine) {
        log_message(kToScreen, kProgress, "Would move file %s to '%s'", shown.c_str(),
                    platform::shown_path(env, settings_.QuarantineDirectory).c_str());
      }
    }
    log_message(kToScreen, kProgress, "Would delete file %-12s from database and file area",
                shown.c_str());
    RewriteOptions options;
    options.dry_run = true;
    (void)remove_files_bbs_entry(env, resolved.directory, resolved.archive, options);
    deleted_now_.insert(resolved.archive.record_position);
    return MarkOutcome::kDone;
  }

  if (gone) {
    // The file may be gone already; its entry and its record still go.
    int error = 0;
    (void)env.remove_file(path, &error);
    log_message(kToScreen, kError, "Could not delete file '%s'", shown.c_str());
    log_os_error(error);
  } else if (remove_archive_file(path, &moved_to)) {
    // Counted only after the file has really left its place, with the size from the record; a file
    // already gone adds nothing.
    counts_.total_bytes_purged += resolved.archive.size;
    if (!moved_to.empty()) {
      log_message(kToScreen, kProgress, "Moved file %s to '%s'", shown.c_str(),
                  platform::shown_path(env, moved_to).c_str());
    }
  } else {
    return MarkOutcome::kFailed;
  }
  log_message(kToScreen, kProgress, "Deleting file %-12s from database and file area",
              shown.c_str());
  // A list that cannot be rewritten has been reported; the archive still
  // leaves the database.
  std::string removed;
  RewriteOptions options;
  options.removed = &removed;
  (void)remove_files_bbs_entry(env, resolved.directory, resolved.archive, options);
  // `removed` was filled by the rewrite just above, so the log line has to follow it. A deleted or
  // missing file has no new path and is not logged.
  if (!moved_to.empty()) log_quarantined(original, moved_to, resolved.archive.size, removed);
  resolved.archive.flags |= kArchiveDeleted;
  // On failure the file is already gone, but the line keeps its "-", since the run writes "*" only
  // after kDone. A later purge can take the line up again and find the file missing.
  if (!database_.rewrite_archive_record(resolved.archive)) {
    log_message(kToScreen, kError, "Archive record for '%s' not deleted.  Re-build database.",
                resolved.archive.name_text().c_str());
    return MarkOutcome::kFailed;
  }
  // Entered only once the record is written, as check_archive_file ignores the records in this set
  // when it looks for others naming the same file.
  deleted_now_.insert(resolved.archive.record_position);
  return MarkOutcome::kDone;
}

MarkOutcome ReportPurge::change_description(const std::string& line) {
  ResolvedLine resolved;
  // Passing true also reads the new description from the line, so a line without a readable one
  // fails before the list is touched.
  if (!resolve_marked_line(line, true, &resolved)) return MarkOutcome::kFailed;
  const bool dry_run = settings_.DryRun != 0;
  log_message(
      kToScreen, kProgress,
      dry_run ? "Would change description for file '%s'" : "Changing description for file '%s'",
      resolved.archive.name_text().c_str());
  RewriteOptions options;
  options.dry_run = dry_run;
  // The archive file and its database record are not changed here. The result decides whether the
  // run may write "*" over the "+".
  bool done = rewrite_files_bbs_description(database_.env(), resolved.directory, resolved.archive,
                                            resolved.description, options);
  return done ? MarkOutcome::kDone : MarkOutcome::kFailed;
}

}  // namespace dupsift
