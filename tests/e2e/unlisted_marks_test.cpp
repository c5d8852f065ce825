// Marks on the UNLISTED report as careless hands and real trees leave
// them, end to end with the real binary: lines edited by hand, files that
// changed kind since the report, a finding marked twice, names a report
// line cannot tell apart, links. A mark is carried out on the one file its
// line shows, or refused with a message; nothing else in the sections
// changes (every file's path, bytes, mode and date).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/temp_dir.h"
#include "support/tree_state.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

namespace fs = std::filesystem;

class UnlistedMarksTest : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return dir_.path() + "/" + relative; }

  RunResult run(const std::vector<std::string>& args) {
    return run_dupsift(dir_.path(), args, {{"TZ", "UTC"}});
  }

  void touch(const std::string& relative) {
    ASSERT_EQ(0, run_shell("TZ=UTC touch -h -t 199801020304.06 " + shell_quote(path(relative))));
  }

  // Section area lists Foo.zip; beside it files no list names: NOTES.TXT,
  // FOO.ZIP (Foo.zip in upper case), "x.txt" and "x.txt " (one blank
  // more) of one size and date, a link to an archive outside the sections.
  // Section area2 lists OTHER.ZIP.
  void lay_out() {
    dir_.write_file("db/.keep", "");
    dir_.write_file("work/.keep", "");
    dir_.write_file("Dupsift.cfg", "WorkDirectory " + path("work") +
                                       "\nDatabaseName MAIN\nDatabaseDirectory " + path("db") +
                                       "\nFileSection_FILESBBS " + path("area/FILES.BBS") +
                                       "\nFileSection_FILESBBS " + path("area2/FILES.BBS") +
                                       "\nArchiveExtension ZIP\nArchiveList builtin\n");
    dir_.write_file("tmp/M.TXT", "a member\n");
    for (const char* zip : {"area/Foo.zip", "area2/OTHER.ZIP", "outside/TARGET.ZIP"}) {
      fs::create_directories(fs::path(path(zip)).parent_path());
      ASSERT_EQ(0, run_shell("cd " + shell_quote(path("tmp")) + " && zip -q -X -0 " +
                             shell_quote(path(zip)) + " M.TXT"));
    }
    dir_.write_file("area/NOTES.TXT", "notes\n");
    dir_.write_file("area/FOO.ZIP", "another file\n");
    dir_.write_file("area/x.txt", "x\n");
    dir_.write_file("area/x.txt ", "y\n");
    dir_.write_file("area/+PLUS.ZIP", "plus\n");
    dir_.write_file("area/-DASH.ZIP", "dash\n");
    fs::create_symlink("../outside/TARGET.ZIP", path("area/LINK.ZIP"));
    dir_.write_file("area/FILES.BBS", "Foo.zip  listed\r\n");
    dir_.write_file("area2/FILES.BBS", "OTHER.ZIP other\n");
    for (const char* file :
         {"area/Foo.zip", "area/NOTES.TXT", "area/FOO.ZIP", "area/x.txt", "area/x.txt ",
          "area/LINK.ZIP", "area2/OTHER.ZIP", "outside/TARGET.ZIP"}) {
      ASSERT_NO_FATAL_FAILURE(touch(file));
    }
    RunResult built = run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, built.exit_code) << built.output;
  }

  // Everything but the database, the work directory and the report.
  TreeState collection() const {
    return tree_state(dir_.path(), [](const std::string& relative) {
      return relative == "db" || relative == "work" || relative == "tmp" ||
             relative == "report.txt";
    });
  }

  TempDir dir_;
};

TEST_F(UnlistedMarksTest, AMarkActsOnTheOneFileItsLineShowsOrIsRefused) {
  struct Case {
    const char* what;
    const char* line;  // the start of the line marked, after its mark column
    char mark;
    // Edits the marked line; may be empty.
    std::function<void(std::string* line)> edit;
    // Runs between ANALYZE and PURGE; may be empty.
    std::function<void()> between;
    // A line of the output; "{line}" stands for the marked line's number.
    std::string message;
    std::vector<std::string> gone;  // what the mark removes
    std::string list;               // area's FILES.BBS after it ("": as before)
    bool twice = false;             // the marked line twice in the report
  };
  auto replace = [](std::string from, std::string to) {
    return [from, to](std::string* line) {
      size_t at = line->find(from);
      ASSERT_NE(std::string::npos, at) << *line;
      line->replace(at, from.size(), to);
    };
  };
  const std::string area = path("area");
  const std::string changed =
      "'NOTES.TXT' at line {line} is no longer as the report shows it; run ANALYZE again";
  const Case cases[] = {
      {"the size mistyped",
       " Unlisted File: NOTES.TXT ",
       '-',
       replace("|       6 |", "|      60 |"),
       nullptr,
       changed,
       {},
       ""},
      {"the date mistyped",
       " Unlisted File: NOTES.TXT ",
       '-',
       replace("01/02/1998 03:04:06", "01/02/1998 03:04:08"),
       nullptr,
       changed,
       {},
       ""},
      {"the [PATH:] of another section",
       " Unlisted File: NOTES.TXT ",
       '-',
       replace("[PATH:" + area + "]", "[PATH:" + area + "2]"),
       nullptr,
       changed,
       {},
       ""},
      {"the [PATH:] of no section",
       " Unlisted File: NOTES.TXT ",
       '-',
       replace("[PATH:" + area + "]", "[PATH:" + area + "/sub]"),
       nullptr,
       "'NOTES.TXT' at line {line} names no section of the database",
       {},
       ""},
      {"no [PATH:]",
       " Unlisted File: NOTES.TXT ",
       '-',
       replace(" [PATH:" + area + "]", ""),
       nullptr,
       "No [PATH:] token found on line {line}",
       {},
       ""},
      {"the file replaced by a FIFO",
       " Unlisted File: NOTES.TXT ",
       '-',
       nullptr,
       [&] {
         fs::remove(path("area/NOTES.TXT"));
         ASSERT_EQ(0, ::mkfifo(path("area/NOTES.TXT").c_str(), 0644));
       },
       changed,
       {},
       ""},
      {"the file replaced by a directory",
       " Unlisted File: NOTES.TXT ",
       '-',
       nullptr,
       [&] {
         fs::remove(path("area/NOTES.TXT"));
         fs::create_directories(path("area/NOTES.TXT/inside"));
       },
       changed,
       {},
       ""},
      {"a deletion marked twice",
       " Unlisted File: NOTES.TXT ",
       '-',
       nullptr,
       nullptr,
       "'NOTES.TXT' at line {next} was carried out at line {line}",
       {"area/NOTES.TXT"},
       "",
       true},
      {"a listing marked twice",
       " Unlisted File: NOTES.TXT ",
       '+',
       replace("[DESC: ]", "[DESC: Notes]"),
       nullptr,
       "'NOTES.TXT' at line {next} was carried out at line {line}",
       {},
       "Foo.zip  listed\r\nNOTES.TXT Notes\r\n",
       true},
      {"a listing of a case variant of a listed name",
       " Unlisted File: FOO.ZIP ",
       '+',
       replace("[DESC: ]", "[DESC: the same name]"),
       nullptr,
       "'" + area + "/FOO.ZIP' differs only in case from an entry of '" + area +
           "/FILES.BBS'; not listed",
       {},
       ""},
      {"a listing of a name that would continue the entry above",
       " Unlisted File: +PLUS.ZIP ",
       '+',
       replace("[DESC: ]", "[DESC: plus]"),
       nullptr,
       "'" + area +
           "/+PLUS.ZIP' begins with a character that a FILES.BBS entry cannot begin "
           "with; not listed",
       {},
       ""},
      {"a listing of a name that would be a heading",
       " Unlisted File: -DASH.ZIP ",
       '+',
       replace("[DESC: ]", "[DESC: dash]"),
       nullptr,
       "'" + area +
           "/-DASH.ZIP' begins with a character that a FILES.BBS entry cannot begin "
           "with; not listed",
       {},
       ""},
      {"a link deleted",
       " Unlisted File: LINK.ZIP ",
       '-',
       nullptr,
       nullptr,
       "",
       {"area/LINK.ZIP"},
       ""},
      {"a name a line shows as another's",
       " Unlisted File: x.txt ",
       '-',
       nullptr,
       nullptr,
       "'x.txt' at line {line} matches several files that a report line shows alike; not carried "
       "out",
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* gone : {"area", "area2", "outside", "db", "report.txt"}) {
      fs::remove_all(path(gone));
    }
    ASSERT_NO_FATAL_FAILURE(lay_out());
    RunResult analyzed = run({"analyze", "database", "main", "/Report=UNLISTED",
                              "/Include=descriptions", "/Output=report.txt", "/Quiet"});
    ASSERT_EQ(0, analyzed.exit_code) << analyzed.output;
    std::string report = dir_.read_file("report.txt");
    size_t start = report.find("\n " + std::string(c.line));
    ASSERT_NE(std::string::npos, start) << report;
    ++start;
    size_t end = report.find('\n', start);
    std::string line = report.substr(start, end - start);
    line[0] = c.mark;
    if (c.edit) c.edit(&line);
    report.replace(start, end - start, c.twice ? line + "\n" + line : line);
    dir_.write_file("report.txt", report);
    const long number =
        1 + static_cast<long>(std::count(report.begin(), report.begin() + start, '\n'));
    if (c.between) c.between();

    TreeState expected = collection();
    for (const std::string& gone : c.gone) expected.erase(gone);
    RunResult r = run({"purge", "database", "main", "/Input=report.txt"});
    EXPECT_EQ(0, r.exit_code) << r.output;
    std::string message = c.message;
    for (const auto& [word, value] : {std::pair<std::string, long>{"{line}", number},
                                      std::pair<std::string, long>{"{next}", number + 1}}) {
      for (size_t at; (at = message.find(word)) != std::string::npos;) {
        message.replace(at, word.size(), std::to_string(value));
      }
    }
    if (!message.empty()) {
      EXPECT_NE(std::string::npos, r.output.find("\n" + message + "\n")) << r.output;
    }
    TreeState after = collection();
    if (!c.list.empty()) {
      EXPECT_EQ(c.list, dir_.read_file("area/FILES.BBS"));
      for (const char* list : {"area/FILES.BBS", "area/FILES.bak"}) {
        after.erase(list);
        expected.erase(list);
      }
    }
    EXPECT_EQ(expected, after) << r.output;
  }
}

// A file whose name holds a backslash is no finding: the program reads a
// backslash as a separator, and the name would reach another file.
TEST_F(UnlistedMarksTest, ANameWithABackslashIsNoFinding) {
  ASSERT_NO_FATAL_FAILURE(lay_out());
  dir_.write_file("area/sub/keep.txt", "keep me\n");
  dir_.write_file("area/sub\\keep.txt", "x\n");
  RunResult r =
      run({"analyze", "database", "main", "/Report=UNLISTED", "/Output=report.txt", "/Quiet"});
  ASSERT_EQ(0, r.exit_code) << r.output;
  std::string report = dir_.read_file("report.txt");
  EXPECT_EQ(std::string::npos, report.find("keep.txt")) << report;
  EXPECT_NE(std::string::npos, report.find("Unlisted File: NOTES.TXT ")) << report;
}

// The program's own files in a section (its database, the report, the log,
// the configuration) are no findings, and a mark on a line made for one by
// hand is refused: the database would lose a file it holds open.
TEST_F(UnlistedMarksTest, TheProgramsOwnFilesAreNoFindings) {
  ASSERT_NO_FATAL_FAILURE(lay_out());
  std::string config = dir_.read_file("Dupsift.cfg");
  config.replace(config.find(path("db")), path("db").size(), path("area"));
  dir_.write_file("area/Dupsift.cfg", config + "LogFile " + path("area/run.log") + "\n");
  const std::map<std::string, std::string> env = {{"TZ", "UTC"},
                                                  {"DUPSIFT_CONFIG", path("area/Dupsift.cfg")}};
  ASSERT_EQ(
      0, run_dupsift(dir_.path(), {"build", "database", "main", "/Quiet", "/Log"}, env).exit_code);
  const std::string output = "/Output=\"" + path("area/report.txt") + "\"";
  RunResult r = run_dupsift(
      dir_.path(), {"analyze", "database", "main", "/Report=UNLISTED", output, "/Quiet", "/Log"},
      env);
  ASSERT_EQ(0, r.exit_code) << r.output;
  std::string report = dir_.read_file("area/report.txt");
  for (const char* own :
       {"main.dir", "main.arc", "main.con", "report.txt", "run.log", "Dupsift.cfg"}) {
    EXPECT_EQ(std::string::npos, report.find(std::string("Unlisted File: ") + own + " "))
        << own << "\n"
        << report;
  }
  EXPECT_NE(std::string::npos, report.find("Unlisted File: NOTES.TXT ")) << report;

  // A line for the archive file, as the report would show it.
  struct stat st;
  ASSERT_EQ(0, ::stat(path("area/main.arc").c_str(), &st));
  std::time_t even = st.st_mtime - st.st_mtime % 2;
  std::tm when;
  ::gmtime_r(&even, &when);
  char date[32];
  std::strftime(date, sizeof date, "%m/%d/%Y %H:%M:%S", &when);
  report += str_printf("- Unlisted File: main.arc     | %7lld | %s [PATH:%s]\n",
                       static_cast<long long>(st.st_size), date, path("area").c_str());
  dir_.write_file("area/report.txt", report);
  TreeState before = collection();
  r = run_dupsift(dir_.path(),
                  {"purge", "database", "main", "/Input=\"" + path("area/report.txt") + "\""}, env);
  EXPECT_EQ(0, r.exit_code) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("'main.arc' at line ")) << r.output;
  TreeState after = collection();
  // The run writes its report's marks and its log, and nothing else.
  for (TreeState* state : {&before, &after}) {
    for (const char* written : {"area/report.txt", "area/run.log"}) state->erase(written);
  }
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace dupsift::testing
