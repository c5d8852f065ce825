// The FILES.BBS rewrite.
//
// A FILES.BBS is never changed in place, and at no moment is it missing or
// half written. The list is read once to find the archive's entries; a list
// without one is left alone. Otherwise the new list is written beside it
// (its name with ".new" appended, a file of that name left by a run that was
// killed removed first), copied piece by piece from the current list with
// the archive's entry lines left out or replaced, and forced to disk. The
// current list must be replaceable by a rename (not immutable or
// append-only, not on a read-only mount), and gets its backup name as a
// second name (a hard link, or a copy where the file system cannot link),
// replacing the previous backup. That is the prepared rewrite; only the
// commit renames the new list over FILES.BBS, which replaces it in one step.
// A failure before the rename leaves FILES.BBS as it was and removes the new
// file.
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

}  // namespace

ListRewrite::ListRewrite(platform::Env& env, const DirectoryRecord& directory,
                         const ArchiveRecord& archive, const std::string* description)
    : env_(env),
      name_(to_upper(archive.name_text())),
      description_(description),
      configured_path_(directory.filesbbs_path_text()) {
  // A list that is a symbolic link is rewritten where it lies, the link left
  // in place; its backup and new file lie beside it there.
  list_path_ = configured_path_;
  if (env.is_symbolic_link(configured_path_)) {
    std::string target = env.canonical_path(configured_path_);
    if (!target.empty()) list_path_ = target;
  }
  backup_path_ = files_bbs_backup_path(list_path_);
  new_path_ = files_bbs_new_path(list_path_);
}

ListRewrite::~ListRewrite() { discard(); }

void ListRewrite::discard() {
  if (prepared_) (void)env_.remove_file(new_path_);
  prepared_ = false;
}

void ListRewrite::report(const char* removing_format, const char* changing_format,
                         const std::string& path) {
  log_message(kToScreen, kError, description_ == nullptr ? removing_format : changing_format,
              platform::shown_path(env_, path).c_str(), name_.c_str());
}

bool ListRewrite::prepare(bool dry_run) {
  discard();
  matched_ = false;
  removed_.clear();
  std::unique_ptr<platform::File> list = env_.open_file(list_path_, platform::OpenMode::kRead);
  if (!list) {
    report("Could not open FILES.BBS file '%s'.  Description for '%s' not deleted.",
           "Could not open FILES.BBS file '%s'.  Description for '%s' not changed.",
           configured_path_);
    return false;
  }
  // Read through as the rewrite would, so that the same lines are found.
  if (!copy_list(*list, nullptr, name_, description_, &matched_, &removed_)) return false;
  if (!matched_) return true;
  int error = 0;
  if (!env_.can_replace(list_path_, &error)) {
    report("Could not create FILES.BBS file '%s'.  Description for '%s' not deleted.",
           "Could not create FILES.BBS file '%s'.  Description for '%s' not changed.",
           configured_path_);
    log_os_error(error);
    return false;
  }
  if (dry_run) return true;

  if (!list->seek(0)) {
    report("Could not open FILES.BBS file '%s'.  Description for '%s' not deleted.",
           "Could not open FILES.BBS file '%s'.  Description for '%s' not changed.",
           configured_path_);
    return false;
  }
  // A new list left by a run that was killed goes first; a link of that
  // name is not written through.
  (void)env_.remove_file(new_path_);
  std::unique_ptr<platform::File> copy = env_.open_file(new_path_, platform::OpenMode::kWrite);
  prepared_ = copy != nullptr;
  // The new list belongs to whoever owned the old one, with its permissions,
  // so that the BBS software can still write it; given before the bytes, so
  // that the one sync of the new list makes both last.
  if (copy && !env_.copy_owner_and_mode(list_path_, new_path_)) {
    copy.reset();
    discard();
    log_message(kToScreen, kError,
                description_ == nullptr
                    ? "Could not give '%s' the owner and mode of '%s'.  Description for '%s' not "
                      "deleted."
                    : "Could not give '%s' the owner and mode of '%s'.  Description for '%s' not "
                      "changed.",
                platform::shown_path(env_, new_path_).c_str(),
                platform::shown_path(env_, configured_path_).c_str(), name_.c_str());
    return false;
  }
  bool matched = false;
  std::string removed;
  bool written = copy && copy_list(*list, copy.get(), name_, description_, &matched, &removed);
  copy.reset();
  list.reset();
  if (!written) {
    discard();
    report("Could not create FILES.BBS file '%s'.  Description for '%s' not deleted.",
           "Could not create FILES.BBS file '%s'.  Description for '%s' not changed.",
           configured_path_);
    return false;
  }
  if (!make_backup(env_, list_path_, backup_path_)) {
    discard();
    report("Could not create backup copy of '%s'.  Description for '%s' not deleted.",
           "Could not create backup copy of '%s'.  Description for '%s' not changed.",
           configured_path_);
    return false;
  }
  return true;
}

bool ListRewrite::commit() {
  if (!prepared_) return true;
  if (!env_.rename_file(new_path_, list_path_)) {
    discard();
    report("Could not create FILES.BBS file '%s'.  Description for '%s' not deleted.",
           "Could not create FILES.BBS file '%s'.  Description for '%s' not changed.",
           configured_path_);
    return false;
  }
  prepared_ = false;
  return true;
}

std::string files_bbs_backup_path(const std::string& filesbbs_path) {
  size_t name_start = filesbbs_path.find_last_of("/\\");
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = filesbbs_path.find('.', name_start);
  return filesbbs_path.substr(0, dot) + ".bak";
}

std::string files_bbs_new_path(const std::string& filesbbs_path) { return filesbbs_path + ".new"; }

bool remove_files_bbs_entry(platform::Env& env, const DirectoryRecord& directory,
                            const ArchiveRecord& archive) {
  ListRewrite rewrite(env, directory, archive, nullptr);
  return rewrite.prepare() && rewrite.commit();
}

void report_missing_entry(platform::Env& env, const DirectoryRecord& directory,
                          const ArchiveRecord& archive) {
  log_message(kToScreen, kError, "Could not find entry for '%s' in FILES.BBS file '%s'",
              to_upper(archive.name_text()).c_str(),
              platform::shown_path(env, directory.filesbbs_path_text()).c_str());
}

bool rewrite_files_bbs_description(platform::Env& env, const DirectoryRecord& directory,
                                   const ArchiveRecord& archive, const std::string& description) {
  ListRewrite rewrite(env, directory, archive, &description);
  if (!rewrite.prepare()) return false;
  if (!rewrite.matched()) {
    report_missing_entry(env, directory, archive);
    return false;
  }
  return rewrite.commit();
}

}  // namespace dupsift
