// The purge actions: what one marked report line does.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "filesbbs/archive_files.h"
#include "filesbbs/files_bbs.h"
#include "filesbbs/rewrite.h"
#include "log/log.h"
#include "platform/platform.h"
#include "purge/purge_report.h"
#include "util/text.h"

namespace dupsift {
namespace {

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

// The path of the file itself: its directory's canonical path and its own
// name on disk, a link at the end not followed.
std::string own_path(platform::Env& env, const std::string& path) {
  std::string directory, name;
  split_native(env.resolve(path), &directory, &name);
  std::string canonical = env.canonical_path(directory.empty() ? "." : directory);
  if (canonical.empty()) return "";
  return canonical == "/" ? "/" + name : canonical + "/" + name;
}

// Copies the file's bytes to `to` and forces them to disk; a partial copy
// is removed again.
bool copy_and_sync(platform::Env& env, const std::string& from, const std::string& to, int* error) {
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
  copied = copied && source->last_error() == 0 && target->sync();
  if (!copied) *error = source->last_error() != 0 ? source->last_error() : target->last_error();
  target.reset();
  if (!copied) (void)env.remove_file(to);
  return copied;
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
  if (resolved.archive.deleted()) {
    log_message(kToScreen, kError,
                "'%s' at line %ld was removed by an earlier run; run ANALYZE again", name,
                counts_.line_number);
    return true;
  }
  return false;
}

bool ReportPurge::links_to_listed_entry(const std::string& link, const std::string& target) {
  platform::Env& env = database_.env();
  if (!listed_files_read_) {
    listed_files_read_ = true;
    for (const DatabaseDefinition& database : configuration_.database_definitions) {
      for (const FileSectionDefinition& section : database.sections) {
        std::unique_ptr<platform::File> list =
            env.open_file(section.filesbbs_path, platform::OpenMode::kRead);
        if (!list) continue;
        std::string line, line_end;
        bool at_line_start = true;
        while (list->read_line(&line, kLinePiece, &line_end)) {
          bool starts_line = at_line_start;
          at_line_start = !line_end.empty();
          if (!starts_line || !is_entry_line(line)) continue;
          std::string spelt(entry_spelling(line));
          if (!names_section_file(spelt)) continue;
          ListedFile file = find_listed_file(env, section.directory, spelt);
          if (file.match == ListedFileMatch::kMissing) continue;
          std::string own = own_path(env, file.path);
          if (own.empty()) continue;
          listed_own_paths_.insert(own);
          std::string canonical = env.canonical_path(file.path);
          if (!canonical.empty()) listed_by_target_[canonical].insert(own);
        }
      }
    }
  }
  if (target != link && listed_own_paths_.count(target) != 0) return true;
  auto same = listed_by_target_.find(target);
  if (same == listed_by_target_.end()) return false;
  for (const std::string& own : same->second) {
    if (own != link) return true;
  }
  return false;
}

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
  if (listed.match == ListedFileMatch::kSeveral) {
    log_message(kToScreen, kError,
                "'%s' matches several files that differ only in case; not deleted",
                platform::shown_path(env, join_path(directory, spelling)).c_str());
    return MarkOutcome::kRefused;
  }

  // Another live record that names the same file: deleting it would leave
  // that record pointing at nothing.
  if (same_file_records_.empty()) {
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
    file->own_path = own_path(env, file->path);
    if (file->own_path.empty()) file->own_path = platform::to_native(file->path);
    return MarkOutcome::kDone;
  }
  file->own_path = own_path(env, file->path);
  if (kind == platform::FileKind::kLink) {
    // Only the link goes, never its target, and not at all when its target
    // is listed itself: the target would lose the name it is listed by.
    file->is_link = true;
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

// Below the quarantine directory, the section's directory path, so that two
// sections' files of one name stay apart; the file keeps its name as it is
// on disk, with a number after it where that name is taken.
std::string ReportPurge::quarantine_target(const MarkedFile& file) {
  platform::Env& env = database_.env();
  std::string parent, name;
  split_native(file.own_path, &parent, &name);
  std::string target = platform::to_native(settings_.QuarantineDirectory);
  (void)env.make_directory(target);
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
  for (int n = 1; env.file_kind(target) != platform::FileKind::kMissing; ++n) {
    target = base + "." + std::to_string(n);
  }
  return target;
}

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
  auto failed = [&](int why) {
    log_message(kToScreen, kError, "Could not move file '%s' to '%s'",
                platform::shown_path(env, file.path).c_str(),
                platform::shown_path(env, target).c_str());
    log_os_error(why);
    return false;
  };
  if (env.rename_file(file.own_path, target, &error)) return true;
  if (error != EXDEV) return failed(error);
  // Another file system: a link is made anew there; a file is copied,
  // forced to disk and given its date, owner and mode before the original
  // goes.
  if (file.is_link) {
    std::string held = env.read_symbolic_link(file.own_path, &error);
    if (held.empty() || !env.make_symbolic_link(held, target, &error)) return failed(error);
  } else {
    platform::FileInfo info;
    bool opened = false;
    int info_error = 0;
    bool have_info = env.query_file_info(file.own_path, &info, &info_error, &opened);
    if (!copy_and_sync(env, file.own_path, target, &error)) return failed(error);
    if (have_info) {
      (void)env.set_file_dates(target, platform::kSetLastWrite, info.last_write, &info_error);
    }
    (void)env.copy_owner_and_mode(file.own_path, target);
  }
  if (!env.remove_file(file.own_path, &error)) {
    (void)env.remove_file(target);
    return failed(error);
  }
  return true;
}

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
  ListRewrite rewrite(env, resolved.directory, archive, nullptr);
  if (!rewrite.prepare(dry_run)) return MarkOutcome::kFailed;

  if (dry_run) {
    if (file.gone) {
      log_message(kToScreen, kProgress, "'%s' is already gone; its entry and record would go",
                  shown.c_str());
    } else {
      counts_.total_bytes_purged += archive.size;
      if (quarantine) {
        log_message(kToScreen, kProgress, "Would move file %s to '%s'", shown.c_str(),
                    platform::shown_path(env, settings_.QuarantineDirectory).c_str());
      }
      log_message(kToScreen, kProgress, "Would delete file %-12s from database and file area",
                  shown.c_str());
    }
    removed_at_[archive.record_position] = counts_.line_number;
    return file.gone ? MarkOutcome::kGone : MarkOutcome::kDone;
  }

  // With a quarantine, the move is logged with the lines that go before the
  // file moves: a quarantined file is never without its lines in the log.
  std::string target;
  if (quarantine) {
    if (!file.gone) target = quarantine_target(file);
    if (!quarantine_log_.write(file.own_path, target, file.gone ? 0 : archive.size,
                               rewrite.removed())) {
      stopped_ = true;
      return MarkOutcome::kFailed;
    }
  }
  if (file.gone) {
    log_message(kToScreen, kProgress, "'%s' is already gone; its entry and record go",
                shown.c_str());
  } else {
    if (!remove_archive_file(file, target)) return MarkOutcome::kFailed;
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
  if (!rewrite.commit()) return MarkOutcome::kFailed;
  archive.flags |= kArchiveDeleted;
  if (!database_.rewrite_archive_record(archive)) {
    log_message(kToScreen, kError, "Archive record for '%s' not deleted.  Re-build database.",
                archive.name_text().c_str());
    return MarkOutcome::kFailed;
  }
  removed_at_[archive.record_position] = counts_.line_number;
  return file.gone ? MarkOutcome::kGone : MarkOutcome::kDone;
}

MarkOutcome ReportPurge::change_description(const std::string& line) {
  ResolvedLine resolved;
  if (!resolve_marked_line(line, true, &resolved)) return MarkOutcome::kRefused;
  if (refuse_done(resolved, '+')) return MarkOutcome::kRefused;
  const bool dry_run = settings_.DryRun != 0;
  log_message(
      kToScreen, kProgress,
      dry_run ? "Would change description for file '%s'" : "Changing description for file '%s'",
      resolved.archive.name_text().c_str());
  ListRewrite rewrite(database_.env(), resolved.directory, resolved.archive, &resolved.description);
  if (!rewrite.prepare(dry_run)) return MarkOutcome::kFailed;
  if (!rewrite.matched()) {
    report_missing_entry(database_.env(), resolved.directory, resolved.archive);
    return MarkOutcome::kFailed;
  }
  if (!dry_run && !rewrite.commit()) return MarkOutcome::kFailed;
  described_at_[resolved.archive.record_position] = counts_.line_number;
  return MarkOutcome::kDone;
}

}  // namespace dupsift
