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

// Copies `list` into `copy` with the archive's entry lines left out (no
// description) or replaced; false when the copy cannot be written.
bool copy_list(platform::File& list, platform::File& copy, const std::string& name,
               const std::string* description, bool* matched) {
  std::string piece;
  std::string line_end;
  bool at_line_start = true;
  bool entry_of_archive = false;
  while (list.read_line(&piece, kCopyPiece, &line_end)) {
    if (at_line_start) {
      entry_of_archive = is_entry_line(piece) && entry_name(piece) == name;
      if (entry_of_archive) {
        *matched = true;
        if (description != nullptr &&
            !copy.write(str_printf("%-12.12s %s", name.c_str(), description->c_str()))) {
          return false;
        }
      }
    }
    if (!entry_of_archive && !copy.write(piece)) return false;
    // A removed line goes with its line end; a replaced one keeps it.
    if ((!entry_of_archive || description != nullptr) && !copy.write(line_end)) return false;
    at_line_start = !line_end.empty();
  }
  return copy.sync();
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
                       bool* matched) {
  bool removing = description == nullptr;
  std::string name = to_upper(archive.name_text());
  std::string list_path = directory.filesbbs_path_text();
  std::string backup_path = files_bbs_backup_path(list_path);
  std::string new_path = files_bbs_new_path(list_path);
  *matched = false;

  std::unique_ptr<platform::File> list = env.open_file(list_path, platform::OpenMode::kRead);
  if (!list) {
    log_message(kToScreen, kError,
                removing ? "Could not open FILES.BBS file '%s'.  Description for '%s' not deleted."
                         : "Could not open FILES.BBS file '%s'.  Description for '%s' not changed.",
                list_path.c_str(), name.c_str());
    return false;
  }
  std::unique_ptr<platform::File> copy = env.open_file(new_path, platform::OpenMode::kWrite);
  bool written = copy && copy_list(*list, *copy, name, description, matched);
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
                list_path.c_str(), name.c_str());
    return false;
  }
  if (!written || !env.rename_file(new_path, list_path)) {
    if (created) (void)env.remove_file(new_path);
    log_message(kToScreen, kError,
                removing
                    ? "Could not create FILES.BBS file '%s'.  Description for '%s' not deleted."
                    : "Could not create FILES.BBS file '%s'.  Description for '%s' not changed.",
                list_path.c_str(), name.c_str());
    return false;
  }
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
                            const ArchiveRecord& archive) {
  bool matched = false;
  return rewrite_files_bbs(env, directory, archive, nullptr, &matched);
}

bool rewrite_files_bbs_description(platform::Env& env, const DirectoryRecord& directory,
                                   const ArchiveRecord& archive, const std::string& description) {
  bool matched = false;
  if (!rewrite_files_bbs(env, directory, archive, &description, &matched)) return false;
  if (!matched) {
    log_message(kToScreen, kError, "Could not find entry for '%s' in FILES.BBS file '%s'",
                to_upper(archive.name_text()).c_str(), directory.filesbbs_path_text().c_str());
    return false;
  }
  return true;
}

}  // namespace dupsift
