// The restore of a quarantine.
//
// The log is read whole. A "restored" line marks the latest move before it
// with the same paths as done; every move (and every entry whose file was
// gone) not so marked is put back, last first, so that the lists go back
// through the states PURGE made in reverse and each entry's lines find the
// place they were removed from. For each entry the list edit is prepared
// first, then the file moves back, then the new list takes the old one's
// place, and last the log gets its "restored" line.
#include "purge/restore.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "filesbbs/files_bbs.h"
#include "filesbbs/list_edit.h"
#include "log/log.h"
#include "platform/platform.h"
#include "purge/file_move.h"
#include "purge/quarantine_log.h"

namespace dupsift {
namespace {

std::string file_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether two entries removed the same lines.
bool same_lines(const std::vector<RemovedLine>& a, const std::vector<RemovedLine>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].line == b[i].line)) return false;
  }
  return true;
}

// The entries of the log not restored yet, in log order.
std::vector<QuarantineEntry> pending_entries(std::vector<QuarantineEntry> entries) {
  std::vector<bool> done(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].kind != QuarantineKind::kRestored) continue;
    done[i] = true;
    for (size_t k = i; k-- > 0;) {
      if (!done[k] && entries[k].kind != QuarantineKind::kRestored &&
          entries[k].original == entries[i].original &&
          entries[k].moved_to == entries[i].moved_to) {
        done[k] = true;
        break;
      }
    }
  }
  // A run killed after a file moved and before its list was rewritten
  // leaves the entry listed, and the next run finishes it as a file gone,
  // logging its lines again: the lines go back once, from the later line,
  // and the move brings back the file alone.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (done[i] || entries[i].kind != QuarantineKind::kGone) continue;
    for (size_t k = i; k-- > 0;) {
      if (!done[k] && entries[k].kind == QuarantineKind::kMoved &&
          entries[k].original == entries[i].original) {
        if (same_lines(entries[k].removed, entries[i].removed)) entries[k].removed.clear();
        break;
      }
    }
  }
  std::vector<QuarantineEntry> pending;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!done[i]) pending.push_back(std::move(entries[i]));
  }
  return pending;
}

class Restore {
 public:
  Restore(const Settings& settings, Database& database, RestoreCounts* counts)
      : env_(database.env()),
        dry_run_(settings.DryRun != 0),
        database_name_(database.definition().name),
        log_(env_),
        counts_(*counts) {
    for (const FileSectionDefinition& section : database.sections()) {
      section_lists_.insert(list_key(section.filesbbs_path));
    }
  }

  // `log_named` when /Input named the log: a quarantine whose own log is
  // missing has had nothing moved into it, which is no fault.
  bool run(const std::string& log_path, bool log_named) {
    std::vector<QuarantineEntry> entries;
    const bool never_written =
        !log_named && env_.file_kind(log_path) == platform::FileKind::kMissing;
    if (!never_written && !read_quarantine_log(env_, log_path, &entries)) return false;
    if (!never_written && !dry_run_ && !log_.open(log_path)) return false;
    std::vector<QuarantineEntry> pending = pending_entries(std::move(entries));
    for (size_t i = pending.size(); i-- > 0;) {
      // A stop signal ends the run between entries: each is whole.
      if (env_.stop_signal() != 0) break;
      if (!restore_entry(pending[i])) return false;
    }
    const char* format = "Restored: %d, refused: %d, failed: %d; bytes back: %ld";
    if (dry_run_)
      format = "Dry run, nothing changed: Restored: %d, refused: %d, failed: %d; bytes back: %ld";
    log_message(kToScreen, kProgress, format, counts_.restored, counts_.refused, counts_.failed,
                static_cast<long>(counts_.bytes));
    return counts_.failed == 0;
  }

 private:
  // False only when the log cannot be written, which ends the run.
  bool restore_entry(const QuarantineEntry& entry) {
    const std::string name = file_name(entry.original);
    const std::string shown_original = platform::shown_path(env_, entry.original);
    const bool moved = entry.kind == QuarantineKind::kMoved;
    // A quarantine that several databases share holds the moves of each:
    // a RESTORE of one leaves the others' for theirs.
    if (section_lists_.count(list_key(entry.list)) == 0) {
      log_message(kToScreen, kError, "'%s' is not in a section of database '%s'; not restored",
                  shown_original.c_str(), database_name_.c_str());
      if (moved) ++counts_.refused;
      return true;
    }
    bool file_back = false;
    if (moved) {
      // A PURGE stopped while it copied the file across file systems left
      // the part it copied.
      if (!dry_run_) (void)env_.remove_file(partial_copy_path(entry.moved_to));
      platform::FileKind kind = env_.file_kind(entry.moved_to);
      bool in_quarantine = kind != platform::FileKind::kMissing;
      // Only a file, or a link that stood for one, went into the quarantine.
      if (in_quarantine && kind != platform::FileKind::kRegular &&
          kind != platform::FileKind::kLink) {
        log_message(kToScreen, kError, "'%s' is not a regular file; not restored",
                    platform::shown_path(env_, entry.moved_to).c_str());
        ++counts_.failed;
        return true;
      }
      bool at_home = env_.file_kind(entry.original) != platform::FileKind::kMissing;
      if (in_quarantine && at_home && holds_the_same(env_, entry.moved_to, entry.original)) {
        // A move across file systems stopped before it removed its source:
        // the file is whole at home, and its copy in the quarantine goes.
        if (!dry_run_ && !env_.remove_file(entry.moved_to)) {
          log_message(kToScreen, kError, "Could not delete file '%s'",
                      platform::shown_path(env_, entry.moved_to).c_str());
          ++counts_.failed;
          return true;
        }
        in_quarantine = false;
      }
      // The file is home and not in the quarantine: the move never happened
      // (it failed, or its run was killed first), or a RESTORE killed before
      // its list was in place moved it back; its lines may still be out.
      file_back = !in_quarantine && at_home;
      if (!in_quarantine && !at_home) {
        log_message(kToScreen, kError, "'%s' is not in the quarantine any more; not restored",
                    platform::shown_path(env_, entry.moved_to).c_str());
        ++counts_.failed;
        return true;
      }
      if (in_quarantine && at_home) {
        log_message(kToScreen, kError, "'%s' exists; not restored", entry.original.c_str());
        ++counts_.refused;
        return true;
      }
    }

    ListEdit edit(env_, entry.list, name, EditPurpose::kRestore, &backups_);
    bool listed = entry.removed.empty() || edit.read();
    // A dry run writes no list, so each entry goes on from the list as the
    // entries before it would have left it: lines put back by a later
    // removal's entry are the places of an earlier one's.
    const std::string key = list_key(entry.list);
    auto dry_run_list = dry_run_lists_.find(key);
    if (listed && !entry.removed.empty() && dry_run_list != dry_run_lists_.end()) {
      edit.continue_from(dry_run_list->second);
    }
    // Lines that stand in the list already (a PURGE killed before its list
    // was in place, or a RESTORE killed before its log line) are not put
    // back twice.
    bool lines_out = listed && !entry.removed.empty() &&
                     !edit.lists(entry_name(entry.removed.front().line.text));
    if (file_back && listed && !lines_out) return true;
    if (file_back && listed && !is_the_file_moved(entry)) {
      log_message(kToScreen, kError, "'%s' is not in the quarantine any more; not restored",
                  platform::shown_path(env_, entry.moved_to).c_str());
      ++counts_.failed;
      return true;
    }
    if (lines_out && !edit.put_back(entry.removed)) {
      log_message(kToScreen, kError, "'%s' put back at the end of '%s': its place is gone",
                  name.c_str(), platform::shown_path(env_, entry.list).c_str());
    }
    if (!listed || !edit.prepare(dry_run_)) {
      if (moved) ++counts_.failed;
      return true;
    }
    if (dry_run_) {
      if (!entry.removed.empty()) dry_run_lists_[key] = edit.lines();
      if (moved) {
        log_message(kToScreen, kProgress, "Would restore '%s' to '%s'",
                    platform::shown_path(env_, entry.moved_to).c_str(), shown_original.c_str());
        ++counts_.restored;
        counts_.bytes += entry.size;
      }
      return true;
    }
    if (moved && !file_back) {
      int error = 0;
      if (!move_file(env_, entry.moved_to, entry.original, &error)) {
        log_message(kToScreen, kError, "Could not move file '%s' to '%s'",
                    platform::shown_path(env_, entry.moved_to).c_str(), shown_original.c_str());
        log_os_error(error);
        ++counts_.failed;
        return true;
      }
      log_message(kToScreen, kProgress, "Restored file %s from '%s'",
                  platform::shown_path(env_, entry.original).c_str(),
                  platform::shown_path(env_, entry.moved_to).c_str());
    }
    if (!edit.commit()) {
      if (moved) ++counts_.failed;
      return true;
    }
    QuarantineEntry done;
    done.kind = QuarantineKind::kRestored;
    done.original = entry.original;
    done.moved_to = entry.moved_to;
    done.size = entry.size;
    done.list = entry.list;
    if (!log_.write(done)) return false;
    ++counts_.lines_back;
    if (moved) {
      ++counts_.restored;
      counts_.bytes += entry.size;
    }
    return true;
  }

  // Whether the file at the entry's original path is the one the log says
  // was moved: of the size logged.
  bool is_the_file_moved(const QuarantineEntry& entry) {
    platform::FileInfo info;
    int error = 0;
    bool opened = false;
    return env_.query_file_info(entry.original, &info, &error, &opened) && info.size == entry.size;
  }

  // A list as the file system knows it, or as written where its directory
  // is gone.
  std::string list_key(const std::string& list) { return own_or_written_path(env_, list); }

  platform::Env& env_;
  const bool dry_run_;
  const std::string database_name_;
  std::set<std::string> section_lists_;
  // By list, the lines a dry run's entries would have left.
  std::map<std::string, std::vector<ListLine>> dry_run_lists_;
  QuarantineLog log_;
  RunBackups backups_;
  RestoreCounts& counts_;
};

}  // namespace

bool restore_quarantine(const Settings& settings, Database& database, RestoreCounts* counts) {
  *counts = RestoreCounts{};
  std::string log_path = !settings.InputFile.empty()
                             ? platform::to_native(settings.InputFile)
                             : QuarantineLog::path_in(settings.QuarantineDirectory);
  // What a killed PURGE or RESTORE prepared of a list and left behind is
  // no file of its section.
  if (settings.DryRun == 0) {
    for (const DirectoryRecord& directory : database.directory_list()) {
      ListEdit::remove_leftovers(database.env(), directory.filesbbs_path_text());
    }
  }
  Restore restore(settings, database, counts);
  return restore.run(log_path, !settings.InputFile.empty());
}

}  // namespace dupsift
