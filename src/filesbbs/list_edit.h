// The edits of a FILES.BBS list that PURGE and RESTORE make: an archive's
// entry removed with its description lines, an entry's text replaced, lines
// removed earlier put back where they stood, an entry appended.
//
// An entry's lines are its entry line and the description lines right after
// it: lines that start with a blank or a tab and hold more than blanks, and
// lines that start with "|" or "+". Every other byte of the list stays as it
// was (line ends included), and so do the owner, group and mode of the list
// replaced; a list that is a symbolic link is edited at its target.
//
// An edit is made in two steps, so that a mark can have its new list ready
// before it removes anything: prepare() writes the new list beside the old
// one and forced to disk, proves that the old one can be replaced and makes
// its backup beside the previous one; commit() then puts the backup and the
// new list in their places, each in one rename. Until then the list is as it
// was, and an edit dropped before its commit removes what it prepared. An
// edit that changes no byte writes nothing.
#ifndef DUPSIFT_FILESBBS_LIST_EDIT_H_
#define DUPSIFT_FILESBBS_LIST_EDIT_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// One line of a list: its text and its own line end ("\n", "\r\n" or "" for
// a last line without one).
struct ListLine {
  std::string text;
  std::string end;
  friend bool operator==(const ListLine&, const ListLine&) = default;
};

// A line an edit removed, and where it stood.
struct RemovedLine {
  long number = 0;    // its line number in the list as it stood, from 1
  std::string above;  // the text of the line just above it (none for line 1)
  ListLine line;
  friend bool operator==(const RemovedLine&, const RemovedLine&) = default;
};

// The lists a run has backed up: its first edit of a list keeps the list as
// it was before the run, and later edits of the same run keep that backup.
using RunBackups = std::set<std::string>;

// What an edit does, for the texts of its messages.
enum class EditPurpose { kDelete, kChange, kRestore };

class ListEdit {
 public:
  // An edit of the list at `filesbbs_path` on behalf of the archive `name`
  // (messages name it). `backups` (null: every commit makes a backup) must
  // outlive the edit.
  ListEdit(platform::Env& env, const std::string& filesbbs_path, std::string name,
           EditPurpose purpose, RunBackups* backups);
  ~ListEdit();
  ListEdit(const ListEdit&) = delete;
  ListEdit& operator=(const ListEdit&) = delete;

  // Reads the list. False after "Could not open FILES.BBS file ..." when it
  // cannot be read.
  [[nodiscard]] bool read();
  const std::vector<ListLine>& lines() const { return lines_; }
  // Goes on from `lines` instead of the lines read: the list as the edits
  // of a dry run before this one would have left it, which it never wrote.
  void continue_from(std::vector<ListLine> lines) { lines_ = std::move(lines); }

  // Removes every entry of `name` (upper case) with its description lines;
  // false when the list holds none. removed() then holds what went.
  bool remove_entries(const std::string& name);
  const std::vector<RemovedLine>& removed() const { return removed_; }

  // Replaces the text after the name on the first line of every entry of
  // `name`, the name as the list writes it and the line end kept, the new
  // text starting where the old one did (for an entry without text, where
  // the nearest entry above starts its text, or one blank after the name).
  // False when the list holds no entry of the name. before() and after()
  // hold the first line so replaced, as it was and as it is.
  bool replace_text(const std::string& name, const std::string& text);
  const std::string& before() const { return before_; }
  const std::string& after() const { return after_; }

  // Puts back lines that an edit removed (one edit's removed()) where they
  // stood: at their line number where the line above it is still the one
  // that stood there, else right below that line where it stands once,
  // else at the end; never between an entry and its description lines.
  // False when some went to the end.
  bool put_back(const std::vector<RemovedLine>& removed);

  // Whether the list holds an entry of `name` (upper case).
  bool lists(const std::string& name) const;

  // Appends the line `text` with the list's line end.
  void append_line(const std::string& text);

  // Whether the edits changed a byte of the list.
  bool changed() const { return lines_ != original_; }

  // Writes the new list beside the old one, when the edits changed it. A
  // dry run checks the list and its directory and writes nothing. False
  // after a message when it cannot be prepared; nothing is then left of it.
  [[nodiscard]] bool prepare(bool dry_run = false);
  // Puts the prepared list in place of the old one; true at once when there
  // was nothing to prepare. False after a message; the old list stays.
  [[nodiscard]] bool commit();

  // Removes what an edit of the list at `filesbbs_path` prepared and a run
  // that was killed left behind.
  static void remove_leftovers(platform::Env& env, const std::string& filesbbs_path);

 private:
  enum class Fault { kOpen, kCreate, kBackup };
  const char* message(Fault fault) const;
  void report(Fault fault);
  void report_owner();
  void discard();
  bool backed_up() const;
  // The first line end the list holds, or "" when it holds none.
  std::string line_end_style() const;

  platform::Env& env_;
  const std::string name_;
  const EditPurpose purpose_;
  RunBackups* backups_;
  std::string configured_path_, list_path_, backup_path_, new_backup_path_, new_path_;
  std::vector<ListLine> original_, lines_;
  std::vector<RemovedLine> removed_;
  std::string before_, after_;
  bool prepared_ = false;
};

// The name a FILES.BBS is backed up under: its file name cut before the
// first "." followed by ".bak" (FILES.BBS gives FILES.bak).
std::string files_bbs_backup_path(const std::string& filesbbs_path);

// The name the new list is written under before it replaces FILES.BBS.
std::string files_bbs_new_path(const std::string& filesbbs_path);

// Whether `line`, right after an entry line or one of its description
// lines, belongs to that entry.
bool continues_entry(std::string_view line);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_LIST_EDIT_H_
