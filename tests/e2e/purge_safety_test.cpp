// PURGE removes only what was marked, end to end with the real binary on
// sections of real ZIP archives: each set-up that real collections and
// careless hands produce, with its neighbours, as one table. The whole tree
// (every file's path, bytes, mode and date, outside the database and the
// quarantine log) is taken before and after each run, and nothing may
// change but the marked file, its entry lines, its record and the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/purge_tree.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<ZipMember> kDoom = {{"DOOM.EXE", std::string(3000, 'd')},
                                      {"README.TXT", "play\n"}};
const std::vector<ZipMember> kOther = {{"OTHER.TXT", "other\n"}};
const std::vector<ZipMember> kFar = {{"FAR.TXT", std::string(500, 'f')}};
const std::vector<ZipMember> kFirst = {{"FIRST.TXT", std::string(700, '1')}};

// The first section's list: a comment, the kept copy, the marked one with a
// description line, another archive.
constexpr char kList1[] =
    "-- Area one --\r\n"
    "KEEP.ZIP     the kept copy\r\n"
    "PKG.ZIP      the marked copy\r\n"
    "             | its second line\r\n"
    "OTHER.ZIP    something else\r\n";
// The list once PKG.ZIP's entry is gone.
constexpr char kList1WithoutPkg[] =
    "-- Area one --\r\n"
    "KEEP.ZIP     the kept copy\r\n"
    "OTHER.ZIP    something else\r\n";
constexpr char kList2[] = "FAR.ZIP   far away\nTWIN.ZIP  the twin\n  more of the twin\n";
// What carrying out the mark on line `line` of area1's PKG.ZIP changes:
// the file goes, its entry and description leave the list, its record is
// deleted and its line starred.
PurgeChanges pkg_carried_out(int line) {
  PurgeChanges changes;
  changes.gone = {"area1/PKG.ZIP"};
  changes.lists = {{"area1/FILES.BBS", kList1WithoutPkg}};
  changes.deleted_records = {"area1/PKG.ZIP"};
  changes.starred_lines = {line};
  return changes;
}
// The section indexed first: its PKG.ZIP is record 0, another archive of
// the marked one's name.
constexpr char kList0[] = "PKG.ZIP   first section's own\n";

// Why the tests that need root's powers (a mount, an attribute, a run
// without them) cannot run here; "" when they can.
std::string why_not_root() {
  if (run_shell("test \"$(id -u)\" = 0") != 0) return "the tests do not run as root";
  return "";
}

void skipped(const std::string& what, const std::string& why) {
  std::printf("[  SKIPPED ] %s: %s\n", what.c_str(), why.c_str());
}

// A test's set-up that cannot be made here is skipped with a message; the
// others of its table run.
struct Case {
  std::string what;
  // Changes the tree after the mark, before the run; "" when done, else
  // why the case cannot be made here.
  std::function<std::string(int line)> prepare = [](int) { return std::string(); };
  // Whole lines the run's output holds (the mark's line number given).
  std::function<std::vector<std::string>(int line)> lines = [](int) {
    return std::vector<std::string>();
  };
  int refused = 1;
  int failed = 0;
  bool unprivileged = false;  // the run without root's privileges
  // A dry run can tell the failure beforehand: the list cannot be replaced
  // or its owner cannot be kept (a full disk it cannot tell).
  bool dry_run_knows = false;
};

class PurgeSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = PurgeTree::unusable();
    if (!why.empty()) GTEST_SKIP() << why;
    t_ = std::make_unique<PurgeTree>();
  }

  // The collection of most cases: area0 with its own PKG.ZIP (record 0);
  // area1 with KEEP.ZIP and its perfect copy PKG.ZIP, OTHER.ZIP and an
  // unlisted NOTES.TXT; area2 with FAR.ZIP and TWIN.ZIP, another copy.
  void lay_out(bool quarantine, const std::string& extra = "") {
    t_->clear();
    t_->zip("area0/PKG.ZIP", kFirst, "199401011200");
    t_->write("area0/FILES.BBS", kList0);
    t_->zip("area1/KEEP.ZIP", kDoom, "199801011200");
    t_->zip("area1/PKG.ZIP", kDoom, "199701011200");
    t_->zip("area1/OTHER.ZIP", kOther, "199601011200");
    t_->write("area1/NOTES.TXT", "not listed\n");
    t_->write("area1/FILES.BBS", kList1);
    t_->zip("area2/FAR.ZIP", kFar, "199501011200");
    t_->zip("area2/TWIN.ZIP", kDoom, "199601011200");
    t_->write("area2/FILES.BBS", kList2);
    lists_ = {"area0/FILES.BBS", "area1/FILES.BBS", "area2/FILES.BBS"};
    configure(quarantine, extra);
  }
  void configure(bool quarantine, const std::string& extra = "") {
    if (quarantine) {
      t_->write_quarantine_config(lists_, extra);
    } else {
      t_->write_config(lists_, extra);
    }
  }

  // Builds, analyzes and marks the first line of `name`; the report's line
  // number of the mark (0 after a failure).
  int build_and_mark(const std::string& name, const std::vector<std::string>& more = {},
                     char mark = '-') {
    if (!t_->build()) return 0;
    std::string report = t_->analyze(more);
    int line = line_naming(report, name);
    EXPECT_NE(0, line) << name << " is not in the report:\n" << report;
    if (mark == '+') {
      // A description that differs from the one listed.
      std::string text = line_at(report, line);
      size_t at = text.find("[DESC: ");
      EXPECT_NE(std::string::npos, at) << text;
      if (at != std::string::npos) text = text.substr(0, at) + "[DESC: a new description]";
      report = with_line(report, line, text);
    }
    t_->write("report.txt", with_mark(report, line, mark));
    return line;
  }

  std::string summary(bool quarantine, int read, int done, int gone, int refused, int failed,
                      long long bytes) const {
    return quarantine
               ? purge_summary_moved(read, done, gone, refused, failed, t_->quarantine(), bytes)
               : purge_summary(read, done, gone, refused, failed, bytes);
  }

  // The wrapper of a run without root's privileges; "" with *why set when
  // there is none here or the tree is not reachable by it.
  std::string unprivileged_wrapper(std::string* why) const {
    std::string wrapper = unprivileged();
    if (wrapper.empty()) return "";  // not root: permissions hold already
    if (run_shell(wrapper + " true 2>/dev/null") != 0) {
      *why = "no unprivileged user can be taken on here";
      return "";
    }
    t_->open_to_everyone();
    if (run_shell(wrapper + " test -w " + shell_quote(t_->path("area1")) + " 2>/dev/null") != 0) {
      *why = "the tree is not reachable by an unprivileged user";
      return "";
    }
    return wrapper;
  }

  // Runs each case on a fresh collection with `marked` marked with `mark`
  // (in a report with `more`), deleted and quarantined: the run refuses or
  // fails the mark, says so, and changes nothing at all.
  void expect_unchanged(const std::vector<Case>& cases, const std::string& marked = "PKG.ZIP",
                        const std::vector<std::string>& more = {}, char mark = '-') {
    for (bool quarantine : {false, true}) {
      lay_out(quarantine);
      const int line = build_and_mark(marked, more, mark);
      ASSERT_NE(0, line);
      t_->save();
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what + (quarantine ? ", quarantined" : ", deleted"));
        t_->restore();
        // The tree is opened to an unprivileged user before the case
        // takes permissions away.
        std::string why;
        std::string wrapper = c.unprivileged ? unprivileged_wrapper(&why) : "";
        if (why.empty()) why = c.prepare(line);
        if (!why.empty()) {
          skipped(c.what, why);
          continue;
        }
        PurgeSnapshot before = snapshot(*t_);
        // A run that would wait on a FIFO for ever is ended.
        const std::string timed = "timeout 120" + (wrapper.empty() ? "" : " " + wrapper);
        // The dry run changes nothing either, and tells a refusal as the
        // run does.
        RunResult dry = t_->purge({"/DryRun"}, timed);
        if (c.dry_run_knows) {
          EXPECT_NE(
              std::string::npos,
              dry.output.find(" 0 would be carried out, 0 already gone, 0 refused, 1 failed;"))
              << dry.output;
        }
        if (c.failed == 0) {
          for (const std::string& l : c.lines ? c.lines(line) : std::vector<std::string>()) {
            EXPECT_TRUE(has_line(dry.output, l)) << l << "\n" << dry.output;
          }
          EXPECT_NE(
              std::string::npos,
              dry.output.find(" 0 would be carried out, 0 already gone, 1 refused, 0 failed;"))
              << dry.output;
        }
        expect_only(*t_, before, snapshot(*t_), {}, quarantine);
        RunResult r = t_->purge({}, timed);
        for (const std::string& l : c.lines ? c.lines(line) : std::vector<std::string>()) {
          EXPECT_TRUE(has_line(r.output, l)) << l << "\n" << r.output;
        }
        EXPECT_TRUE(has_line(r.output, summary(quarantine, 1, 0, 0, c.refused, c.failed, 0)))
            << r.output;
        EXPECT_EQ(c.failed != 0 ? 5 : 0, r.exit_code) << r.output;
        expect_only(*t_, before, snapshot(*t_), {}, quarantine);
      }
    }
  }

  std::string area(int n) const { return t_->path("area" + std::to_string(n)); }

  std::unique_ptr<PurgeTree> t_;
  std::vector<std::string> lists_;
};

// The baseline that every table below departs from: a marked copy goes,
// deleted or moved, with its entry lines and its record, and nothing else
// changes.
TEST_F(PurgeSafetyTest, AMarkedCopyGoesAndNothingElse) {
  for (bool quarantine : {false, true}) {
    SCOPED_TRACE(quarantine ? "quarantine" : "delete");
    lay_out(quarantine);
    int line = build_and_mark("PKG.ZIP");
    ASSERT_NE(0, line);
    const long long size = static_cast<long long>(fs::file_size(t_->path("area1/PKG.ZIP")));
    PurgeSnapshot before = snapshot(*t_);
    RunResult dry = t_->purge({"/DryRun"});
    EXPECT_EQ(0, dry.exit_code) << dry.output;
    expect_only(*t_, before, snapshot(*t_), {}, quarantine);
    RunResult r = t_->purge();
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_TRUE(has_line(r.output, summary(quarantine, 1, 1, 0, 0, 0, size))) << r.output;
    expect_only(*t_, before, snapshot(*t_), pkg_carried_out(line), quarantine);
    if (quarantine) {
      std::vector<LogEntry> log = log_entries(t_->log());
      ASSERT_EQ(1u, log.size()) << t_->log();
      EXPECT_EQ("moved", log[0].kind);
      EXPECT_EQ(t_->path("area1/FILES.BBS"), log[0].list);
      EXPECT_EQ((std::vector<std::string>{"PKG.ZIP      the marked copy",
                                          "             | its second line"}),
                log[0].lines);
    }
  }
}

// A section holding names that differ only in case: the file spelt as the
// list spells it is the one indexed and the one that goes; where none is
// spelt so and several match, the mark is refused.
TEST_F(PurgeSafetyTest, NamesThatDifferOnlyInCase) {
  // Stored, so that both archives have one size; dated in one minute.
  const std::vector<ZipMember> indexed = {{"DATA.BIN", std::string(2000, 'a')}};
  const std::vector<ZipMember> other = {{"DATA.BIN", std::string(2000, 'b')}};
  struct CaseCase {
    const char* what;
    const char* spelling;    // in FILES.BBS
    const char* indexed_as;  // the file with the indexed archive's bytes
    const char* other_as;    // the other file ("" none), made before BUILD
    const char* appears_as;  // the other file made after BUILD ("" none)
    const char* gone;        // the file that goes ("" when refused)
    const char* build_line;  // BUILD's warning, after the section's path ("" none)
  } cases[] = {
      {"listed upper case, a lower-case twin", "PKG00000.ZIP", "PKG00000.ZIP", "pkg00000.zip", "",
       "PKG00000.ZIP", ""},
      {"listed lower case, an upper-case twin", "pkg00000.zip", "pkg00000.zip", "PKG00000.ZIP", "",
       "pkg00000.zip", ""},
      {"listed upper case, only a lower-case file", "PKG00000.ZIP", "pkg00000.zip", "", "",
       "pkg00000.zip", ""},
      {"listed in mixed case, two files that differ in case", "Pkg00000.Zip", "PKG00000.ZIP",
       "pkg00000.zip", "", "",
       "/Pkg00000.Zip' matches several files that differ only in case; indexed 'PKG00000.ZIP'"},
      {"listed in mixed case, a twin made after BUILD", "Pkg00000.Zip", "PKG00000.ZIP", "",
       "pkg00000.zip", "", ""},
  };
  for (bool quarantine : {false, true}) {
    for (const CaseCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (quarantine ? ", quarantined" : ", deleted"));
      lay_out(quarantine);
      fs::remove(t_->path("area1/PKG.ZIP"));
      t_->zip("area1/KEEP.ZIP", indexed, "199801011200", 0);
      t_->zip(std::string("area1/") + c.indexed_as, indexed, "199701011200.10", 0);
      if (*c.other_as) t_->zip(std::string("area1/") + c.other_as, other, "199701011200.40", 0);
      t_->write("area1/FILES.BBS", "KEEP.ZIP  kept\r\n" + std::string(c.spelling) +
                                       "  the marked one\r\nOTHER.ZIP other\r\n");
      RunResult built = t_->run({"build", "database", "main", "/Quiet"});
      ASSERT_EQ(0, built.exit_code) << built.output;
      if (*c.build_line) {
        EXPECT_TRUE(has_line(built.output, "'" + area(1) + c.build_line)) << built.output;
      }
      std::string report = t_->analyze();
      int line = line_naming(report, "PKG00000.ZIP");
      ASSERT_NE(0, line) << report;
      t_->write("report.txt", with_mark(report, line));
      if (*c.appears_as) {
        t_->zip(std::string("area1/") + c.appears_as, other, "199701011200.40", 0);
      }
      const long long size =
          static_cast<long long>(fs::file_size(t_->path(std::string("area1/") + c.indexed_as)));
      PurgeSnapshot before = snapshot(*t_);
      RunResult r = t_->purge();
      EXPECT_EQ(0, r.exit_code) << r.output;
      if (*c.gone) {
        EXPECT_TRUE(has_line(r.output, summary(quarantine, 1, 1, 0, 0, 0, size))) << r.output;
        PurgeChanges changes;
        changes.gone = {std::string("area1/") + c.gone};
        changes.lists = {{"area1/FILES.BBS", "KEEP.ZIP  kept\r\nOTHER.ZIP other\r\n"}};
        changes.deleted_records = {"area1/PKG00000.ZIP"};
        changes.starred_lines = {line};
        expect_only(*t_, before, snapshot(*t_), changes, quarantine);
      } else {
        EXPECT_TRUE(has_line(r.output, "'" + area(1) + "/" + c.spelling +
                                           "' matches several files that differ only in case; "
                                           "not deleted"))
            << r.output;
        EXPECT_TRUE(has_line(r.output, summary(quarantine, 1, 0, 0, 1, 0, 0))) << r.output;
        expect_only(*t_, before, snapshot(*t_), {}, quarantine);
      }
    }
  }
}

// Where only several spellings that differ in case match a listed name,
// BUILD and UPDATE index the first of them in byte order and say which,
// once for the archive.
TEST_F(PurgeSafetyTest, IndexingTellsWhichOfSeveralSpellingsItTook) {
  const std::vector<ZipMember> first = {{"DATA.BIN", std::string(2000, 'a')}};
  const std::vector<ZipMember> second = {{"DATA.BIN", std::string(2000, 'b')}};
  for (const char* action : {"build", "update"}) {
    SCOPED_TRACE(action);
    lay_out(false);
    t_->zip("area1/PKG00000.ZIP", first, "199701011200.10", 0);
    t_->zip("area1/pkg00000.zip", second, "199701011200.40", 0);
    const std::string without = "KEEP.ZIP  kept\r\n";
    const std::string with = without + "Pkg00000.Zip  listed in mixed case\r\n";
    t_->write("area1/FILES.BBS", std::string(action) == "build" ? with : without);
    RunResult built = t_->run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, built.exit_code) << built.output;
    RunResult r = built;
    if (std::string(action) == "update") {
      t_->write("area1/FILES.BBS", with);
      r = t_->run({"update", "database", "main", "/Quiet"});
      ASSERT_EQ(0, r.exit_code) << r.output;
    }
    const std::string warning = "'" + area(1) +
                                "/Pkg00000.Zip' matches several files that differ only in case; "
                                "indexed 'PKG00000.ZIP'";
    const std::vector<std::string> lines = text_lines(r.output);
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), warning)) << warning << "\n" << r.output;
    // The record is the first spelling's: its seconds are 10.
    bool found = false;
    for (const ArchiveRecord& record : t_->database().archives) {
      if (record.name_text() != "PKG00000.ZIP" || record.deleted()) continue;
      found = true;
      EXPECT_EQ(10, record.second);
      EXPECT_EQ(static_cast<int32_t>(fs::file_size(t_->path("area1/PKG00000.ZIP"))), record.size);
    }
    EXPECT_TRUE(found) << "PKG00000.ZIP is not indexed";
  }
}

// RESETDATES, which opens indexed files as PURGE does: it dates the file
// spelt as its list spells it, never a twin of another case, and where
// only several other spellings match, none.
TEST_F(PurgeSafetyTest, ResetDatesDatesOnlyTheFileAsListed) {
  const std::vector<ZipMember> indexed = {{"DATA.BIN", std::string(2000, 'a')}};
  const std::vector<ZipMember> other = {{"DATA.BIN", std::string(2000, 'b')}};
  struct DatesCase {
    const char* what;
    const char* spelling;
    const char* indexed_as;
    const char* other_as;  // "" none
    const char* dated;     // "" none
  } cases[] = {
      {"listed upper case, a lower-case twin", "PKG00000.ZIP", "PKG00000.ZIP", "pkg00000.zip",
       "PKG00000.ZIP"},
      {"listed lower case, an upper-case twin", "pkg00000.zip", "pkg00000.zip", "PKG00000.ZIP",
       "pkg00000.zip"},
      {"listed upper case, only a lower-case file", "PKG00000.ZIP", "pkg00000.zip", "",
       "pkg00000.zip"},
      {"listed in mixed case, two files that differ in case", "Pkg00000.Zip", "PKG00000.ZIP",
       "pkg00000.zip", ""},
  };
  for (const DatesCase& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out(false);
    fs::remove(t_->path("area1/PKG.ZIP"));
    t_->zip(std::string("area1/") + c.indexed_as, indexed, "199701011200.10", 0);
    if (*c.other_as) t_->zip(std::string("area1/") + c.other_as, other, "199701011200.40", 0);
    t_->write("area1/FILES.BBS",
              "KEEP.ZIP  kept\r\n" + std::string(c.spelling) + "  the one\r\nOTHER.ZIP other\r\n");
    ASSERT_TRUE(t_->build());
    TreeState before = t_->state();
    RunResult r = t_->run({"resetdates", "database", "main", "/Quiet"});
    EXPECT_EQ(0, r.exit_code) << r.output;
    TreeState after = t_->state();
    // Every file re-dated has its members' date, 1994-01-02 13:45 UTC.
    const std::string dated = *c.dated ? std::string("area1/") + c.dated : "";
    bool listed_dated = false;
    for (auto& [file, state] : after) {
      auto was = before.find(file);
      if (was != before.end() && state.mtime_ns == 757518300LL * 1000000000LL &&
          was->second.mtime_ns != state.mtime_ns) {
        state.mtime_ns = was->second.mtime_ns;
        EXPECT_TRUE(file == dated || file == "area1/KEEP.ZIP" || file == "area1/OTHER.ZIP" ||
                    file.rfind("area0/", 0) == 0 || file.rfind("area2/", 0) == 0)
            << file << " was re-dated";
        listed_dated = listed_dated || file == dated;
      }
    }
    EXPECT_EQ(!dated.empty(), listed_dated) << "the listed file was not re-dated";
    EXPECT_EQ("", tree_differences(before, after));
    if (*c.other_as && std::string(c.spelling) != c.indexed_as &&
        std::string(c.spelling) != c.other_as) {
      EXPECT_TRUE(has_line(r.output, "'" + area(1) + "/" + c.spelling +
                                         "' matches several files that differ only in case; "
                                         "dates not changed"))
          << r.output;
    }
  }
}

// Only a regular file that can be opened is removed: a marked path that
// cannot be opened (without root's privileges) is refused with the OS
// error, one that is not a regular file with its own message; the mark is
// kept and nothing changes.
TEST_F(PurgeSafetyTest, APathThatCannotBeOpenedOrIsNoRegularFileIsRefused) {
  const std::string pkg = t_->path("area1/PKG.ZIP");
  auto not_regular = [&](int) {
    return std::vector<std::string>{"'" + pkg + "' is not a regular file; not deleted"};
  };
  std::vector<Case> cases = {
      {"the indexed file at mode 000",
       [&](int) {
         fs::permissions(pkg, fs::perms::none);
         return std::string();
       },
       [](int) { return std::vector<std::string>{"OS Error = 13 (Permission denied)"}; }, 1, 0,
       true},
      {"a file of the same size and date at mode 000",
       [&](int) {
         std::string bytes = t_->read("area1/PKG.ZIP");
         std::string stamp = "199701011200";
         t_->write("area1/PKG.ZIP", std::string(bytes.size(), 'x'));
         EXPECT_EQ(0, run_shell("TZ=UTC touch -t " + stamp + " " + shell_quote(pkg)));
         fs::permissions(pkg, fs::perms::none);
         return std::string();
       },
       [](int) { return std::vector<std::string>{"OS Error = 13 (Permission denied)"}; }, 1, 0,
       true},
      {"a FIFO",
       [&](int) {
         fs::remove(pkg);
         return run_shell("mkfifo " + shell_quote(pkg)) == 0 ? "" : "mkfifo failed";
       },
       not_regular},
      {"a FIFO, run without root's privileges",
       [&](int) {
         fs::remove(pkg);
         return run_shell("mkfifo -m 666 " + shell_quote(pkg)) == 0 ? "" : "mkfifo failed";
       },
       not_regular, 1, 0, true},
      {"a directory",
       [&](int) {
         fs::remove(pkg);
         t_->write("area1/PKG.ZIP/INSIDE.TXT", "inside\n");
         return std::string();
       },
       not_regular},
      {"a link to the kept copy, made after BUILD",
       [&](int) {
         fs::remove(pkg);
         fs::create_symlink("KEEP.ZIP", pkg);
         return std::string();
       },
       [&](int) {
         return std::vector<std::string>{"'" + pkg + "' is a link to '" +
                                         t_->path("area1/KEEP.ZIP") +
                                         "', which is listed too; not deleted"};
       }},
      {"a device",
       [&](int) {
         fs::remove(pkg);
         return run_shell("mknod " + shell_quote(pkg) + " c 1 3 2>/dev/null") == 0
                    ? ""
                    : "no device can be made here";
       },
       not_regular},
  };
  expect_unchanged(cases);
}

// A list that cannot be rewritten leaves the archive, its entry and its
// record as they were; the mark fails and the run ends with PURGE's
// failure code.
TEST_F(PurgeSafetyTest, AListThatCannotBeRewrittenLeavesTheArchive) {
  const std::string root_only = why_not_root();
  const std::string list = t_->path("area1/FILES.BBS");
  const std::string area1 = t_->path("area1");
  auto attribute = [&](const std::string& flag, const std::string& file) {
    if (!root_only.empty()) return root_only;
    if (run_shell("chattr " + flag + " " + shell_quote(file) + " 2>/dev/null") != 0) {
      return std::string("chattr ") + flag + " is not supported here";
    }
    std::string undo = flag;
    undo[0] = '-';
    t_->on_removal("chattr " + undo + " " + shell_quote(file));
    return std::string();
  };
  std::vector<Case> cases = {
      {"an immutable list", [&](int) { return attribute("+i", list); }, {}, 0, 1, false, true},
      {"an append-only list", [&](int) { return attribute("+a", list); }, {}, 0, 1, false, true},
      {"a directory that refuses renames",
       [&](int) { return attribute("+i", area1); },
       {},
       0,
       1,
       false,
       true},
      {"a read-only bind mount",
       [&](int) {
         if (!root_only.empty()) return root_only;
         if (run_shell("mount --bind " + shell_quote(area1) + " " + shell_quote(area1) +
                       " 2>/dev/null") != 0) {
           return std::string("no bind mount can be made here");
         }
         t_->on_removal("umount " + shell_quote(area1));
         if (run_shell("mount -o remount,bind,ro " + shell_quote(area1) + " 2>/dev/null") != 0) {
           return std::string("no read-only bind mount can be made here");
         }
         return std::string();
       },
       {},
       0,
       1,
       false,
       true},
      {"a full file system",
       [&](int) {
         if (!root_only.empty()) return root_only;
         // The section moves onto a small tmpfs, which is then filled.
         const std::string saved = t_->path("saved");
         fs::rename(area1, saved);
         fs::create_directory(area1);
         if (run_shell("mount -t tmpfs -o size=256k dupsift-test " + shell_quote(area1) +
                       " 2>/dev/null") != 0) {
           fs::remove(area1);
           fs::rename(saved, area1);
           return std::string("no tmpfs can be mounted here");
         }
         t_->on_removal("umount " + shell_quote(area1));
         EXPECT_EQ(0, run_shell("cp -a " + shell_quote(saved) + "/. " + shell_quote(area1)));
         fs::remove_all(saved);
         (void)run_shell("dd if=/dev/zero of=" + shell_quote(area1 + "/FILLER") +
                         " bs=4096 2>/dev/null; sync");
         return std::string();
       },
       {},
       0,
       1},
      {"a list whose owner cannot be kept, run without root's privileges",
       [&](int) {
         if (!root_only.empty()) return root_only;
         EXPECT_EQ(0, run_shell("chown 4321:4321 " + shell_quote(list) + " && chmod 666 " +
                                shell_quote(list)));
         return std::string();
       },
       {},
       0,
       1,
       true,
       true},
  };
  expect_unchanged(cases);
  // A new description fails on such a list as well, and changes nothing.
  expect_unchanged(cases, "PKG.ZIP", {"/Include=(addresses,descriptions)"}, '+');
}

// A marked entry that is a symbolic link: to another listed archive
// (of its section, of another section, of another database) it is refused;
// to a file that no list names, the link itself goes and never its target.
// A hard link is another name of the file: that name goes, the kept copy's
// stays as it was.
TEST_F(PurgeSafetyTest, AMarkedLinkNeverTakesItsTarget) {
  struct LinkCase {
    const char* what;
    std::string target;  // the link's text
    std::string shown;   // the listed file it leads to, "" when none is listed
    bool hard = false;   // a hard link: another name of the file, which goes
  };
  const std::vector<LinkCase> cases = {
      {"to the kept copy, relative", "KEEP.ZIP", t_->path("area1/KEEP.ZIP")},
      {"to the kept copy, absolute", t_->path("area1/KEEP.ZIP"), t_->path("area1/KEEP.ZIP")},
      {"to an archive of another section", t_->path("area2/TWIN.ZIP"), t_->path("area2/TWIN.ZIP")},
      {"to an archive of another database", t_->path("area3/THIRD.ZIP"),
       t_->path("area3/THIRD.ZIP")},
      {"to a file no list names", "SPARE.ZIP", ""},
      {"a hard link of the kept copy", "KEEP.ZIP", "", true},
  };
  const std::string other_database = "DatabaseName OTHER\nDatabaseDirectory " + t_->path("db2") +
                                     "\nFileSection_FILESBBS " + t_->path("area3/FILES.BBS") + "\n";
  for (bool quarantine : {false, true}) {
    for (const LinkCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (quarantine ? ", quarantined" : ", deleted"));
      lay_out(quarantine, other_database);
      t_->write("db2/.keep", "");
      t_->zip("area3/THIRD.ZIP", kDoom, "199501011200");
      t_->write("area3/FILES.BBS", "THIRD.ZIP third\n");
      t_->zip("area1/SPARE.ZIP", kDoom, "199501011200");
      if (c.hard) {
        fs::create_hard_link(t_->path("area1/" + c.target), t_->path("area1/LINK.ZIP"));
      } else {
        fs::create_symlink(c.target, t_->path("area1/LINK.ZIP"));
      }
      t_->write("area1/FILES.BBS", std::string(kList1) + "LINK.ZIP     the link\r\n");
      RunResult other = t_->run({"build", "database", "other", "/Quiet"});
      EXPECT_EQ(0, other.exit_code) << other.output;
      int line = build_and_mark("LINK.ZIP");
      ASSERT_NE(0, line);
      PurgeSnapshot before = snapshot(*t_);
      RunResult r = t_->purge();
      EXPECT_EQ(0, r.exit_code) << r.output;
      if (!c.shown.empty()) {
        EXPECT_TRUE(has_line(r.output, "'" + t_->path("area1/LINK.ZIP") + "' is a link to '" +
                                           c.shown + "', which is listed too; not deleted"))
            << r.output;
        EXPECT_TRUE(has_line(r.output, summary(quarantine, 1, 0, 0, 1, 0, 0))) << r.output;
        expect_only(*t_, before, snapshot(*t_), {}, quarantine);
      } else {
        PurgeChanges changes;
        changes.gone = {"area1/LINK.ZIP"};
        changes.lists = {{"area1/FILES.BBS", kList1}};
        changes.deleted_records = {"area1/LINK.ZIP"};
        changes.starred_lines = {line};
        expect_only(*t_, before, snapshot(*t_), changes, quarantine);
      }
    }
  }
}

// A report line is checked against its record: an address that is not all
// digits, or fields that disagree with the record at the address, keep the
// mark (the record at the leading digits of "00000x0" is area0's PKG.ZIP,
// another archive of the same name).
TEST_F(PurgeSafetyTest, AReportLineThatDisagreesWithItsRecordIsRefused) {
  // The columns of a Source or Matches line.
  auto edited = [&](int line, size_t column, const std::string& text) {
    std::string report = t_->read("report.txt");
    std::string l = line_at(report, line);
    l.replace(column, text.size(), text);
    t_->write("report.txt", with_line(report, line, l));
  };
  auto address = [&](int line, const std::string& token) {
    std::string report = t_->read("report.txt");
    std::string l = line_at(report, line);
    size_t at = l.find("[ADDR:");
    size_t end = l.find(']', at);
    l.replace(at + 6, end - at - 6, token);
    t_->write("report.txt", with_line(report, line, l));
    return std::string();
  };
  auto invalid = [](int line) {
    return std::vector<std::string>{str_printf("Invalid [ADDR:] tokne on line %d", line)};
  };
  auto disagrees = [](int line) {
    return std::vector<std::string>{str_printf(
        "'PKG.ZIP' at line %d does not match its database record; run ANALYZE again", line)};
  };
  auto field = [&](size_t column, std::function<std::string(const std::string&)> change) {
    return [=, this](int line) {
      std::string l = line_at(t_->read("report.txt"), line);
      edited(line, column, change(l));
      return std::string();
    };
  };
  auto number_plus_one = [](size_t column, size_t width) {
    return [=](const std::string& l) {
      long n = std::stol(l.substr(column, width));
      return str_printf("%*ld", static_cast<int>(width), n + 1);
    };
  };
  std::vector<Case> cases = {
      {"an address with a letter", [&](int line) { return address(line, "00000x0"); }, invalid},
      {"an address of a letter", [&](int line) { return address(line, "x"); }, invalid},
      {"an address in hexadecimal", [&](int line) { return address(line, "0x00034"); }, invalid},
      {"an address with a sign", [&](int line) { return address(line, "+0000052"); }, invalid},
      {"an address with a minus", [&](int line) { return address(line, "-0000052"); }, invalid},
      {"an address with a letter after",
       [&](int line) {
         std::string l = line_at(t_->read("report.txt"), line);
         size_t at = l.find("[ADDR:") + 6;
         return address(line, l.substr(at, 7) + "x");
       },
       invalid},
      {"an empty address", [&](int line) { return address(line, ""); }, invalid},
      {"another archive's address, of the same name",
       [&](int line) { return address(line, "0000000"); }, disagrees},
      {"the size", field(26, number_plus_one(26, 7)), disagrees},
      {"the month",
       field(36, [](const std::string& l) { return l.substr(36, 2) == "01" ? "02" : "01"; }),
       disagrees},
      {"the year", field(42, [](const std::string&) { return std::string("1990"); }), disagrees},
      {"the seconds",
       field(53, [](const std::string& l) { return l.substr(53, 2) == "07" ? "08" : "07"; }),
       disagrees},
      {"the member count", field(58, number_plus_one(58, 3)), disagrees},
      {"the name and the size",
       [&](int line) {
         std::string l = line_at(t_->read("report.txt"), line);
         edited(line, 26, number_plus_one(26, 7)(l));
         edited(line, 11, "KEEP.ZIP    ");
         return std::string();
       },
       [](int line) {
         return std::vector<std::string>{str_printf(
             "File name 'KEEP.ZIP' at line %d does not match database entry name 'PKG.ZIP'.  "
             "Database is out-of-sync and must be re-built.",
             line)};
       }},
  };
  expect_unchanged(cases);

  // A mark where no mark belongs, and a line without its address, are
  // refused as well.
  int separator_line = 0;
  auto separator = [&] {
    std::vector<std::string> lines = text_lines(t_->read("report.txt"));
    for (size_t n = 0; n < lines.size(); ++n) {
      if (lines[n].rfind("  ----", 0) == 0) return static_cast<int>(n + 1);
    }
    return 0;
  };
  auto mark_moved = [&](std::function<int()> to) {
    return [=, this](int line) {
      std::string report = with_mark(t_->read("report.txt"), line, ' ');
      t_->write("report.txt", with_mark(report, to()));
      return std::string();
    };
  };
  auto no_address = [](std::function<int(int)> at) {
    return [=](int line) {
      return std::vector<std::string>{
          str_printf("No [ADDR:] token found on line %d.  Use /Include=Addresses", at(line))};
    };
  };
  std::vector<Case> misplaced = {
      {"a mark on the box rule", mark_moved([] { return 2; }), no_address([](int) { return 2; })},
      {"a mark on an empty line", mark_moved([] { return 1; }),
       [](int) { return std::vector<std::string>{"Invalid line marked in input file at line 1"}; }},
      {"a mark on the group separator", mark_moved([&] { return separator_line = separator(); }),
       no_address([&](int) { return separator_line; })},
      {"a marked line without its address",
       [&](int line) {
         std::string report = t_->read("report.txt");
         std::string text = line_at(report, line);
         text = text.substr(0, text.find(" [ADDR:"));
         t_->write("report.txt", with_line(report, line, text));
         return std::string();
       },
       no_address([](int line) { return line; })},
  };
  expect_unchanged(misplaced);

  // The name's message stands alone.
  lay_out(false);
  int line = build_and_mark("PKG.ZIP");
  ASSERT_NE(0, line);
  std::string l = line_at(t_->read("report.txt"), line);
  l.replace(11, 12, "KEEP.ZIP    ");
  l.replace(26, 7, "   9999");
  t_->write("report.txt", with_line(t_->read("report.txt"), line, l));
  RunResult r = t_->purge();
  EXPECT_EQ(std::string::npos, r.output.find("does not match its database record")) << r.output;

  // With the paths include the section directory is checked as well.
  std::vector<Case> paths = {
      {"the section's directory",
       [&](int line) {
         std::string report = t_->read("report.txt");
         std::string text = line_at(report, line);
         size_t at = text.find("[" + area(1));
         EXPECT_NE(std::string::npos, at) << text;
         if (at != std::string::npos) text.replace(at + 1, area(1).size(), area(2));
         t_->write("report.txt", with_line(report, line, text));
         return std::string();
       },
       disagrees},
  };
  expect_unchanged(paths, "PKG.ZIP", {"/Include=(addresses,paths)"});
}

// A report of archive names: area0 and area1 each hold a PKG.ZIP, one group.
// The marked line's archive goes and the other of its name stays; a line
// whose columns were edited is refused.
TEST_F(PurgeSafetyTest, AReportOfNamesActsOnTheMarkedLineOnly) {
  struct NamesCase {
    const char* what;
    size_t column;     // of the field edited on a name line
    std::string text;  // "" nothing edited
  } cases[] = {
      {"the line as written", 0, ""},
      {"the size", 17, "   9999"},
      {"the day", 30, "28"},
      {"the member count", 49, "  9"},
  };
  for (const NamesCase& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out(false);
    ASSERT_TRUE(t_->build());
    std::filesystem::remove(t_->path("report.txt"));
    RunResult analyzed =
        t_->run({"analyze", "database", "main", "/Quiet", "/Report=DUPARCHIVENAMES",
                 "/Include=(addresses,paths)", "/Output=report.txt"});
    ASSERT_EQ(0, analyzed.exit_code) << analyzed.output;
    std::string report = t_->read("report.txt");
    // The line of area1's PKG.ZIP.
    int line = 0;
    std::vector<std::string> lines = text_lines(report);
    for (size_t n = 0; n < lines.size(); ++n) {
      if (archive_line_name(lines[n]) == "PKG.ZIP" &&
          lines[n].find("[" + area(1)) != std::string::npos) {
        line = static_cast<int>(n + 1);
      }
    }
    ASSERT_NE(0, line) << report;
    std::string text = line_at(report, line);
    text[0] = '-';
    if (!c.text.empty()) text.replace(c.column, c.text.size(), c.text);
    t_->write("report.txt", with_line(report, line, text));
    const long long size = static_cast<long long>(fs::file_size(t_->path("area1/PKG.ZIP")));
    PurgeSnapshot before = snapshot(*t_);
    RunResult r = t_->purge();
    EXPECT_EQ(0, r.exit_code) << r.output;
    if (c.text.empty()) {
      EXPECT_TRUE(has_line(r.output, summary(false, 1, 1, 0, 0, 0, size))) << r.output;
      expect_only(*t_, before, snapshot(*t_), pkg_carried_out(line), false);
    } else {
      EXPECT_TRUE(has_line(r.output, str_printf("'PKG.ZIP' at line %d does not match its database "
                                                "record; run ANALYZE again",
                                                line)))
          << r.output;
      EXPECT_TRUE(has_line(r.output, summary(false, 1, 0, 0, 1, 0, 0))) << r.output;
      expect_only(*t_, before, snapshot(*t_), {}, false);
    }
  }
}

// A quarantine log that cannot be written stops the run before anything is
// done; a log write that fails stops it at that mark.
TEST_F(PurgeSafetyTest, AQuarantineLogThatCannotBeWrittenStopsTheRun) {
  const std::string root_only = why_not_root();
  const std::string log = t_->path("quarantine/purged.log");
  auto cannot_write = [&](const std::string& os_error) {
    return [=](int) {
      return std::vector<std::string>{"Could not write to quarantine log '" + log + "'", os_error};
    };
  };
  struct LogCase {
    Case c;
    bool opened;  // the log opens: the write fails
  };
  std::vector<LogCase> cases = {
      {{"the log is a directory",
        [&](int) {
          fs::create_directories(log);
          return std::string();
        },
        cannot_write("OS Error = 21 (Is a directory)"), 0, 1},
       false},
      {{"an immutable log",
        [&](int) {
          if (!root_only.empty()) return root_only;
          t_->write("quarantine/purged.log", "");
          if (run_shell("chattr +i " + shell_quote(log) + " 2>/dev/null") != 0) {
            return std::string("chattr +i is not supported here");
          }
          t_->on_removal("chattr -i " + shell_quote(log));
          return std::string();
        },
        cannot_write("OS Error = 1 (Operation not permitted)"), 0, 1},
       false},
      {{"a quarantine that cannot be written, run without root's privileges",
        [&](int) {
          fs::create_directories(t_->quarantine());
          return std::string();
        },
        cannot_write("OS Error = 13 (Permission denied)"), 0, 1, true},
       false},
      {{"a log on a full file system",
        [&](int) {
          if (!root_only.empty()) return root_only;
          fs::create_directories(t_->quarantine());
          if (run_shell("mount -t tmpfs -o size=64k dupsift-test " + shell_quote(t_->quarantine()) +
                        " 2>/dev/null") != 0) {
            return std::string("no tmpfs can be mounted here");
          }
          t_->on_removal("umount " + shell_quote(t_->quarantine()));
          (void)run_shell("dd if=/dev/zero of=" + shell_quote(t_->quarantine() + "/FILLER") +
                          " bs=4096 2>/dev/null; sync");
          return std::string();
        },
        cannot_write("OS Error = 28 (No space left on device)"), 0, 1},
       true},
  };
  for (const LogCase& k : cases) {
    SCOPED_TRACE(k.c.what);
    lay_out(true);
    // Two marks: neither is carried out.
    ASSERT_TRUE(t_->build());
    std::string report = t_->analyze();
    int first = line_naming(report, "PKG.ZIP");
    int second = line_naming(report, "TWIN.ZIP");
    ASSERT_NE(0, first);
    ASSERT_NE(0, second);
    t_->write("report.txt", with_mark(with_mark(report, first), second));
    std::string why = k.c.prepare(first);
    std::string wrapper;
    if (why.empty() && k.c.unprivileged) {
      wrapper = unprivileged_wrapper(&why);
      if (why.empty()) fs::permissions(t_->quarantine(), fs::perms(0555));
    }
    if (!why.empty()) {
      skipped(k.c.what, why);
      continue;
    }
    PurgeSnapshot before = snapshot(*t_);
    RunResult r = t_->purge({}, wrapper);
    for (const std::string& l : k.c.lines(first)) {
      EXPECT_TRUE(has_line(r.output, l)) << l << "\n" << r.output;
    }
    EXPECT_EQ(5, r.exit_code) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Moved file")) << r.output;
    if (k.opened) {
      // The mark whose line could not be written failed; the next was not
      // read.
      EXPECT_TRUE(has_line(r.output, summary(true, 1, 0, 0, 0, 1, 0))) << r.output;
    }
    PurgeSnapshot after = snapshot(*t_);
    after.log = before.log;  // a log that cannot be written holds nothing new
    expect_only(*t_, before, after, {}, true);
  }
}

// A quarantine that holds the marked file's name already, in any form:
// what is there stays as it was, and the file lands beside it under a new
// name, logged.
TEST_F(PurgeSafetyTest, AQuarantineThatHoldsTheNameAlreadyKeepsWhatItHolds) {
  struct TakenCase {
    const char* what;
    std::function<void(const std::string& target)> make;  // at the target's path
  } cases[] = {
      {"a file of that name",
       [&](const std::string& target) {
         fs::create_directories(fs::path(target).parent_path());
         t_->write(fs::path(target).lexically_relative(t_->root()).string(), "quarantined\n");
       }},
      {"a file of that name in lower case",
       [&](const std::string& target) {
         fs::create_directories(fs::path(target).parent_path());
         t_->write(
             (fs::path(target).parent_path() / "pkg.zip").lexically_relative(t_->root()).string(),
             "quarantined\n");
       }},
      {"a directory of that name",
       [&](const std::string& target) {
         fs::create_directories(target);
         t_->write(fs::path(target + "/INSIDE.TXT").lexically_relative(t_->root()).string(),
                   "inside\n");
       }},
      {"a dangling link of that name",
       [&](const std::string& target) {
         fs::create_directories(fs::path(target).parent_path());
         fs::create_symlink(t_->path("nowhere"), target);
       }},
      {"a link of that name to a file of the tree",
       [&](const std::string& target) {
         fs::create_directories(fs::path(target).parent_path());
         fs::create_symlink(t_->path("area1/NOTES.TXT"), target);
       }},
  };
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out(true);
    int line = build_and_mark("PKG.ZIP");
    ASSERT_NE(0, line);
    c.make(t_->quarantined("area1/PKG.ZIP"));
    const long long size = static_cast<long long>(fs::file_size(t_->path("area1/PKG.ZIP")));
    PurgeSnapshot before = snapshot(*t_);
    RunResult r = t_->purge();
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_TRUE(has_line(r.output, summary(true, 1, 1, 0, 0, 0, size))) << r.output;
    expect_only(*t_, before, snapshot(*t_), pkg_carried_out(line), true);
  }
}

// One record marked on two lines is carried out once; a mark whose record
// an earlier run removed is refused, even when its file was put back.
TEST_F(PurgeSafetyTest, ARecordIsCarriedOutOnce) {
  for (bool quarantine : {false, true}) {
    SCOPED_TRACE(quarantine ? "quarantined" : "deleted");
    lay_out(quarantine);
    int line = build_and_mark("PKG.ZIP");
    ASSERT_NE(0, line);
    const long long size = static_cast<long long>(fs::file_size(t_->path("area1/PKG.ZIP")));
    // The marked line again, right after it.
    std::string report = t_->read("report.txt");
    std::string marked = line_at(report, line);
    size_t end = report.find('\n', report.find(marked)) + 1;
    report.insert(end, marked + "\n");
    t_->write("report.txt", report);
    PurgeSnapshot before = snapshot(*t_);
    RunResult r = t_->purge();
    EXPECT_EQ(0, r.exit_code) << r.output;
    EXPECT_TRUE(has_line(
        r.output, str_printf("'PKG.ZIP' at line %d was carried out at line %d", line + 1, line)))
        << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Could not delete file")) << r.output;
    EXPECT_TRUE(has_line(r.output, summary(quarantine, 2, 1, 0, 1, 0, size))) << r.output;
    expect_only(*t_, before, snapshot(*t_), pkg_carried_out(line), quarantine);

    // The report marked again: its record is deleted. The file put back by
    // hand (with its entry) stays.
    for (bool put_back : {false, true}) {
      SCOPED_TRACE(put_back ? "put back" : "not put back");
      t_->write("report.txt", with_mark(t_->read("report.txt"), line, '-'));
      if (put_back) {
        t_->write("area1/FILES.BBS", kList1);
        t_->zip("area1/PKG.ZIP", kDoom, "199701011200");
      }
      PurgeSnapshot again = snapshot(*t_);
      r = t_->purge();
      EXPECT_EQ(0, r.exit_code) << r.output;
      const std::string removed =
          str_printf("'PKG.ZIP' at line %d was removed by an earlier run; run ANALYZE again", line);
      EXPECT_TRUE(has_line(r.output, removed)) << r.output;
      EXPECT_TRUE(has_line(r.output, summary(quarantine, 2, 0, 0, 2, 0, 0))) << r.output;
      expect_only(*t_, again, snapshot(*t_), {}, quarantine);
    }
  }
}

// A marked file that is already gone never reaches the deletion: its entry
// lines and its record go (logged with a quarantine), and the summary
// counts it as already gone, 0 bytes freed.
TEST_F(PurgeSafetyTest, AFileAlreadyGoneIsCountedAsSuch) {
  struct GoneCase {
    const char* what;
    bool entry_gone;  // its entry was taken out of the list by hand too
  } cases[] = {{"the file is gone", false}, {"the file and its entry are gone", true}};
  for (bool quarantine : {false, true}) {
    for (const GoneCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (quarantine ? ", quarantined" : ", deleted"));
      lay_out(quarantine);
      int line = build_and_mark("PKG.ZIP");
      ASSERT_NE(0, line);
      fs::remove(t_->path("area1/PKG.ZIP"));
      if (c.entry_gone) t_->write("area1/FILES.BBS", kList1WithoutPkg);
      PurgeSnapshot before = snapshot(*t_);
      RunResult r = t_->purge();
      EXPECT_EQ(0, r.exit_code) << r.output;
      EXPECT_EQ(std::string::npos, r.output.find("Could not delete file")) << r.output;
      EXPECT_EQ(std::string::npos, r.output.find("OS Error")) << r.output;
      EXPECT_TRUE(has_line(r.output, summary(quarantine, 1, 0, 1, 0, 0, 0))) << r.output;
      PurgeChanges changes;
      changes.lists = {{"area1/FILES.BBS", kList1WithoutPkg}};
      changes.deleted_records = {"area1/PKG.ZIP"};
      changes.starred_lines = {line};
      if (quarantine) changes.logged = {"area1/PKG.ZIP"};
      expect_only(*t_, before, snapshot(*t_), changes, quarantine);
    }
  }
}

// A refused mark is no failure: PURGE ends with 0; a failed one ends it
// with 5, and the marks around it are carried out.
TEST_F(PurgeSafetyTest, TheExitCodeTellsAFailureAndOnlyAFailure) {
  const std::string root_only = why_not_root();
  struct ExitCase {
    const char* what;
    std::function<std::string()> spoil;  // spoils TWIN.ZIP's mark
    int refused, failed;
  } cases[] = {
      {"one carried out, one refused",
       [&] {
         fs::remove(t_->path("area2/TWIN.ZIP"));
         return run_shell("mkfifo " + shell_quote(t_->path("area2/TWIN.ZIP"))) == 0
                    ? ""
                    : "mkfifo failed";
       },
       1, 0},
      {"one carried out, one failed",
       [&] {
         if (!root_only.empty()) return root_only;
         const std::string list = t_->path("area2/FILES.BBS");
         if (run_shell("chattr +i " + shell_quote(list) + " 2>/dev/null") != 0) {
           return std::string("chattr +i is not supported here");
         }
         t_->on_removal("chattr -i " + shell_quote(list));
         return std::string();
       },
       0, 1},
  };
  for (bool quarantine : {false, true}) {
    for (const ExitCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (quarantine ? ", quarantined" : ", deleted"));
      lay_out(quarantine);
      ASSERT_TRUE(t_->build());
      std::string report = t_->analyze();
      int pkg = line_naming(report, "PKG.ZIP");
      int twin = line_naming(report, "TWIN.ZIP");
      ASSERT_NE(0, pkg);
      ASSERT_NE(0, twin);
      t_->write("report.txt", with_mark(with_mark(report, pkg), twin));
      const long long size = static_cast<long long>(fs::file_size(t_->path("area1/PKG.ZIP")));
      std::string why = c.spoil();
      if (!why.empty()) {
        skipped(c.what, why);
        continue;
      }
      PurgeSnapshot before = snapshot(*t_);
      RunResult r = t_->purge({}, "timeout 120");
      EXPECT_EQ(c.failed != 0 ? 5 : 0, r.exit_code) << r.output;
      EXPECT_TRUE(has_line(r.output, summary(quarantine, 2, 1, 0, c.refused, c.failed, size)))
          << r.output;
      expect_only(*t_, before, snapshot(*t_), pkg_carried_out(pkg), quarantine);
    }
  }
}

}  // namespace
}  // namespace dupsift::testing
