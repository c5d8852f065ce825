// A scratch tree for end-to-end PURGE runs on real ZIP archives (made with
// Debian's zip, listed with its unzip): sections, a database built by the
// real binary, a report written by its ANALYZE, and what the tree, the
// database and the quarantine log hold before and after a run, so that a
// test can prove that nothing changed but what was marked.
#ifndef DUPSIFT_TESTS_SUPPORT_PURGE_TREE_H_
#define DUPSIFT_TESTS_SUPPORT_PURGE_TREE_H_

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/database_files.h"
#include "support/e2e.h"
#include "support/temp_dir.h"

namespace dupsift::testing {

struct ZipMember {
  std::string name;
  std::string content;
};

// Makes the ZIP archive `relative` (below `dir`) of the members, each dated
// 1994-01-02 13:45 UTC, with Debian's zip and dates it with `stamp` (touch
// -t, UTC). `level` is zip's compression level (0 stores, so that the
// archive's size follows its members' sizes). Members are staged in
// staging/ below `dir`, which is removed again.
void make_zip(const TempDir& dir, const std::string& relative,
              const std::vector<ZipMember>& members, const std::string& stamp = "199501011200",
              int level = 6);

// What one entry of a tree is: its kind ('f' regular file, 'l' symbolic
// link, 'p' FIFO, 'd' directory, 'c' or 'b' a device, 'o' anything else),
// its permission bits, its last write time (not kept for directories, whose
// time changes with their entries) and its bytes (a link's target).
struct FileState {
  char kind = 'o';
  unsigned mode = 0;
  long long mtime_ns = 0;
  std::string bytes;
  friend bool operator==(const FileState&, const FileState&) = default;
};
// Every entry below a root, by its path relative to the root.
using TreeState = std::map<std::string, FileState>;

// The state of every entry below `root`, but those whose relative path
// starts with one of `skipped` (a directory's path and "/", or a file's).
TreeState tree_state(const std::string& root, const std::vector<std::string>& skipped = {});
// What differs between two states, one line per entry; "" when none.
std::string tree_differences(const TreeState& before, const TreeState& after);

// The lines of a text, without their line ends.
std::vector<std::string> text_lines(const std::string& text);
// The name on a DUPCONTENTS or DUPARCHIVENAMES archive line, or "".
std::string archive_line_name(const std::string& line);
// The line number (from 1) of the `nth` archive line (from 1) that names
// `name`; 0 when there is none.
int line_naming(const std::string& report, const std::string& name, int nth = 1);
// The report with `mark` written over the first column of line `number`.
std::string with_mark(const std::string& report, int number, char mark = '-');
// The report with line `number` replaced by `line`.
std::string with_line(const std::string& report, int number, const std::string& line);
// Line `number` of the report.
std::string line_at(const std::string& report, int number);

// One line of a quarantine log: its time, its kind ("moved", "gone",
// "restored"), the file's path in its section, where it went ("" for
// gone), its size, the list its lines left, and for each line removed its
// number in the list, the line above it and the line itself (with its line
// end); fields are tab-separated, and \t, \r, \n and \\ stand for a tab, a
// carriage return, a line feed and a backslash of a field.
struct LogEntry {
  std::string kind, original, moved_to, size, list;
  std::vector<std::string> lines;  // the lines removed, without line ends
};
std::vector<LogEntry> log_entries(const std::string& log);

class PurgeTree {
 public:
  PurgeTree();
  // Why the tree cannot be used here ("" when it can): zip or unzip is not
  // installed.
  static std::string unusable();

  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return root() + "/" + relative; }
  TempDir& dir() { return dir_; }

  // Makes the ZIP archive `relative` of the members in the tree (see
  // make_zip).
  void zip(const std::string& relative, const std::vector<ZipMember>& members,
           const std::string& stamp = "199501011200", int level = 6);
  void write(const std::string& relative, const std::string& content) const {
    dir_.write_file(relative, content);
  }
  std::string read(const std::string& relative) const { return dir_.read_file(relative); }
  // Runs a shell command in the root; its exit code.
  int shell(const std::string& command) const;

  // Dupsift.cfg with database MAIN and these FileSection_FILESBBS paths
  // (relative to the root), the ZIP archiver on unzip, then `extra`.
  void write_config(const std::vector<std::string>& lists, const std::string& extra = "");
  // The configuration as above with a QuarantineDirectory quarantine/.
  void write_quarantine_config(const std::vector<std::string>& lists,
                               const std::string& extra = "");
  std::string quarantine() const { return path("quarantine"); }
  // Where a file of the tree lands in the quarantine.
  std::string quarantined(const std::string& relative) const {
    return quarantine() + path(relative);
  }

  // Runs dupsift in the root, started through `wrapper` (see
  // run_wrapped_dupsift); TZ is UTC.
  RunResult run(const std::vector<std::string>& args, const std::string& wrapper = "") const;
  // BUILD DATABASE MAIN; false (with a test failure) when it fails.
  bool build() const;
  // ANALYZE DUPCONTENTS with addresses and `more` into a new report.txt;
  // the report.
  std::string analyze(const std::vector<std::string>& more = {}) const;
  // PURGE DATABASE MAIN /Input=report.txt with `more`.
  RunResult purge(const std::vector<std::string>& more = {}, const std::string& wrapper = "") const;

  // The state of the tree without the database, the work directory and the
  // quarantine log.
  TreeState state() const { return tree_state(root(), {"db/", "work/", "quarantine/purged.log"}); }
  DatabaseFiles database() const { return read_database(path("db"), "main"); }
  std::string log() const { return read("quarantine/purged.log"); }

  // Lets every user enter and change the tree, for runs without root's
  // privileges.
  void open_to_everyone() const;

  // Runs `undo` (a shell command) when the tree goes, before it is
  // removed: a mount to take away, an attribute to clear.
  void on_removal(const std::string& undo) { undo_.push_back(undo); }
  // Undoes what on_removal names and empties the tree, for the next case.
  void clear();
  // Keeps a copy of the whole tree (dates and modes too), for restore().
  void save();
  // Undoes what on_removal names and puts the tree back as save() found it:
  // the database names its files by their paths, so a case starts again in
  // the same place without a BUILD.
  void restore();
  ~PurgeTree();

 private:
  TempDir dir_;
  std::unique_ptr<TempDir> saved_;
  std::vector<std::string> undo_;
};

// Expects the records to be those of `before`, but that the records named
// in `deleted` (by their section's directory relative to `root`, a slash
// and their name: "area1/PKG.ZIP") have their deleted bit set.
void expect_records(const DatabaseFiles& before, const DatabaseFiles& after,
                    const std::set<std::string>& deleted, const std::string& root);

// What a PURGE run may find and leave: the tree, the records, the report
// and the quarantine log.
struct PurgeSnapshot {
  TreeState tree;  // without the database, the work directory and the log
  DatabaseFiles database;
  std::string report;
  std::string log;
};
PurgeSnapshot snapshot(const PurgeTree& tree);

// What a run is to change, and nothing else.
struct PurgeChanges {
  // Files of the tree that go: deleted, or moved to the quarantine (the
  // same entry, bytes, mode and date, with a number after its name when
  // the name is taken there).
  std::set<std::string> gone;
  // Lists rewritten, with their new bytes (and their mode kept); each may
  // leave its backup (FILES.bak beside FILES.BBS) holding its bytes before.
  std::map<std::string, std::string> lists;
  // Records whose deleted bit is set, as "area1/PKG.ZIP" (see
  // expect_records).
  std::set<std::string> deleted_records;
  // Files already gone whose entries go, logged in the quarantine log.
  std::set<std::string> logged;
  // Report lines whose mark becomes "*".
  std::set<int> starred_lines;
};

// Expects the tree, the records and the report of `after` to be those of
// `before` with the changes and nothing else; with `quarantine`, every
// file gone is in the quarantine and logged (its path, where it went, its
// size in bytes) in lines added to the log.
void expect_only(const PurgeTree& tree, const PurgeSnapshot& before, const PurgeSnapshot& after,
                 const PurgeChanges& changes, bool quarantine);

// The whole line `line` is one of the output's lines.
bool has_line(const std::string& output, const std::string& line);

// PURGE's closing line.
std::string purge_summary(int read, int done, int gone, int refused, int failed, long long bytes);
std::string purge_summary_moved(int read, int done, int gone, int refused, int failed,
                                const std::string& quarantine, long long bytes);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_PURGE_TREE_H_
