// A safe removal end to end, on sections of real ZIP archives made with
// Debian's zip and listed with its unzip: paths that stay inside their
// section, files listed twice, description lines, owner, mode and links of
// FILES.BBS, replaced files, marked reports, marks by policy, the group
// guard, the dry run and the quarantine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/purge_tree.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

namespace fs = std::filesystem;

using Member = ZipMember;

class SafePurgeTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (std::string why = PurgeTree::unusable(); !why.empty()) GTEST_SKIP() << why;
    dir_.write_file("work/.keep", "");
    dir_.write_file("db/.keep", "");
  }

  std::string root() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return root() + "/" + relative; }

  // Makes the ZIP archive `relative` of the members (see make_zip).
  void zip(const std::string& relative, const std::vector<Member>& members,
           const std::string& stamp = "199501011200", int level = 6) {
    make_zip(dir_, relative, members, stamp, level);
  }

  // Dupsift.cfg in `where` (relative to the root) with database MAIN and
  // these FileSection_FILESBBS paths, then `extra`.
  void write_config(const std::vector<std::string>& lists, const std::string& extra = "",
                    const std::string& where = "") {
    std::string config = "WorkDirectory " + path("work") +
                         "\nDatabaseName MAIN\nDatabaseDirectory " + path("db") + "\n";
    for (const std::string& list : lists) config += "FileSection_FILESBBS " + list + "\n";
    config +=
        "ArchiveExtension ZIP\n"
        "ArchiveList \"unzip -l %a\"\n"
        "ArchiveListFormat \"zzzzzzzzz  19yy-mm-dd hh:ii   ffffffffffffffffffff\"\n" +
        extra;
    dir_.write_file((where.empty() ? "" : where + "/") + "Dupsift.cfg", config);
  }

  RunResult run(const std::vector<std::string>& args, const std::string& where = "") {
    return run_dupsift(where.empty() ? root() : path(where), args, {{"TZ", "UTC"}});
  }
  void build(const std::string& where = "") {
    RunResult r = run({"build", "database", "main", "/Quiet"}, where);
    ASSERT_EQ(0, r.exit_code) << r.output;
  }
  // ANALYZE DUPCONTENTS with addresses into a new report.txt, with more
  // qualifiers.
  std::string analyze(const std::vector<std::string>& more = {}, const std::string& where = "") {
    fs::remove(where.empty() ? path("report.txt") : path(where + "/report.txt"));
    std::vector<std::string> args = {"analyze",
                                     "database",
                                     "main",
                                     "/Quiet",
                                     "/Report=DUPCONTENTS",
                                     "/Include=addresses",
                                     "/Output=report.txt"};
    args.insert(args.end(), more.begin(), more.end());
    RunResult r = run(args, where);
    EXPECT_EQ(0, r.exit_code) << r.output;
    return dir_.read_file((where.empty() ? "" : where + "/") + "report.txt");
  }
  RunResult purge(const std::vector<std::string>& more = {}, const std::string& where = "") {
    std::vector<std::string> args = {"purge", "database", "main", "/Input=report.txt"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args, where);
  }

  // Every file below the root with its bytes and permission bits, and
  // every link with its target.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root())) {
      std::string relative = e.path().lexically_relative(root()).string();
      if (e.is_symlink()) {
        files[relative] = "link to " + fs::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        files[relative] = std::to_string(static_cast<int>(e.status().permissions())) + ":" +
                          read_whole_file(e.path().string());
      }
    }
    return files;
  }

  TempDir dir_;
};

// The report's lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The name on a DUPCONTENTS archive line, or "".
std::string name_on(const std::string& line) {
  if (line.size() < 24) return "";
  std::string kind = line.substr(2, 8);
  if (kind != "Source :" && kind != "Matches:" && kind != std::string(8, ' ')) return "";
  std::string name = line.substr(11, 12);
  trim_trailing(&name);
  return name;
}
bool is_source(const std::string& line) {
  return line.size() > 10 && line.compare(2, 8, "Source :") == 0;
}
bool is_perfect(const std::string& line) {
  return line.find("| Perfect Match   ") != std::string::npos;
}

// Marks with `mark` the lines of the names: every Source and Perfect Match
// line of `all`, and only the Source lines of `sources`.
std::string hand_marked(const std::string& report, const std::vector<std::string>& all,
                        const std::vector<std::string>& sources = {}, char mark = '-') {
  std::string marked;
  for (std::string line : lines_of(report)) {
    std::string name = name_on(line);
    bool in_all = std::find(all.begin(), all.end(), name) != all.end();
    bool in_sources = std::find(sources.begin(), sources.end(), name) != sources.end();
    if (!name.empty() &&
        ((in_all && (is_source(line) || is_perfect(line))) || (in_sources && is_source(line)))) {
      line[0] = mark;
    }
    marked += line + "\n";
  }
  return marked;
}

// The first line of the report that names `name` on a Source line (or any
// line when `source_only` is false); "" when none does.
std::string line_naming(const std::string& report, const std::string& name,
                        bool source_only = true) {
  for (const std::string& line : lines_of(report)) {
    if (name_on(line) == name && (!source_only || is_source(line))) return line;
  }
  return "";
}

std::string marked_names(const std::string& report) {
  std::string names;
  for (const std::string& line : lines_of(report)) {
    if (!line.empty() && line[0] == '-') names += name_on(line) + " ";
  }
  return names;
}

const std::vector<Member> kDoom = {{"DOOM.EXE", std::string(3000, 'd')}, {"README.TXT", "play\n"}};

// A section configured as a bare FILES.BBS is the current directory: every
// path is the name alone. The runs start inside a scratch tree whose parent
// holds a file of the same name, which must stay as it is, as must
// everything outside the section.
TEST_F(SafePurgeTest, BareFilesBbsSectionActsOnlyInTheCurrentDirectory) {
  const std::string area = "scratch/outer/area";
  zip(area + "/AB1.ZIP", kDoom, "199601011200");
  zip(area + "/AB2.ZIP", kDoom, "199701011200");
  zip("scratch/outer/AB1.ZIP", kDoom, "199601011200");
  zip("scratch/AB2.ZIP", kDoom, "199701011200");
  dir_.write_file(area + "/FILES.BBS",
                  "AB1.ZIP   first copy\r\n"
                  "          | its second line\r\n"
                  "AB2.ZIP   second copy\r\n"
                  "          | more about the second\r\n");
  write_config({"FILES.BBS"}, "", area);
  for (const char* at_root : {"/AB1.ZIP", "/ab1.zip", "/AB2.ZIP", "/ab2.zip"}) {
    ASSERT_FALSE(fs::exists(at_root)) << "the test needs " << at_root << " not to exist";
  }
  std::map<std::string, std::string> before = tree();

  build(area);
  RunResult dates = run({"resetdates", "database", "main", "/Quiet"}, area);
  EXPECT_EQ(0, dates.exit_code) << dates.output;
  EXPECT_EQ(banner(), dates.output);
  std::string report = analyze({"/Mark=PERFECT"}, area);
  // RESETDATES gave both the date of their members: the first one listed is
  // kept.
  EXPECT_EQ("AB2.ZIP ", marked_names(report)) << report;
  RunResult r = purge({}, area);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("Deleting file AB2.ZIP      from database and file area\n"))
      << r.output;
  EXPECT_NE(
      std::string::npos,
      r.output.find(
          "Marks read: 1, carried out: 1, already gone: 0, refused: 0, failed: 0; bytes freed: " +
          std::to_string(fs::file_size(path("scratch/outer/AB1.ZIP"))) + "\n"))
      << r.output;

  std::map<std::string, std::string> after = tree();
  EXPECT_TRUE(fs::exists(path(area + "/AB1.ZIP")));
  EXPECT_FALSE(fs::exists(path(area + "/AB2.ZIP")));
  EXPECT_EQ("AB1.ZIP   first copy\r\n          | its second line\r\n",
            dir_.read_file(area + "/FILES.BBS"));
  // Outside the section nothing changed, and nothing appeared at the root.
  for (const auto& [file, content] : before) {
    if (file.rfind(area + "/", 0) == 0) continue;
    EXPECT_EQ(content, after[file]) << file;
  }
  for (const char* at_root : {"/AB1.ZIP", "/ab1.zip", "/AB2.ZIP", "/ab2.zip"}) {
    EXPECT_FALSE(fs::exists(at_root)) << at_root;
  }
}

// A FILES.BBS entry that names a file of another directory, or climbs out
// of the section, is no archive of the section.
TEST_F(SafePurgeTest, EntriesWithSeparatorsAreSkipped) {
  zip("area1/IN.ZIP", kDoom);
  zip("area1/SUB/X.ZIP", kDoom);
  zip("OUT/LEAK.ZIP", kDoom);
  fs::create_directory_symlink(path("OUT"), path("area1/OUT"));
  dir_.write_file("area1/FILES.BBS", "IN.ZIP in\nOUT/LEAK.ZIP out\nSUB\\X.ZIP sub\n..\n");
  write_config({path("area1/FILES.BBS")});
  const std::string skipped =
      "FILES.BBS entry 'OUT/LEAK.ZIP' names no file of the section's directory -- "
      "skipping.\n"
      "FILES.BBS entry 'SUB\\X.ZIP' names no file of the section's directory -- "
      "skipping.\n";
  for (const char* action : {"build", "update"}) {
    SCOPED_TRACE(action);
    RunResult r = run({action, "database", "main", "/Quiet"});
    EXPECT_EQ(banner() + skipped, r.output);
    EXPECT_EQ(0, r.exit_code);
  }
  RunResult shown = run({"display", "database", "main", "/Quiet"});
  EXPECT_NE(std::string::npos, shown.output.find("IN.ZIP")) << shown.output;
  EXPECT_EQ(std::string::npos, shown.output.find("LEAK")) << shown.output;
  EXPECT_EQ(std::string::npos, shown.output.find("X.ZIP")) << shown.output;
}

// RESETDATES leaves alone an archive whose name in the section is a link to
// a file outside it; PURGE removes the link itself, never the file it
// points at.
TEST_F(SafePurgeTest, ALinkOutOfTheSectionIsNotRedatedAndOnlyTheLinkGoes) {
  zip("area1/KEEP.ZIP", kDoom, "199701011200");
  zip("OUT/LEAK.ZIP", kDoom, "199601011200");
  fs::create_symlink(path("OUT/LEAK.ZIP"), path("area1/LEAK.ZIP"));
  dir_.write_file("area1/FILES.BBS", "KEEP.ZIP keep\nLEAK.ZIP leak\n");
  write_config({path("area1/FILES.BBS")});
  build();
  std::map<std::string, std::string> before = tree();
  const fs::file_time_type leak_date = fs::last_write_time(path("OUT/LEAK.ZIP"));
  RunResult dates = run({"resetdates", "database", "main", "/Quiet"});
  EXPECT_NE(std::string::npos, dates.output.find("'" + path("area1") +
                                                 "/LEAK.ZIP' lies outside its section's "
                                                 "directory '" +
                                                 path("area1") + "'; dates not changed\n"))
      << dates.output;
  EXPECT_EQ(leak_date, fs::last_write_time(path("OUT/LEAK.ZIP")));
  std::string report = hand_marked(analyze(), {"LEAK.ZIP"});
  dir_.write_file("report.txt", report);
  RunResult r = purge();
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("carried out: 1")) << r.output;
  EXPECT_FALSE(fs::is_symlink(path("area1/LEAK.ZIP")));
  EXPECT_EQ(before.at("OUT/LEAK.ZIP"), tree().at("OUT/LEAK.ZIP"));
  EXPECT_EQ(leak_date, fs::last_write_time(path("OUT/LEAK.ZIP")));
  EXPECT_EQ("KEEP.ZIP keep\n", dir_.read_file("area1/FILES.BBS"));
}

// Two entries of one name in one list are one file: DUPCONTENTS never
// matches them with each other, /Mark marks at most one of them, and PURGE
// does not delete a file that another record still names.
TEST_F(SafePurgeTest, AFileListedTwiceIsOneFile) {
  zip("area1/DUP.ZIP", kDoom, "199501011200");
  zip("area1/COPY.ZIP", kDoom, "199801011200");
  dir_.write_file("area1/FILES.BBS", "DUP.ZIP   one\nCOPY.ZIP  copy\nDUP.ZIP   two\n");
  write_config({path("area1/FILES.BBS")});
  build();
  std::string report = analyze();
  // Every group holds DUP.ZIP once at most.
  int dup_in_group = 0;
  for (const std::string& line : lines_of(report)) {
    if (is_source(line)) dup_in_group = 0;
    if (name_on(line) == "DUP.ZIP") {
      EXPECT_EQ(1, ++dup_in_group) << report;
    }
  }
  // The copy is the newest: keeping it would mark both records of DUP.ZIP.
  std::string marked = analyze({"/Mark=PERFECT", "/Keep=NEWEST"});
  EXPECT_EQ("DUP.ZIP ", marked_names(marked)) << marked;

  RunResult r = purge();
  EXPECT_NE(std::string::npos,
            r.output.find("'" + path("area1") + "/DUP.ZIP' is listed more than once in '" +
                          path("area1/FILES.BBS") + "'; not deleted\n"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Marks read: 1, carried out: 0, already gone: 0, "
                                             "refused: 1, failed: 0; bytes freed: 0\n"));
  EXPECT_TRUE(fs::exists(path("area1/DUP.ZIP")));
  EXPECT_EQ("DUP.ZIP   one\nCOPY.ZIP  copy\nDUP.ZIP   two\n", dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ(marked, dir_.read_file("report.txt"));
}

// A file replaced or re-dated since it was indexed is not deleted; one that
// RESETDATES re-dated (seconds 0, the record keeping the member's) is, by a
// report written since; a report written before shows the record as it was.
TEST_F(SafePurgeTest, AFileChangedSinceItWasIndexedIsNotDeleted) {
  struct Case {
    const char* what;
    std::function<void(SafePurgeTest&)> change;
    bool deleted;
    bool before_report = false;
    const char* message = "has changed since it was indexed; not deleted. Run UPDATE DATABASE";
  } cases[] = {
      {"replaced by another archive",
       [](SafePurgeTest& t) {
         t.zip("area1/OLD.ZIP", {{"OTHER.TXT", "x"}}, "199501011200");
       },
       false},
      {"given another date",
       [](SafePurgeTest& t) {
         ASSERT_EQ(
             0, run_shell("TZ=UTC touch -t 199501011300 " + shell_quote(t.path("area1/OLD.ZIP"))));
       },
       false},
      {"re-dated by RESETDATES",
       [](SafePurgeTest& t) {
         EXPECT_EQ(0, t.run({"resetdates", "database", "main", "/Quiet"}).exit_code);
       },
       true, true},
      {"re-dated by RESETDATES in its creation date only",
       [](SafePurgeTest& t) {
         EXPECT_EQ(0,
                   t.run({"resetdates", "database", "main", "/Quiet", "/Creation", "/NoLastWrite"})
                       .exit_code);
       },
       true, true},
      {"re-dated by RESETDATES after the report",
       [](SafePurgeTest& t) {
         EXPECT_EQ(0, t.run({"resetdates", "database", "main", "/Quiet"}).exit_code);
       },
       false, false, "does not match its database record; run ANALYZE again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("area1"));
    fs::remove_all(path("db"));
    fs::remove(path("report.txt"));
    dir_.write_file("db/.keep", "");
    zip("area1/NEW.ZIP", kDoom, "199701011200");
    zip("area1/OLD.ZIP", kDoom, "199501011200");
    dir_.write_file("area1/FILES.BBS", "NEW.ZIP new\nOLD.ZIP old\n");
    write_config({path("area1/FILES.BBS")});
    build();
    if (c.before_report) c.change(*this);
    std::string report = hand_marked(analyze(), {"OLD.ZIP"});
    dir_.write_file("report.txt", report);
    if (!c.before_report) c.change(*this);
    RunResult r = purge();
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(!c.deleted, fs::exists(path("area1/OLD.ZIP")));
    std::string changed = c.message[0] == 'h'
                              ? "'" + path("area1") + "/OLD.ZIP' " + c.message + "\n"
                              : std::string("'OLD.ZIP' at line ");
    EXPECT_EQ(!c.deleted, r.output.find(changed) != std::string::npos) << r.output;
    EXPECT_EQ(!c.deleted, r.output.find(c.message) != std::string::npos) << r.output;
    EXPECT_EQ(c.deleted ? "NEW.ZIP new\n" : "NEW.ZIP new\nOLD.ZIP old\n",
              dir_.read_file("area1/FILES.BBS"));
    EXPECT_EQ(c.deleted, dir_.read_file("report.txt") != report);
  }
}

// The rewritten FILES.BBS keeps its owner, group and mode, and a list that
// is a link is rewritten where the link leads.
TEST_F(SafePurgeTest, TheNewListKeepsOwnerModeAndLink) {
  zip("area1/KEEP.ZIP", kDoom, "199901011200");
  zip("area1/A1.ZIP", kDoom, "199801011200");
  zip("area2/A2.ZIP", kDoom, "199701011200");
  dir_.write_file("area1/FILES.BBS", "KEEP.ZIP keep\nA1.ZIP   one\n   | of one\n");
  dir_.write_file("lists/area2.bbs", "A2.ZIP two\r\n  two's second line\r\nOTHER.ZIP other\r\n");
  fs::create_symlink(path("lists/area2.bbs"), path("area2/FILES.BBS"));
  bool root_user = run_shell("test \"$(id -u)\" = 0") == 0;
  if (root_user) {
    ASSERT_EQ(0, run_shell("chown 65534:65534 " + shell_quote(path("area1/FILES.BBS"))));
  }
  fs::permissions(path("area1/FILES.BBS"), fs::perms(0640));
  write_config({path("area1/FILES.BBS"), path("area2/FILES.BBS")});
  build();
  dir_.write_file("report.txt", hand_marked(analyze(), {"A1.ZIP", "A2.ZIP"}));
  RunResult r = purge();
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ("KEEP.ZIP keep\n", dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ(fs::perms(0640), fs::status(path("area1/FILES.BBS")).permissions() & fs::perms::mask);
  if (root_user) {
    EXPECT_EQ(0, run_shell("test \"$(stat -c %u:%g " + shell_quote(path("area1/FILES.BBS")) +
                           ")\" = 65534:65534"));
  }
  EXPECT_TRUE(fs::is_symlink(path("area2/FILES.BBS")));
  EXPECT_EQ(path("lists/area2.bbs"), fs::read_symlink(path("area2/FILES.BBS")).string());
  EXPECT_EQ("OTHER.ZIP other\r\n", dir_.read_file("lists/area2.bbs"));
  EXPECT_EQ("A2.ZIP two\r\n  two's second line\r\nOTHER.ZIP other\r\n",
            dir_.read_file("lists/area2.bak"));
}

// ANALYZE does not write over a report that holds the marks of a review.
TEST_F(SafePurgeTest, AMarkedReportIsNotOverwritten) {
  zip("area1/A.ZIP", kDoom, "199801011200");
  zip("area1/B.ZIP", kDoom, "199701011200");
  dir_.write_file("area1/FILES.BBS", "A.ZIP a\nB.ZIP b\n");
  write_config({path("area1/FILES.BBS")});
  build();
  std::string report = analyze();
  analyze();  // an unmarked report is written anew
  EXPECT_EQ(report, dir_.read_file("report.txt"));
  for (char mark : {'-', '+'}) {
    SCOPED_TRACE(mark);
    std::string marked = hand_marked(report, {"B.ZIP"}, {}, mark);
    dir_.write_file("report.txt", marked);
    RunResult r = run({"analyze", "database", "main", "/Report=DUPCONTENTS", "/Output=report.txt"});
    // A fault before the work: on standard error.
    EXPECT_EQ(
        banner() + "Report 'report.txt' holds marks; choose another /Output or remove the marks\n",
        r.errors);
    EXPECT_EQ("", r.output);
    EXPECT_EQ(3, r.exit_code);
    EXPECT_EQ(marked, dir_.read_file("report.txt"));
  }
}

// The collection of the policy tests: three perfect copies of differing
// date and size, an archive of the same names with another size of one
// member (a percentage line, never marked), and an archive included within
// a larger one.
class MarkPolicyTest : public SafePurgeTest {
 protected:
  void SetUp() override {
    SafePurgeTest::SetUp();
    if (IsSkipped()) return;
    zip("area1/P1.ZIP", kDoom, "199501011200", 9);  // oldest
    zip("area1/P2.ZIP", kDoom, "199701011200", 9);  // newest
    zip("area1/P3.ZIP", kDoom, "199601011200", 0);  // largest: stored
    zip("area1/Q.ZIP", {{"DOOM.EXE", std::string(3000, 'd')}, {"README.TXT", "other size\n"}},
        "199801011200");
    zip("area1/S.ZIP", {{"SMALL.TXT", "s\n"}}, "199401011200");
    zip("area1/BIG.ZIP", {{"SMALL.TXT", "s\n"}, {"BIG.TXT", "b\n"}}, "199401011200");
    dir_.write_file("area1/FILES.BBS",
                    "P1.ZIP one\nP2.ZIP two\nP3.ZIP three\nQ.ZIP q\nS.ZIP s\nBIG.ZIP big\n");
    write_config({path("area1/FILES.BBS")});
    build();
    plain_ = analyze();
  }
  std::string plain_;
};

TEST_F(MarkPolicyTest, EachPolicyMarksWhatAHandWouldMark) {
  std::string first =
      name_on(line_naming(plain_, "P1.ZIP").empty()
                  ? (line_naming(plain_, "P2.ZIP").empty() ? line_naming(plain_, "P3.ZIP")
                                                           : line_naming(plain_, "P2.ZIP"))
                  : line_naming(plain_, "P1.ZIP"));
  ASSERT_FALSE(first.empty()) << plain_;
  std::vector<std::string> but_first;
  for (const char* p : {"P1.ZIP", "P2.ZIP", "P3.ZIP"}) {
    if (p != first) but_first.push_back(p);
  }
  struct Case {
    std::vector<std::string> qualifiers;
    std::vector<std::string> all;      // Source and Perfect Match lines marked
    std::vector<std::string> sources;  // Source lines marked
  } cases[] = {
      {{"/Mark=PERFECT"}, but_first, {}},
      {{"/Mark=PERFECT", "/Keep=FIRST"}, but_first, {}},
      {{"/Mark=PERFECT", "/Keep=NEWEST"}, {"P1.ZIP", "P3.ZIP"}, {}},
      {{"/Mark=PERFECT", "/Keep=OLDEST"}, {"P2.ZIP", "P3.ZIP"}, {}},
      {{"/Mark=PERFECT", "/Keep=LARGEST"}, {"P1.ZIP", "P2.ZIP"}, {}},
      {{"/Mark=INCLUDED"}, {}, {"S.ZIP"}},
      {{"/Mark=(PERFECT,INCLUDED)", "/Keep=OLDEST"}, {"P2.ZIP", "P3.ZIP"}, {"S.ZIP"}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& q : c.qualifiers) what += q + " ";
    SCOPED_TRACE(what);
    EXPECT_EQ(hand_marked(plain_, c.all, c.sources), analyze(c.qualifiers));
  }
}

// Where every archive of a group is marked, PURGE keeps the group's source
// and says so with its line number; the other marks are carried out.
TEST_F(MarkPolicyTest, PurgeKeepsTheSourceOfAGroupMarkedWhole) {
  // Every line of the first group: P1.ZIP, its two copies and Q.ZIP. The
  // second group (Q.ZIP and the three) is then marked whole as well.
  std::vector<std::string> lines = lines_of(plain_);
  std::string marked;
  std::vector<std::string> sources;
  std::vector<size_t> source_lines;
  bool in_first = false, first_done = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (is_source(line) && !first_done) in_first = true;
    if (in_first && !name_on(line).empty()) line[0] = '-';
    if (in_first && name_on(line).empty()) in_first = false, first_done = true;
    // The sources' marked lines: P1.ZIP's Source line, Q.ZIP's match line.
    if (line[0] == '-' && (name_on(line) == "P1.ZIP" || name_on(line) == "Q.ZIP")) {
      sources.push_back(name_on(line));
      source_lines.push_back(i + 1);
    }
    marked += line + "\n";
  }
  ASSERT_EQ((std::vector<std::string>{"P1.ZIP", "Q.ZIP"}), sources) << plain_;
  dir_.write_file("report.txt", marked);
  RunResult r = purge();
  EXPECT_EQ(0, r.exit_code);
  for (size_t k = 0; k < sources.size(); ++k) {
    EXPECT_NE(std::string::npos,
              r.output.find("Keeping '" + path("area1") + "/" + sources[k] + "' at line " +
                            std::to_string(source_lines[k]) +
                            ": every archive of its group is marked for deletion\n"))
        << r.output;
    EXPECT_EQ('-', lines_of(dir_.read_file("report.txt"))[source_lines[k] - 1][0]);
  }
  for (const char* kept : {"P1.ZIP", "Q.ZIP", "S.ZIP", "BIG.ZIP"}) {
    EXPECT_TRUE(fs::exists(path(std::string("area1/") + kept))) << kept;
  }
  for (const char* gone : {"P2.ZIP", "P3.ZIP"}) {
    EXPECT_FALSE(fs::exists(path(std::string("area1/") + gone))) << gone;
  }
  EXPECT_NE(std::string::npos,
            r.output.find("Marks read: 4, carried out: 2, already gone: 0, refused: 2, failed: 0"))
      << r.output;
}

// A dry run says what it would do and changes no byte of any file.
TEST_F(MarkPolicyTest, DryRunChangesNothing) {
  write_config({path("area1/FILES.BBS")}, "QuarantineDirectory " + path("quarantine") + "\n");
  std::string marked = analyze({"/Mark=(PERFECT,INCLUDED)", "/Include=descriptions"});
  std::string with_plus = marked;
  with_plus[with_plus.find("  Matches: ")] = '+';
  // P3.ZIP a second time: carried out once, in a dry run as in the run.
  with_plus[with_plus.rfind("           P3.ZIP")] = '-';
  dir_.write_file("report.txt", with_plus);
  std::map<std::string, std::string> before = tree();
  RunResult r = purge({"/DryRun"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_EQ(before, tree());
  EXPECT_FALSE(fs::exists(path("quarantine")));
  EXPECT_NE(std::string::npos, r.output.find("Would move file ")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Would delete file ")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Would change description for file '")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Dry run, nothing changed: 5 marks read, 4 would be "
                                             "carried out, 0 already gone, 1 refused, 0 failed; "))
      << r.output;

  // The run itself does what the dry run said, and moves as many bytes.
  auto bytes_after = [](const std::string& output, const std::string& before_number) {
    size_t at = output.find(before_number);
    return at == std::string::npos
               ? std::string("?")
               : output.substr(at + before_number.size(),
                               output.find_first_not_of("0123456789", at + before_number.size()) -
                                   at - before_number.size());
  };
  RunResult done = purge();
  EXPECT_EQ(0, done.exit_code) << done.output;
  EXPECT_EQ(bytes_after(r.output, "0 failed; "),
            bytes_after(done.output, "bytes moved to '" + path("quarantine") + "': "))
      << r.output << done.output;
  EXPECT_NE(
      std::string::npos,
      done.output.find("Marks read: 5, carried out: 4, already gone: 0, refused: 1, failed: 0"))
      << done.output;
}

// Quarantine: the file moves below the quarantine directory, under its
// section's path, keeping its name as on disk; a name taken there gets a
// number; purged.log gets one line, field by field. Within one file system
// and across two (a tmpfs mounted for the test).
TEST_F(SafePurgeTest, QuarantineMovesTheFileAndLogsIt) {
  struct Case {
    const char* what;
    bool mounted;
  } cases[] = {{"one file system", false}, {"another file system", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string quarantine = path(c.mounted ? "mnt" : "quarantine");
    if (c.mounted) {
      fs::create_directories(quarantine);
      if (run_shell("mount -t tmpfs -o size=4m dupsift-test " + shell_quote(quarantine) +
                    " 2>/dev/null") != 0) {
        std::printf(
            "[  SKIPPED ] no tmpfs can be mounted here: the move across file systems "
            "is not tested\n");
        continue;
      }
    }
    fs::remove_all(path("area1"));
    fs::remove_all(path("db"));
    fs::remove(path("report.txt"));
    dir_.write_file("db/.keep", "");
    zip("area1/KEEP.ZIP", kDoom, "199801011200");
    zip("area1/gone.zip", kDoom, "199701011200");  // lower case on disk
    dir_.write_file("area1/FILES.BBS", "KEEP.ZIP keep\r\nGONE.ZIP gone\r\n  | with\tmore\r\n");
    write_config({path("area1/FILES.BBS")}, "QuarantineDirectory " + quarantine + "\n");
    build();
    const std::string bytes = dir_.read_file("area1/gone.zip");
    const std::string below = quarantine + path("area1");
    fs::create_directories(below);
    {
      std::FILE* f = std::fopen((below + "/gone.zip").c_str(), "w");
      std::fclose(f);
    }
    dir_.write_file("report.txt", hand_marked(analyze(), {"GONE.ZIP"}));
    RunResult r = purge();
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("bytes moved to '" + quarantine +
                                               "': " + std::to_string(bytes.size()) + "\n"))
        << r.output;
    EXPECT_FALSE(fs::exists(path("area1/gone.zip")));
    EXPECT_EQ(bytes, read_whole_file(below + "/gone.zip.1"));
    EXPECT_EQ("", read_whole_file(below + "/gone.zip"));
    EXPECT_EQ("KEEP.ZIP keep\r\n", dir_.read_file("area1/FILES.BBS"));
    std::string log = read_whole_file(quarantine + "/purged.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ('\n', log.back());
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = log.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(log.substr(start, tab - start));
    }
    fields.push_back(log.substr(start, log.size() - 1 - start));
    // Each removed line with its number, the line above it and its line end.
    ASSERT_EQ(12u, fields.size()) << log;
    EXPECT_EQ(19u, fields[0].size()) << fields[0];
    EXPECT_EQ("moved", fields[1]);
    EXPECT_EQ(path("area1/gone.zip"), fields[2]);
    EXPECT_EQ(below + "/gone.zip.1", fields[3]);
    EXPECT_EQ(std::to_string(bytes.size()), fields[4]);
    EXPECT_EQ(path("area1/FILES.BBS"), fields[5]);
    EXPECT_EQ((std::vector<std::string>{"2", "KEEP.ZIP keep", "GONE.ZIP gone\\r\\n", "3",
                                        "GONE.ZIP gone", "  | with\\tmore\\r\\n"}),
              std::vector<std::string>(fields.begin() + 6, fields.end()));
    if (c.mounted) {
      EXPECT_EQ(0, run_shell("umount " + shell_quote(quarantine)));
    }
  }
}

// A move to another file system that cannot be finished (the quarantine is
// full) leaves the archive, its entry and its record where they were, and
// the line keeps its mark.
TEST_F(SafePurgeTest, AQuarantineThatIsFullLeavesTheArchiveInPlace) {
  const std::string quarantine = path("mnt");
  fs::create_directories(quarantine);
  if (run_shell("mount -t tmpfs -o size=4k dupsift-test " + shell_quote(quarantine) +
                " 2>/dev/null") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: a full quarantine is not tested";
  }
  const std::vector<Member> big = {{"BIG.DAT", std::string(64 * 1024, 'b')}};
  zip("area1/KEEP.ZIP", big, "199801011200", 0);
  zip("area1/FULL.ZIP", big, "199701011200", 0);
  dir_.write_file("area1/FILES.BBS", "KEEP.ZIP keep\nFULL.ZIP full\n");
  write_config({path("area1/FILES.BBS")}, "QuarantineDirectory " + quarantine + "\n");
  build();
  const std::string bytes = dir_.read_file("area1/FULL.ZIP");
  const std::string report = hand_marked(analyze(), {"FULL.ZIP"});
  dir_.write_file("report.txt", report);
  RunResult r = purge();
  // The partial copy is gone again.
  EXPECT_FALSE(fs::exists(quarantine + path("area1") + "/FULL.ZIP"));
  EXPECT_EQ(0, run_shell("umount " + shell_quote(quarantine)));
  EXPECT_EQ(5, r.exit_code);
  EXPECT_NE(std::string::npos, r.output.find("Could not move file '" + path("area1") +
                                             "/FULL.ZIP' to '" + quarantine + path("area1") +
                                             "/FULL.ZIP'\nOS Error = 28 (No space left "
                                             "on device)\n"))
      << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("Marks read: 1, carried out: 0, already gone: 0, refused: 0, failed: 1"))
      << r.output;
  EXPECT_EQ(bytes, dir_.read_file("area1/FULL.ZIP"));
  EXPECT_EQ("KEEP.ZIP keep\nFULL.ZIP full\n", dir_.read_file("area1/FILES.BBS"));
  EXPECT_EQ(report, dir_.read_file("report.txt"));
}

}  // namespace
}  // namespace dupsift::testing
