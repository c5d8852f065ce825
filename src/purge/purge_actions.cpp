// The purge actions: what one marked report line does.

#include <cerrno>
#include <memory>
#include <string>

#include "db/database.h"
#include "filesbbs/archive_files.h"
#include "filesbbs/files_bbs.h"
#include "filesbbs/list_edit.h"
#include "log/log.h"
#include "platform/platform.h"
#include "purge/file_move.h"
#include "purge/purge_report.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Reports that the list holds no entry for the archive.
void report_missing_entry(platform::Env& env, const DirectoryRecord& directory,
                          const ArchiveRecord& archive) {
  log_message(kToScreen, kError, "Could not find entry for '%s' in FILES.BBS file '%s'",
              to_upper(archive.name_text()).c_str(),
              platform::shown_path(env, directory.filesbbs_path_text()).c_str());
}

}  // namespace

bool ReportPurge::refuse_done(const ResolvedLine& resolved, char mark) {
  const int64_t position = resolved.archive.record_position;
  const char* name = resolved.name.c_str();
  auto removed = removed_at_.find(position);
  auto described = described_at_.find(position);
  long done_at = removed != removed_at_.end()                      ? removed->second
                 : mark == '+' && described != described_at_.end() ? described->second
                                                                   : 0;
  if (done_at != 0) {
    log_message(kToScreen, kError, "'%s' at line %ld was carried out at line %ld", name,
                counts_.line_number, done_at);
    return true;
  }
  // The two maps know this run only; a removal by an earlier run shows in the flag of the record.
  if (resolved.archive.deleted()) {
    log_message(kToScreen, kError,
                "'%s' at line %ld was removed by an earlier run; run ANALYZE again", name,
                counts_.line_number);
    return true;
  }
  return false;
}

// `link` is an own path, its last link not followed, and `target` a canonical one. True when the
// target is listed itself or when another listed entry leads to the same file. With `/a/x.zip` and
// `/b/x.zip` both listed links to `/c/x.zip`, the removal of either is refused, even where no list
// names `/c/x.zip`.
bool ReportPurge::links_to_listed_entry(const std::string& link, const std::string& target) {
  platform::Env& env = database_.env();
  // The lists are read at the first link that needs them and serve the later ones too. The walk
  // covers the sections of every configured database, as a link may lead into one that this run
  // does not purge.
  if (!listed_files_read_) {
    listed_files_read_ = true;
    for (const DatabaseDefinition& database : configuration_.database_definitions) {
      for (const FileSectionDefinition& section : database.sections) {
        (void)read_entry_lines(env, section.filesbbs_path, [&](std::string_view line) {
          std::string spelt(entry_spelling(line));
          // A line that names no file of the section is passed over, as is an entry whose file is
          // missing: neither is a listed file that a link could share.
          if (!names_section_file(spelt)) return;
          ListedFile file = find_listed_file(env, section.directory, spelt);
          if (file.match == ListedFileMatch::kMissing) return;
          std::string own = own_path(env, file.path);
          if (own.empty()) return;
          listed_own_paths_.insert(own);
          std::string canonical = env.canonical_path(file.path);
          if (!canonical.empty()) listed_by_target_[canonical].insert(own);
        });
      }
    }
  }
  if (target != link && listed_own_paths_.count(target) != 0) return true;
  auto same = listed_by_target_.find(target);
  if (same == listed_by_target_.end()) return false;
  // The link's own entry leads to the target as well and so can be in this set; only a different
  // own path counts.
  for (const std::string& own : same->second) {
    if (own != link) return true;
  }
  return false;
}

// kDone means here that the purge may go on, not that anything was removed, and it is also the
// answer for a file that is gone already. `file` is filled on the way with the paths and the gone
// and link flags from which the target, the log entry and the removal are made. Each refusal logs
// its own reason, so the caller need not add one.
MarkOutcome ReportPurge::check_archive_file(const ResolvedLine& resolved, MarkedFile* file) {
  platform::Env& env = database_.env();
  const ArchiveRecord& archive = resolved.archive;
  const std::string list_path = resolved.directory.filesbbs_path_text();
  const std::string directory = resolved.directory.directory_text();
  if (kept_sources_.count(archive.record_position) != 0) {
    log_message(kToScreen, kError,
                "Keeping '%s' at line %ld: every archive of its group is marked for deletion",
                platform::shown_path(env, join_path(directory, archive.name_text())).c_str(),
                counts_.line_number);
    return MarkOutcome::kRefused;
  }

  // The file as its list spells it, the database holding names upper-cased.
  std::string spelling = spellings_.spelling(list_path, archive.name_text());
  ListedFile listed = find_listed_file(env, directory, spelling);
  file->path = listed.path;
  // Any of the matches could be the indexed file, so none is picked.
  if (listed.match == ListedFileMatch::kSeveral) {
    log_message(kToScreen, kError,
                "'%s' matches several files that differ only in case; not deleted",
                shown_listed_path(env, directory, spelling).c_str());
    return MarkOutcome::kRefused;
  }

  // Another live record that names the same file: deleting it would leave
  // that record pointing at nothing.
  if (same_file_records_.empty()) {
    // Built once, at the first check that gets this far, and kept for later lines. The key is the
    // lower-cased path, so that names differing only in case count as one file; the value holds
    // the positions of all the records that name it.
    for (const ArchiveListEntry& entry : database_.archive_list()) {
      const DirectoryRecord* section = database_.find_directory_record(entry.record);
      if (section == nullptr) continue;
      same_file_records_[to_lower(join_path(section->directory_text(), entry.record.name_text()))]
          .push_back(entry.record.record_position);
    }
  }
  auto named = same_file_records_.find(to_lower(join_path(directory, archive.name_text())));
  if (named != same_file_records_.end()) {
    for (int64_t position : named->second) {
      // The record itself is in the list and is passed over, as is one removed earlier in this
      // run. With records 100 and 200 on one file, a mark on either is refused while the other has
      // not been removed.
      if (position != archive.record_position && removed_at_.count(position) == 0) {
        log_message(kToScreen, kError, "'%s' is listed more than once in '%s'; not deleted",
                    platform::shown_path(env, file->path).c_str(),
                    platform::shown_path(env, list_path).c_str());
        return MarkOutcome::kRefused;
      }
    }
  }

  const std::string shown = platform::shown_path(env, file->path);
  platform::FileKind kind = listed.match == ListedFileMatch::kMissing ? platform::FileKind::kMissing
                                                                      : env.file_kind(file->path);
  if (kind == platform::FileKind::kMissing) {
    // Gone already: the entry and the record still go, and nothing is
    // deleted.
    file->gone = true;
    // The directory may be gone along with the file, and own_path would then give ""; the path as
    // written still tells the log which file was meant.
    file->own_path = own_or_written_path(env, file->path);
    return MarkOutcome::kDone;
  }
  file->own_path = own_path(env, file->path);
  if (kind == platform::FileKind::kLink) {
    // Only the link goes, never its target, and not at all when its target
    // is listed itself: the target would lose the name it is listed by.
    file->is_link = true;
    // A link that cannot be resolved has no target to compare; whether it can be purged is left to
    // the open further down.
    std::string target = env.canonical_path(file->path);
    if (!target.empty() && links_to_listed_entry(file->own_path, target)) {
      log_message(kToScreen, kError, "'%s' is a link to '%s', which is listed too; not deleted",
                  shown.c_str(), target.c_str());
      return MarkOutcome::kRefused;
    }
  } else if (kind != platform::FileKind::kRegular) {
    log_message(kToScreen, kError, "'%s' is not a regular file; not deleted", shown.c_str());
    return MarkOutcome::kRefused;
  }

  // Only a file that can be read is known to be the one indexed.
  int error = 0;
  // Only the result of the open counts, and the file is closed again at once. ENOENT means a
  // dangling target where the path is a link; for a file just seen as regular it is reported, like
  // an error of 0, as no regular file.
  if (!env.open_file(file->path, platform::OpenMode::kRead, &error)) {
    if (file->is_link && error == ENOENT) {
      log_message(kToScreen, kError, "'%s' is a link to nothing; not deleted", shown.c_str());
    } else if (error == 0 || error == ENOENT) {
      log_message(kToScreen, kError, "'%s' is not a regular file; not deleted", shown.c_str());
    } else {
      log_message(kToScreen, kError, "Could not open file '%s'; not deleted", shown.c_str());
      log_os_error(error);
    }
    return MarkOutcome::kRefused;
  }
  platform::FileInfo info;
  bool opened = false;
  // `opened` tells a file that could not be opened from one whose information could not be read;
  // only the second is logged with its system error.
  if (!env.query_file_info(file->path, &info, &error, &opened)) {
    if (!opened) {
      log_message(kToScreen, kError, "'%s' is not a regular file; not deleted", shown.c_str());
    } else {
      log_message(kToScreen, kError, "Could not get file information for file '%s'", shown.c_str());
      log_os_error(error);
    }
    return MarkOutcome::kRefused;
  }
  // The file must still be the one indexed: RESETDATES may have set only
  // its creation date, and gives it the seconds 0.
  if (!is_file_as_indexed(info, archive)) {
    log_message(kToScreen, kError,
                "'%s' has changed since it was indexed; not deleted. Run UPDATE DATABASE",
                shown.c_str());
    return MarkOutcome::kRefused;
  }
  return MarkOutcome::kDone;
}

// Built from the own path, so that a link is filed under the directory it lies in, not under that
// of its target. This makes directories on disk, so a dry run has to return before it gets here.
std::string ReportPurge::quarantine_target(const MarkedFile& file) {
  return quarantine_place(database_.env(), settings_.QuarantineDirectory, file.own_path);
}

// Writes the entry ahead of the move it describes, so the log can hold a kMoved entry whose move
// then failed. `target` is empty for a file that is gone already.
bool ReportPurge::log_removal(const MarkedFile& file, const std::string& target, int64_t size,
                              const std::string& list, const std::vector<RemovedLine>& removed) {
  QuarantineEntry logged;
  logged.kind = file.gone ? QuarantineKind::kGone : QuarantineKind::kMoved;
  logged.original = file.own_path;
  logged.moved_to = target;
  logged.size = size;
  logged.list = list;
  logged.removed = removed;
  // A log that cannot be written ends the walk: no file moves unlogged.
  if (quarantine_log_.write(logged)) return true;
  stopped_ = true;
  return false;
}

// An empty `target` means delete, any other means move. Both work on own_path, so that for a link
// the link itself goes, while the messages show `path`. The callers have not put the new list in
// place yet, so on false they can give up the line with the entry still listed.
bool ReportPurge::remove_archive_file(const MarkedFile& file, const std::string& target) {
  platform::Env& env = database_.env();
  int error = 0;
  if (target.empty()) {
    if (env.remove_file(file.own_path, &error)) return true;
    log_message(kToScreen, kError, "Could not delete file '%s'",
                platform::shown_path(env, file.path).c_str());
    log_os_error(error);
    return false;
  }
  if (move_file(env, file.own_path, target, &error)) return true;
  log_message(kToScreen, kError, "Could not move file '%s' to '%s'",
              platform::shown_path(env, file.path).c_str(),
              platform::shown_path(env, target).c_str());
  log_os_error(error);
  return false;
}

// Carries out a '-' in a fixed order: checks, new list prepared, log entry, file, list put in
// place, record flagged, and last the note in removed_at_. Until the file goes, a failure leaves
// the archive, its entry and its record as they were; a failure after that returns kFailed with
// the remaining steps undone.
MarkOutcome ReportPurge::purge_archive(const std::string& line) {
  ResolvedLine resolved;
  if (!resolve_marked_line(line, false, &resolved)) return MarkOutcome::kRefused;
  if (refuse_done(resolved, '-')) return MarkOutcome::kRefused;
  MarkedFile file;
  MarkOutcome checked = check_archive_file(resolved, &file);
  if (checked != MarkOutcome::kDone) return checked;

  platform::Env& env = database_.env();
  const bool dry_run = settings_.DryRun != 0;
  const bool quarantine = !settings_.QuarantineDirectory.empty();
  // Taken while the file is still there, in its case on disk.
  const std::string shown = platform::shown_path(env, file.path);
  ArchiveRecord& archive = resolved.archive;

  // The new list comes first: a list that cannot be rewritten keeps the
  // archive, its entry and its record as they are.
  ListEdit edit(env, resolved.directory.filesbbs_path_text(), archive.name_text(),
                EditPurpose::kDelete, &backups_);
  if (!edit.read()) return MarkOutcome::kFailed;
  // No test follows whether an entry was found, unlike in change_description, where a missing one
  // is a failure.
  edit.remove_entries(to_upper(archive.name_text()));
  if (!edit.prepare(dry_run)) return MarkOutcome::kFailed;

  if (dry_run) {
    if (file.gone) {
      log_message(kToScreen, kProgress, "'%s' is already gone; its entry and record would go",
                  shown.c_str());
    } else {
      // A dry run adds to the total just as a real one does; a file already gone adds nothing in
      // either.
      counts_.total_bytes_purged += archive.size;
      if (quarantine) {
        log_message(kToScreen, kProgress, "Would move file %s to '%s'", shown.c_str(),
                    platform::shown_path(env, settings_.QuarantineDirectory).c_str());
      }
      log_message(kToScreen, kProgress, "Would delete file %-12s from database and file area",
                  shown.c_str());
    }
    for (const RemovedLine& removed : edit.removed()) {
      log_message(kToScreen, kProgress, "  - %s", removed.line.text.c_str());
    }
    // Noted in a dry run too, so that a second mark on the same record is refused as it would be
    // in a real run.
    removed_at_[archive.record_position] = counts_.line_number;
    return file.gone ? MarkOutcome::kGone : MarkOutcome::kDone;
  }

  // With a quarantine, the move is logged with the lines that go before the
  // file moves: a quarantined file is never without its lines in the log.
  std::string target;
  if (quarantine) {
    if (!file.gone) target = quarantine_target(file);
    // A gone file is logged with no target and a size of 0, so that the lines taken from its list
    // are still on record.
    if (!log_removal(file, target, file.gone ? 0 : archive.size,
                     resolved.directory.filesbbs_path_text(), edit.removed())) {
      return MarkOutcome::kFailed;
    }
  }
  if (file.gone) {
    log_message(kToScreen, kProgress, "'%s' is already gone; its entry and record go",
                shown.c_str());
  } else {
    if (!remove_archive_file(file, target)) return MarkOutcome::kFailed;
    // Counted as soon as the file has left its section, even if the list or the record fails after
    // this.
    counts_.total_bytes_purged += archive.size;
    if (!target.empty()) {
      log_message(kToScreen, kProgress, "Moved file %s to '%s'", shown.c_str(),
                  platform::shown_path(env, target).c_str());
    }
    log_message(kToScreen, kProgress, "Deleting file %-12s from database and file area",
                shown.c_str());
  }
  // A list that cannot be put in place now leaves the entry listed; the next
  // run of the report finds the file gone and finishes the mark.
  if (!edit.commit()) return MarkOutcome::kFailed;
  // The record is flagged, not taken out, and the flag is what refuse_done finds in a later run.
  // It is set in the local record first and has no lasting effect until the rewrite below
  // succeeds.
  archive.flags |= kArchiveDeleted;
  if (!database_.rewrite_archive_record(archive)) {
    log_message(kToScreen, kError, "Archive record for '%s' not deleted.  Re-build database.",
                archive.name_text().c_str());
    return MarkOutcome::kFailed;
  }
  // Reached only when each step has worked, so a failed line does not count as carried out and
  // another line for the same record is tried anew.
  removed_at_[archive.record_position] = counts_.line_number;
  return file.gone ? MarkOutcome::kGone : MarkOutcome::kDone;
}

// Carries out a '+' on an archive. Only the list changes: the archive file is not checked, and the
// database record is not rewritten here.
MarkOutcome ReportPurge::change_description(const std::string& line) {
  ResolvedLine resolved;
  if (!resolve_marked_line(line, true, &resolved)) return MarkOutcome::kRefused;
  if (refuse_done(resolved, '+')) return MarkOutcome::kRefused;
  const bool dry_run = settings_.DryRun != 0;
  log_message(
      kToScreen, kProgress,
      dry_run ? "Would change description for file '%s'" : "Changing description for file '%s'",
      resolved.archive.name_text().c_str());
  platform::Env& env = database_.env();
  ListEdit edit(env, resolved.directory.filesbbs_path_text(), resolved.archive.name_text(),
                EditPurpose::kChange, &backups_);
  if (!edit.read()) return MarkOutcome::kFailed;
  // The edit is still in memory at this point, so a failure here leaves the list on disk as it
  // was.
  if (!edit.replace_text(to_upper(resolved.archive.name_text()), resolved.description)) {
    report_missing_entry(env, resolved.directory, resolved.archive);
    return MarkOutcome::kFailed;
  }
  if (dry_run) {
    log_message(kToScreen, kProgress, "  < %s", edit.before().c_str());
    log_message(kToScreen, kProgress, "  > %s", edit.after().c_str());
  }
  // A description that is the entry's already changes nothing.
  if (!edit.prepare(dry_run)) return MarkOutcome::kFailed;
  if (!dry_run && !edit.commit()) return MarkOutcome::kFailed;
  // Kept apart from removed_at_, so that a later '-' on the same archive still goes through. A dry
  // run notes it as well, which makes it refuse a repeated '+' as a real run does.
  described_at_[resolved.archive.record_position] = counts_.line_number;
  return MarkOutcome::kDone;
}

}  // namespace dupsift
