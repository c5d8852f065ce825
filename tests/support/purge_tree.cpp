/*
 * Sets up small trees of archives, lists and a database, runs the program on them and checks what
 * a purge changed. The pieces fit together in this order: write archives and configuration, build,
 * analyze into report.txt, mark report lines, and purge between two snapshots. expect_only then
 * takes the announced changes out of both snapshots and requires the rest to be equal. Report
 * lines are numbered from 1 throughout. A tree keeps undo commands and an optional saved copy, so
 * that it can be cleared or put back.
 */
#include "support/purge_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "util/text.h"

namespace dupsift::testing {

namespace fs = std::filesystem;

// Records each entry below `root` under its relative path, without following links. A walk that
// meets an error ends there and returns what it has so far.
TreeState tree_state(const std::string& root, const std::vector<std::string>& skipped) {
  TreeState state;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // Not fs::relative, which would follow a link to its target.
    const std::string relative = it->path().lexically_relative(root).string();
    bool skip = false;
    for (const std::string& s : skipped) {
      // A skipped name works as a prefix: "db/" leaves out the directory db and everything below
      // it.
      if (relative == s || (relative + "/").rfind(s, 0) == 0) skip = true;
    }
    if (skip) {
      // The prefix test would skip the contents anyway; not entering the directory saves the walk.
      if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    FileState file;
    if (::lstat(it->path().c_str(), &st) != 0) {
      // An entry whose status cannot be read is still recorded, so it does not look missing.
      file.kind = '?';
      state[relative] = file;
      continue;
    }
    file.mode = st.st_mode & 07777;
    // Whole nanoseconds, so that even a rewrite within the same second shows: 1.5 s becomes
    // 1500000000.
    file.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
      file.kind = 'f';
      file.bytes = read_whole_file(it->path().string());
      // Keeps a file that could not be read from comparing equal to an empty one.
      if (file.bytes.empty() && st.st_size != 0) file.bytes = "<unreadable>";
    } else if (S_ISLNK(st.st_mode)) {
      file.kind = 'l';
      // The link's own target text is compared, not the file it points to.
      file.bytes = fs::read_symlink(it->path(), error).string();
    } else if (S_ISFIFO(st.st_mode)) {
      // The content is not read, since opening a pipe that has no writer would block.
      file.kind = 'p';
    } else if (S_ISDIR(st.st_mode)) {
      file.kind = 'd';
      // A directory's time changes whenever an entry is added or removed in it, which the entries
      // themselves already show.
      file.mtime_ns = 0;
    } else if (S_ISCHR(st.st_mode)) {
      file.kind = 'c';
      file.bytes = std::to_string(st.st_rdev);
    } else if (S_ISBLK(st.st_mode)) {
      file.kind = 'b';
      file.bytes = std::to_string(st.st_rdev);
    }
    state[relative] = file;
  }
  return state;
}

namespace {

// Shows at most 60 bytes of content but the full size. Control characters become dots, which keeps
// the description on one line and stops a zero byte from ending the text early.
std::string describe(const FileState& f) {
  std::string bytes = f.bytes.size() > 60 ? f.bytes.substr(0, 60) + "..." : f.bytes;
  for (char& c : bytes) {
    if (c == '\n' || c == '\r' || static_cast<unsigned char>(c) < 0x20) c = '.';
  }
  return str_printf("%c %04o %lld %zu bytes \"%s\"", f.kind, f.mode, f.mtime_ns, f.bytes.size(),
                    bytes.c_str());
}

}  // namespace

// Returns one line per difference, or an empty text when the states are equal. The first loop
// finds missing and changed entries, the second those that exist only in `after`.
std::string tree_differences(const TreeState& before, const TreeState& after) {
  std::string text;
  for (const auto& [name, file] : before) {
    auto found = after.find(name);
    if (found == after.end()) {
      text += "missing: " + name + " (" + describe(file) + ")\n";
    } else if (!(found->second == file)) {
      text +=
          "changed: " + name + " from " + describe(file) + " to " + describe(found->second) + "\n";
    }
  }
  for (const auto& [name, file] : after) {
    if (before.count(name) == 0) text += "unexpected: " + name + " (" + describe(file) + ")\n";
  }
  return text;
}

// Splits at "\n" and drops one "\r" before it. Empty lines are kept, but a final line end adds
// none: "a\r\n\nb\n" gives a, an empty line and b.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Reads the archive name from either line shape of a report: 12 characters at offset 11 after
// "Source :", "Matches:" or the blank start of a further match, or 12 characters at offset 2 when
// the first separator stands at 14. Lines of other shapes, and those under 24 characters, give an
// empty name.
std::string archive_line_name(const std::string& line) {
  if (line.size() < 24) return "";
  std::string kind = line.substr(2, 8);
  std::string name;
  if (kind == "Source :" || kind == "Matches:" || kind == std::string(8, ' ')) {
    name = line.substr(11, 12);
  } else if (line.find(" | ") == 14) {
    name = line.substr(2, 12);
  } else {
    return "";
  }
  trim_trailing(&name);
  return name;
}

int line_naming(const std::string& report, const std::string& name, int nth) {
  std::vector<std::string> lines = text_lines(report);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The countdown moves only on lines with this name, so nth = 2 finds the second of them; 0 is
    // returned when there are too few.
    if (archive_line_name(lines[i]) == name && --nth == 0) return static_cast<int>(i + 1);
  }
  return 0;
}

namespace {

// The byte positions of line `number`'s start and end (its line end
// excluded).
bool line_span(const std::string& text, int number, size_t* start, size_t* end) {
  size_t at = 0;
  for (int n = 1; n < number; ++n) {
    at = text.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  // The end of the text after a last "\n" is not a line of its own.
  if (at >= text.size()) return false;
  *start = at;
  *end = text.find('\n', at);
  if (*end == std::string::npos) *end = text.size();
  // Leaving "\r" out of the span lets an edit keep the line end as it was.
  if (*end > at && text[*end - 1] == '\r') --*end;
  return true;
}

}  // namespace

// Overwrites the first character instead of inserting one, so the columns stay in place. A line
// number past the end returns the report unchanged.
std::string with_mark(const std::string& report, int number, char mark) {
  size_t start = 0, end = 0;
  std::string marked = report;
  if (!line_span(report, number, &start, &end)) return marked;
  // An empty line gets the mark as its one character.
  if (start == end) {
    marked.insert(start, 1, mark);
  } else {
    marked[start] = mark;
  }
  return marked;
}

// Replaces the text of a line and keeps its line end; the new text may be of another length.
std::string with_line(const std::string& report, int number, const std::string& line) {
  size_t start = 0, end = 0;
  if (!line_span(report, number, &start, &end)) return report;
  return report.substr(0, start) + line + report.substr(end);
}

// A line that does not exist and an empty line both give an empty text.
std::string line_at(const std::string& report, int number) {
  size_t start = 0, end = 0;
  if (!line_span(report, number, &start, &end)) return "";
  return report.substr(start, end - start);
}

// Splits each log line at tabs and undoes the backslash escapes in the same pass, so an escaped
// tab stays inside its field instead of starting a new one.
std::vector<LogEntry> log_entries(const std::string& log) {
  std::vector<LogEntry> entries;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::vector<std::string> fields(1);
    for (size_t i = start; i < end; ++i) {
      if (log[i] == '\t') {
        fields.emplace_back();
      } else if (log[i] == '\\' && i + 1 < end) {
        char next = log[++i];
        // After a backslash t, r and n stand for control characters, and any other character
        // stands for itself, so a doubled backslash gives one.
        fields.back() += next == 't' ? '\t' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
      } else {
        fields.back() += log[i];
      }
    }
    start = end + 1;
    LogEntry entry;
    // A line too short to hold the fixed fields is kept as kind "?", so that it still counts as an
    // entry.
    if (fields.size() < 6) {
      entry.kind = "?";
      entries.push_back(entry);
      continue;
    }
    entry.kind = fields[1];
    entry.original = fields[2];
    entry.moved_to = fields[3];
    entry.size = fields[4];
    entry.list = fields[5];
    // After the first six fields come groups of three, of which the last is the line's text:
    // fields 8, 11, 14 and so on.
    for (size_t f = 8; f < fields.size(); f += 3) {
      std::string line = fields[f];
      // The text may carry its own line end, decoded from the escapes; "\n" goes first because
      // "\r" stands before it.
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      entry.lines.push_back(line);
    }
    entries.push_back(entry);
  }
  return entries;
}

// The .keep files make sure that the two directories named by write_config exist.
PurgeTree::PurgeTree() {
  dir_.write_file("work/.keep", "");
  dir_.write_file("db/.keep", "");
}

PurgeTree::~PurgeTree() { clear(); }

// Brings the tree back to the state after construction. The undo commands run last change first,
// since a later one may rest on an earlier one, and their failures are ignored.
void PurgeTree::clear() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (void)shell(*it + " 2>/dev/null");
  undo_.clear();
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(root(), error)) {
    (void)run_shell("chmod -R u+rwX " + shell_quote(e.path().string()) + " 2>/dev/null");
    // The chmod before this gives back the rights that a test took away; without them the contents
    // of a closed directory could not be removed.
    fs::remove_all(e.path(), error);
  }
  dir_.write_file("work/.keep", "");
  dir_.write_file("db/.keep", "");
}

// Copies with -a, so that modes, times and links survive; the "/." takes hidden files along. A
// failed assertion here only returns from this function, so callers go on unless they check for
// it.
void PurgeTree::save() {
  saved_ = std::make_unique<TempDir>();
  ASSERT_EQ(0, run_shell("cp -a " + shell_quote(root()) + "/. " + shell_quote(saved_->path())));
}

// Needs an earlier save(). The find removes the .keep files that clear() has just written, so that
// the tree ends up with nothing but the saved entries.
void PurgeTree::restore() {
  ASSERT_TRUE(saved_) << "nothing saved";
  clear();
  ASSERT_EQ(0, run_shell("find " + shell_quote(root()) + " -mindepth 1 -delete && cp -a " +
                         shell_quote(saved_->path()) + "/. " + shell_quote(root())));
}

// Returns the reason why these tests cannot run, or an empty text: make_zip needs zip, and the
// configured list command needs unzip.
std::string PurgeTree::unusable() {
  if (run_shell("command -v zip >/dev/null && command -v unzip >/dev/null") != 0) {
    return "zip and unzip are not installed";
  }
  return "";
}

// Runs the command with the tree's root as current directory, so relative paths work in it.
int PurgeTree::shell(const std::string& command) const {
  return run_shell("cd " + shell_quote(root()) + " && " + command);
}

// Makes an archive that comes out alike in each run: members get the fixed time 2 January 1994
// 13:45 UTC and are added in the given order, and -X leaves out extra file attributes. `stamp`
// becomes the archive's own time, in the form that touch -t takes.
void make_zip(const TempDir& dir, const std::string& relative,
              const std::vector<ZipMember>& members, const std::string& stamp, int level) {
  const std::string staging = dir.path() + "/staging";
  const std::string archive = dir.path() + "/" + relative;
  // An earlier call that stopped at a failed assertion may have left its staging files.
  fs::remove_all(staging);
  std::string names;
  for (const ZipMember& m : members) {
    dir.write_file("staging/" + m.name, m.content);
    ASSERT_EQ(0, run_shell("TZ=UTC touch -t 199401021345 " + shell_quote(staging + "/" + m.name)));
    names += " " + shell_quote(m.name);
  }
  fs::create_directories(fs::path(archive).parent_path());
  // zip would add to an existing archive and keep its old members.
  fs::remove(archive);
  ASSERT_EQ(0, run_shell("cd " + shell_quote(staging) + " && TZ=UTC zip -X -q -" +
                         std::to_string(level) + " " + shell_quote(archive) + names));
  ASSERT_EQ(0, run_shell("TZ=UTC touch -t " + stamp + " " + shell_quote(archive)));
  // The staging directory lies inside the tree and would otherwise show up in its state.
  fs::remove_all(staging);
}

void PurgeTree::zip(const std::string& relative, const std::vector<ZipMember>& members,
                    const std::string& stamp, int level) {
  make_zip(dir_, relative, members, stamp, level);
}

// Writes Dupsift.cfg at the root, where run() starts the program. `extra` goes in as it is after
// the archiver statements, so it has to bring its own line ends.
void PurgeTree::write_config(const std::vector<std::string>& lists, const std::string& extra) {
  std::string config = "WorkDirectory " + path("work") + "\nDatabaseName MAIN\nDatabaseDirectory " +
                       path("db") + "\n";
  for (const std::string& list : lists) config += "FileSection_FILESBBS " + path(list) + "\n";
  config +=
      "ArchiveExtension ZIP\n"
      "ArchiveList \"unzip -l %a\"\n"
      "ArchiveListFormat \"zzzzzzzzz  19yy-mm-dd hh:ii   ffffffffffffffffffff\"\n" +
      extra;
  dir_.write_file("Dupsift.cfg", config);
}

void PurgeTree::write_quarantine_config(const std::vector<std::string>& lists,
                                        const std::string& extra) {
  write_config(lists, "QuarantineDirectory " + quarantine() + "\n" + extra);
}

// Uses the time zone in which make_zip sets its times, so that they do not depend on the machine.
RunResult PurgeTree::run(const std::vector<std::string>& args, const std::string& wrapper) const {
  return run_wrapped_dupsift(wrapper, root(), args, {{"TZ", "UTC"}});
}

// Reports a failure to the test and also returns it, so that the caller can stop early.
bool PurgeTree::build() const {
  RunResult r = run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  return r.exit_code == 0;
}

std::string PurgeTree::analyze(const std::vector<std::string>& more) const {
  // Without this a run that writes nothing would hand back the report of an earlier one.
  fs::remove(path("report.txt"));
  std::vector<std::string> args = {"analyze",
                                   "database",
                                   "main",
                                   "/Quiet",
                                   "/Report=DUPCONTENTS",
                                   "/Include=addresses",
                                   "/Output=report.txt"};
  args.insert(args.end(), more.begin(), more.end());
  RunResult r = run(args);
  EXPECT_EQ(0, r.exit_code) << r.output;
  return read("report.txt");
}

// Leaves the exit code to the caller, since a test may expect the purge to fail.
RunResult PurgeTree::purge(const std::vector<std::string>& more, const std::string& wrapper) const {
  std::vector<std::string> args = {"purge", "database", "main", "/Input=report.txt"};
  args.insert(args.end(), more.begin(), more.end());
  return run(args, wrapper);
}

// For runs under a wrapper that drops root. The capital X adds the execute right only to
// directories and to files that already have one.
void PurgeTree::open_to_everyone() const {
  EXPECT_EQ(0, run_shell("chmod -R a+rwX " + shell_quote(root())));
}

namespace {

// "<section directory relative to the root>/<name>" of a record.
std::string record_key(const DatabaseFiles& files, const ArchiveRecord& archive,
                       const std::string& root) {
  // Stays "?" when no section record has the position that the archive names.
  std::string directory = "?";
  for (const DirectoryRecord& d : files.directories) {
    if (d.record_position == archive.directory_position) directory = d.directory_text();
  }
  // With root /tmp/t the section /tmp/t/files becomes files, giving keys such as files/GAME.ZIP.
  if (directory.rfind(root + "/", 0) == 0) directory = directory.substr(root.size() + 1);
  return directory + "/" + archive.name_text();
}

}  // namespace

// A purge may change nothing in the database but the deleted flag of the archives in `deleted`.
// Records are compared by index, so their number and order must stay the same as well.
void expect_records(const DatabaseFiles& before, const DatabaseFiles& after,
                    const std::set<std::string>& deleted, const std::string& root) {
  EXPECT_EQ(before.directories, after.directories);
  EXPECT_EQ(before.contents, after.contents);
  // Fatal, because the loop indexes both lists with one counter.
  ASSERT_EQ(before.archives.size(), after.archives.size());
  for (size_t i = 0; i < before.archives.size(); ++i) {
    ArchiveRecord expected = before.archives[i];
    const std::string key = record_key(before, expected, root);
    if (deleted.count(key) != 0) expected.flags |= kArchiveDeleted;
    EXPECT_EQ(expected, after.archives[i])
        << "record " << i << " " << key << ": flags " << int{expected.flags} << " expected, "
        << int{after.archives[i].flags} << " found";
  }
}

PurgeSnapshot snapshot(const PurgeTree& tree) {
  return {tree.state(), tree.database(), tree.read("report.txt"), tree.log()};
}

namespace {

// The backup name of a list: its file name cut before the first "." and
// ".bak".
std::string backup_of(const std::string& list) {
  size_t slash = list.rfind('/');
  // The search starts after the last slash, so a dot in a directory name does not count:
  // a.b/FILES.BBS gives a.b/FILES.bak.
  size_t dot = list.find('.', slash == std::string::npos ? 0 : slash + 1);
  return (dot == std::string::npos ? list : list.substr(0, dot)) + ".bak";
}

}  // namespace

// Works on copies of both trees: each announced change is checked and then erased from them, so
// that whatever differs at the end was not announced. The database, the report and the quarantine
// log are checked on their own.
void expect_only(const PurgeTree& tree, const PurgeSnapshot& before, const PurgeSnapshot& after,
                 const PurgeChanges& changes, bool quarantine) {
  TreeState expected = before.tree;
  TreeState found = after.tree;
  // The report is compared as text further down, with its stars.
  expected.erase("report.txt");
  found.erase("report.txt");
  std::error_code error;
  const std::string root = fs::weakly_canonical(tree.root(), error).string();
  // The quarantine repeats the absolute path of a file: with root /tmp/t, files/A.ZIP lands at
  // quarantine/tmp/t/files/A.ZIP.
  const std::string quarantine_prefix = "quarantine" + root + "/";
  // The quarantine's directories come and go with the files in them.
  for (auto it = found.begin(); it != found.end();) {
    bool in_quarantine = it->first == "quarantine" || it->first.rfind("quarantine/", 0) == 0;
    if (in_quarantine && it->second.kind == 'd' && before.tree.count(it->first) == 0) {
      it = found.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<LogEntry> added;
  // The log may only grow: the old text must be the beginning of the new one, and the remainder
  // holds this run's entries.
  if (after.log.compare(0, before.log.size(), before.log) != 0) {
    ADD_FAILURE() << "the quarantine log lost lines:\n" << before.log << "---\n" << after.log;
  } else {
    added = log_entries(after.log.substr(before.log.size()));
  }
  for (const std::string& gone : changes.gone) {
    auto file = expected.find(gone);
    if (file == expected.end()) {
      ADD_FAILURE() << gone << " was not there before";
      continue;
    }
    // Copied, because the erase that follows ends the life of the map entry.
    const FileState state = file->second;
    expected.erase(file);
    if (!quarantine) continue;
    const std::string target = quarantine_prefix + gone;
    std::string landed;
    // A name that is already taken gets a number at its end. Names that existed before the run are
    // passed over, so an older file is not mistaken for this one.
    for (const std::string& name : {target, target + ".1", target + ".2", target + ".3"}) {
      if (found.count(name) != 0 && before.tree.count(name) == 0) {
        landed = name;
        break;
      }
    }
    if (landed.empty()) {
      ADD_FAILURE() << gone << " is not in the quarantine";
      continue;
    }
    // The move must keep the whole recorded state, not just the content.
    EXPECT_EQ(state, found.at(landed)) << landed;
    found.erase(landed);
    bool logged = false;
    for (const LogEntry& entry : added) {
      // The log names both places by absolute path, while the tree states use relative ones.
      if (entry.kind == "moved" && entry.original == tree.path(gone) &&
          entry.moved_to == tree.root() + "/" + landed) {
        logged = true;
        if (state.kind == 'f') {
          EXPECT_EQ(std::to_string(state.bytes.size()), entry.size) << gone;
        }
      }
    }
    EXPECT_TRUE(logged) << gone << " moved to " << landed << " is not logged:\n" << after.log;
  }
  for (const auto& [list, bytes] : changes.lists) {
    auto old = expected.find(list);
    if (old == expected.end()) {
      ADD_FAILURE() << list << " was not there before";
      continue;
    }
    auto now = found.find(list);
    if (now == found.end()) {
      ADD_FAILURE() << list << " is gone";
      expected.erase(old);
      continue;
    }
    // A rewritten list must have exactly the given bytes, keep its mode and still be a regular
    // file; its time is free to change.
    EXPECT_EQ(bytes, now->second.bytes) << list;
    EXPECT_EQ(old->second.mode, now->second.mode) << list;
    EXPECT_EQ('f', now->second.kind) << list;
    const std::string previous = old->second.bytes;
    expected.erase(old);
    found.erase(now);
    // Its backup, when the run made one, holds the list as it was (one
    // rewrite of each list a run).
    const std::string backup = backup_of(list);
    auto made = found.find(backup);
    // A backup equal to the one from before the run was not made by this run and need not hold the
    // list's previous text.
    if (made != found.end() &&
        !(before.tree.count(backup) != 0 && before.tree.at(backup) == made->second)) {
      EXPECT_EQ('f', made->second.kind) << backup;
      EXPECT_EQ(previous, made->second.bytes) << backup;
    }
    expected.erase(backup);
    found.erase(backup);
  }
  // What is left in both trees must be identical.
  EXPECT_EQ("", tree_differences(expected, found));
  expect_records(before.database, after.database, changes.deleted_records, tree.root());
  std::string report = before.report;
  // Stars are put on the earlier report in memory, so that a changed byte anywhere else in the
  // file shows as well.
  for (int line : changes.starred_lines) report = with_mark(report, line, '*');
  EXPECT_EQ(report, after.report);
  // Files that had already disappeared get an entry of kind "gone" instead of "moved".
  for (const std::string& gone : changes.logged) {
    bool logged = false;
    for (const LogEntry& entry : added) {
      if (entry.kind == "gone" && entry.original == tree.path(gone)) logged = true;
    }
    EXPECT_TRUE(logged) << gone << " is not logged:\n" << after.log;
  }
  // A run without quarantine, or with nothing to record, must leave the log as it was.
  if (!quarantine || (changes.gone.empty() && changes.logged.empty())) {
    EXPECT_EQ(before.log, after.log);
  }
}

// Compares whole lines, not parts of them; a "\r" at the end does not matter.
bool has_line(const std::string& output, const std::string& line) {
  for (const std::string& l : text_lines(output)) {
    if (l == line) return true;
  }
  return false;
}

std::string purge_summary(int read, int done, int gone, int refused, int failed, long long bytes) {
  return str_printf(
      "Marks read: %d, carried out: %d, already gone: %d, refused: %d, failed: %d; bytes freed: "
      "%lld",
      read, done, gone, refused, failed, bytes);
}

// As purge_summary, for runs that move files: the directory is named before the byte count.
std::string purge_summary_moved(int read, int done, int gone, int refused, int failed,
                                const std::string& quarantine, long long bytes) {
  return str_printf(
      "Marks read: %d, carried out: %d, already gone: %d, refused: %d, failed: %d; bytes moved "
      "to '%s': %lld",
      read, done, gone, refused, failed, quarantine.c_str(), bytes);
}

}  // namespace dupsift::testing
