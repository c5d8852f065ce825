// The FILES.BBS rewrite.
//
// A FILES.BBS is never changed in place, and at no moment is it missing or
// half written. The new list is written beside it (its name with ".new"
// appended), copied piece by piece from the current list with the archive's
// entry lines left out or replaced, and forced to disk. Then the current list
// gets its backup name as a second name (a hard link, or a copy where the
// file system cannot link), replacing the previous backup. Only then is the
// new list renamed over FILES.BBS, which replaces it in one step. A failure
// before the rename leaves FILES.BBS as it was and removes the new file.
//
// Every line that is kept is copied with its own bytes and its own line end,
// so a list with CR LF line ends keeps them; a replaced line ends with the
// line end of the line it replaces. A line longer than one piece is judged
// by its first piece only: its later pieces go where the first one went.
#include "filesbbs/rewrite.h"

#include <memory>

#include "filesbbs/files_bbs.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// FILES.BBS is copied in pieces of at most this many characters.
constexpr size_t kCopyPiece = 2046;

// True when `piece`, the first piece of the line right after an entry line
// or after one of its description lines, belongs to that entry: indented
// text (blanks or tabs, then something else) or a line that starts with "|"
// or "+", the forms real lists continue a description with. An empty line, a
// line of blanks only, an entry line or any other line ends the entry.
bool continues_entry(std::string_view piece) {
  if (piece.empty()) return false;
  if (piece[0] == '|' || piece[0] == '+') return true;
  if (piece[0] != ' ' && piece[0] != '\t') return false;
  return piece.find_first_not_of(" \t") != std::string_view::npos;
}

// Copies `list` into `copy` (null: only reads, as a dry run does) with the
// archive's entry lines and their description lines left out (no
// description) or replaced by one line; the removed lines, line ends
// included, are appended to *removed. False when the copy cannot be written.
bool copy_list(platform::File& list, platform::File* copy, const std::string& name,
               const std::string* description, bool* matched, std::string* removed) {
  auto write = [copy](std::string_view text) { return copy == nullptr || copy->write(text); };
  enum class Fate { kKeep, kDrop, kReplace };
  std::string piece;
  std::string line_end;
  bool at_line_start = true;
  bool in_entry = false;  // reading the lines of an entry of the archive
  Fate fate = Fate::kKeep;
  while (list.read_line(&piece, kCopyPiece, &line_end)) {
    if (at_line_start) {
      if (in_entry && continues_entry(piece)) {
        fate = Fate::kDrop;
      } else {
        in_entry = is_entry_line(piece) && entry_name(piece) == name;
        fate = !in_entry ? Fate::kKeep : description == nullptr ? Fate::kDrop : Fate::kReplace;
        if (in_entry) *matched = true;
        if (fate == Fate::kReplace &&
            !write(str_printf("%-12.12s %s", name.c_str(), description->c_str()))) {
          return false;
        }
      }
    }
    if (fate != Fate::kKeep && removed != nullptr) *removed += piece + line_end;
    // A removed line goes with its line end; a replaced one keeps it.
    if (fate == Fate::kKeep && !write(piece)) return false;
    if (fate != Fate::kDrop && !write(line_end)) return false;
    at_line_start = !line_end.empty();
  }
  return copy == nullptr || copy->sync();
}

// Copies the file's bytes to `to`; a partial copy is removed again.
bool copy_file(platform::Env& env, const std::string& from, const std::string& to) {
  std::unique_ptr<platform::File> source = env.open_file(from, platform::OpenMode::kRead);
  if (!source) return false;
  std::unique_ptr<platform::File> target = env.open_file(to, platform::OpenMode::kWrite);
  if (!target) return false;
  char buffer[65536];
  bool copied = true;
  while (size_t got = source->read(buffer, sizeof buffer)) {
    if (!target->write(buffer, got)) {
      copied = false;
      break;
    }
  }
  copied = copied && source->last_error() == 0 && target->sync();
  target.reset();
  if (!copied) (void)env.remove_file(to);
  return copied;
}

// Gives the current list its backup name, replacing the previous backup.
bool make_backup(platform::Env& env, const std::string& list_path, const std::string& backup_path) {
  // A list that already has its own backup name (FILES.BAK) would be removed
  // as the old backup.
  if (env.resolve(list_path) == env.resolve(backup_path)) return false;
  // An old backup that cannot be removed makes both ways below fail.
  (void)env.remove_file(backup_path);
  return env.link_file(list_path, backup_path) || copy_file(env, list_path, backup_path);
}

// The common rewrite; `description` is null when the entry lines go.
bool rewrite_files_bbs(platform::Env& env, const DirectoryRecord& directory,
                       const ArchiveRecord& archive, const std::string* description,
                       const RewriteOptions& options, bool* matched) {
  bool removing = description == nullptr;
  std::string name = to_upper(archive.name_text());
  std::string configured_path = directory.filesbbs_path_text();
  // A list that is a symbolic link is rewritten where it lies, the link left
  // in place; its backup and new file lie beside it there.
  std::string list_path = configured_path;
  if (env.is_symbolic_link(configured_path)) {
    std::string target = env.canonical_path(configured_path);
    if (!target.empty()) list_path = target;
  }
  std::string backup_path = files_bbs_backup_path(list_path);
  std::string new_path = files_bbs_new_path(list_path);
  *matched = false;

  std::unique_ptr<platform::File> list = env.open_file(list_path, platform::OpenMode::kRead);
  if (!list) {
    log_message(kToScreen, kError,
                removing ? "Could not open FILES.BBS file '%s'.  Description for '%s' not deleted."
                         : "Could not open FILES.BBS file '%s'.  Description for '%s' not changed.",
                platform::shown_path(env, configured_path).c_str(), name.c_str());
    return false;
  }
  if (options.dry_run) {
    // Read through as the rewrite would, so that the same lines are found.
    return copy_list(*list, nullptr, name, description, matched, options.removed);
  }
  std::unique_ptr<platform::File> copy = env.open_file(new_path, platform::OpenMode::kWrite);
  // The new list belongs to whoever owned the old one, with its permissions,
  // so that the BBS software can still write it; given before the bytes, so
  // that the one sync of the new list makes both last.
  if (copy && !env.copy_owner_and_mode(list_path, new_path)) {
    copy.reset();
    list.reset();
    (void)env.remove_file(new_path);
    log_message(kToScreen, kError,
                removing ? "Could not give '%s' the owner and mode of '%s'.  Description for '%s' "
                           "not deleted."
                         : "Could not give '%s' the owner and mode of '%s'.  Description for '%s' "
                           "not changed.",
                platform::shown_path(env, new_path).c_str(),
                platform::shown_path(env, configured_path).c_str(), name.c_str());
    return false;
  }
  std::string removed;
  bool written = copy && copy_list(*list, copy.get(), name, description, matched, &removed);
  bool created = copy != nullptr;
  copy.reset();
  list.reset();
  // FILES.BBS is replaced only once the new list is complete and the old one
  // has its backup name.
  if (written && !make_backup(env, list_path, backup_path)) {
    (void)env.remove_file(new_path);
    log_message(kToScreen, kError,
                removing
                    ? "Could not create backup copy of '%s'.  Description for '%s' not deleted."
                    : "Could not create backup copy of '%s'.  Description for '%s' not changed.",
                platform::shown_path(env, configured_path).c_str(), name.c_str());
    return false;
  }
  if (!written || !env.rename_file(new_path, list_path)) {
    if (created) (void)env.remove_file(new_path);
    log_message(kToScreen, kError,
                removing
                    ? "Could not create FILES.BBS file '%s'.  Description for '%s' not deleted."
                    : "Could not create FILES.BBS file '%s'.  Description for '%s' not changed.",
                platform::shown_path(env, configured_path).c_str(), name.c_str());
    return false;
  }
  if (options.removed != nullptr) *options.removed += removed;
  return true;
}

}  // namespace

std::string files_bbs_backup_path(const std::string& filesbbs_path) {
  size_t name_start = filesbbs_path.find_last_of("/\\");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = filesbbs_path.find('.', name_start);
  return filesbbs_path.substr(0, dot) + ".bak";
}

std::string files_bbs_new_path(const std::string& filesbbs_path) { return filesbbs_path + ".new"; }

bool remove_files_bbs_entry(platform::Env& env, const DirectoryRecord& directory,
                            const ArchiveRecord& archive, const RewriteOptions& options) {
  bool matched = false;
  return rewrite_files_bbs(env, directory, archive, nullptr, options, &matched);
}

bool rewrite_files_bbs_description(platform::Env& env, const DirectoryRecord& directory,
                                   const ArchiveRecord& archive, const std::string& description,
                                   const RewriteOptions& options) {
  bool matched = false;
  if (!rewrite_files_bbs(env, directory, archive, &description, options, &matched)) return false;
  if (!matched) {
    log_message(kToScreen, kError, "Could not find entry for '%s' in FILES.BBS file '%s'",
                to_upper(archive.name_text()).c_str(),
                platform::shown_path(env, directory.filesbbs_path_text()).c_str());
    return false;
  }
  return true;
}

}  // namespace dupsift
