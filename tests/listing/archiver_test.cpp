/*
 * Tests the path from an archive's name to the records of its members. An archiver definition is
 * picked by the name, its command template is expanded with a program found on PATH, and the
 * program runs with its output going through a work file whose lines become records. The fixtures
 * hold the settings, a temporary directory and the saved environment, and their helpers build a
 * new lister for each call, so PATH and the settings must be in place before a helper is called.
 * Most tests use empty scripts or a fake archiver, and the last one runs the real zip and unzip.
 */
#include "listing/archiver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/records.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Puts a record on one line, so that a whole listing can be compared as a vector of strings and a
// mismatch is readable: 2048 bytes dated 14 March 1996 give "README.TXT 2048 1996-03-14 16:05:00".
std::string describe(const ContentsRecord& entry) {
  return str_printf("%s %d %d-%02d-%02d %02d:%02d:%02d",
                    field_text(entry.name, kNameFieldSize).c_str(), entry.size, entry.year,
                    entry.month, entry.day, entry.hour, entry.minute, entry.second);
}

// Sets PATH for a test and puts the old value back afterwards.
class ArchiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because the pointer from getenv may go stale once a test calls setenv. A
    // variable that is not set leaves the optional empty, which is different from one set to an
    // empty string.
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    if (const char* zone = std::getenv("TZ")) saved_zone_ = zone;
  }
  void TearDown() override {
    // GoogleTest runs TearDown also after a failed ASSERT, so a test that stops halfway does not
    // pass its PATH or zone on to the next one.
    restore("PATH", saved_path_);
    restore("TZ", saved_zone_);
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      // A variable that was absent is removed again; setting it to "" would leave the process with
      // an empty PATH or TZ it did not have before.
      unsetenv(name);
    }
  }

  // Writes an executable script at dir_/relative.
  void write_program(const std::string& relative, const std::string& script) {
    dir_.write_file(relative, script);
    // The mode is replaced by read, write and execute for the owner. Without the execute bit the
    // PATH search passes the file over, as the "cannot be executed" case of SearchesPath expects.
    std::filesystem::permissions(dir_.path() + "/" + relative, std::filesystem::perms::owner_all);
  }
  // A script with no commands, enough for tests that only look a program up and do not run it.
  void write_program(const std::string& relative) { write_program(relative, "#!/bin/sh\n"); }

  Settings& settings() { return settings_; }
  Configuration& configuration() { return configuration_; }

  // A lister with the settings in force; each has its own PATH answers.
  ArchiveLister lister() {
    // Only Debug and WorkDirectory are handed on, with the values they have at the time of the
    // call. A lister made earlier would not see a later change, so every helper below asks for a
    // new one.
    return ArchiveLister(test_env(), ListingOptions{settings_.Debug, settings_.WorkDirectory});
  }
  bool find_archiver(const std::string& name, int* index) {
    // The qualification is needed: inside the class the bare name finds this member, which hides
    // the free function.
    return dupsift::find_archiver(configuration_.archiver_definitions, name, index);
  }
  bool expand_list_command(const std::string& list_command, const std::string& archive_path,
                           ListCommand* command) {
    return lister().expand_list_command(list_command, archive_path, command);
  }
  bool find_program_on_path(const std::string& program, std::string* full_path) {
    return lister().find_program_on_path(program, full_path);
  }
  std::string work_file_name() { return lister().work_file_name(); }
  bool list_archive(const std::string& archive_path, const ArchiverDefinition& archiver,
                    std::vector<ContentsRecord>* members) {
    return lister().list_archive(archive_path, archiver, members);
  }

  Settings settings_;
  Configuration configuration_;
  testing::TempDir dir_;
  std::optional<std::string> saved_path_;
  std::optional<std::string> saved_zone_;
};

TEST_F(ArchiverTest, FindArchiverMatchesEverythingAfterTheFirstDot) {
  ArchiverDefinition zip;
  zip.extension = "ZIP";
  ArchiverDefinition arj;
  arj.extension = "ARJ";
  ArchiverDefinition second_zip;
  second_zip.extension = "ZIP";
  // Entries 0 and 2 share the extension ZIP, so the expected 0 for FOO.ZIP also shows that the
  // first matching definition wins.
  configuration().archiver_definitions = {zip, arj, second_zip};
  struct Case {
    const char* name;
    int expected;  // -1: no archiver
  };
  // ONE.TWO.ZIP is looked up as "TWO.ZIP" and finds nothing, foo.zip fails because case counts,
  // and FOO. has nothing after its dot. A name that begins with the dot, .ZIP, still matches.
  const Case cases[] = {
      {"FOO.ZIP", 0},  {"FOO.ARJ", 1}, {"README", -1}, {"ONE.TWO.ZIP", -1},
      {"foo.zip", -1}, {"FOO.", -1},   {".ZIP", 0},
  };
  for (const Case& c : cases) {
    int index = -1;
    // A failed search is turned into -1 here, so the test does not depend on what the call leaves
    // in index.
    if (!find_archiver(c.name, &index)) index = -1;
    EXPECT_EQ(c.expected, index) << c.name;
  }
}

TEST_F(ArchiverTest, ExpandsWordsAndTheArchivePath) {
  write_program("bin2/lister.exe");
  // The directory bin1 is not created, so the search has to get past an element that does not
  // exist before it reaches bin2.
  setenv("PATH", (dir_.path() + "/bin1;" + dir_.path() + "/bin2").c_str(), 1);
  // The lister joins directory and file name with a backslash and keeps the slashes PATH was
  // written with, hence the mixed separators.
  const std::string program = dir_.path() + "/bin2\\lister.exe";
  struct Case {
    const char* list_command;
    std::string text;
    std::vector<std::string> args;
  };
  // A word holding %a is replaced as a whole: -x%a and x%ay both come out as the bare archive
  // path, and the letters around the token are dropped. Runs of blanks and tabs separate words and
  // shrink to one blank in the text.
  const Case cases[] = {
      // The text is the command as it is run: the program as the template
      // names it, the archive path as the file system knows it.
      {"lister -v %a", "lister -v /srv/area/A.ZIP", {"-v", "/srv/area/A.ZIP"}},
      {"lister -x%a", "lister /srv/area/A.ZIP", {"/srv/area/A.ZIP"}},
      {"  lister \t -l\t%a  x%ay  ",
       "lister -l /srv/area/A.ZIP /srv/area/A.ZIP",
       {"-l", "/srv/area/A.ZIP", "/srv/area/A.ZIP"}},
      {"lister", "lister", {}},
  };
  for (const Case& c : cases) {
    // A new command for each case, so that arguments of an earlier case cannot make a later one
    // pass.
    ListCommand command;
    // The archive path goes in with a backslash before its last part and is expected back with a
    // slash, in the text and in the arguments alike.
    ASSERT_TRUE(expand_list_command(c.list_command, "/srv/area\\A.ZIP", &command))
        << c.list_command;
    EXPECT_EQ(c.text, command.text) << c.list_command;
    EXPECT_EQ(program, command.program) << c.list_command;
    EXPECT_EQ(c.args, command.args) << c.list_command;
  }
}

TEST_F(ArchiverTest, RefusesTemplatesItCannotExpand) {
  write_program("bin/lister.exe");
  setenv("PATH", (dir_.path() + "/bin").c_str(), 1);
  struct Case {
    std::string list_command;
    std::string archive_path;
    std::string message;
  };
  // Tokens are case-sensitive, so %A is unknown, and %% is no escape for a percent sign. The token
  // reported runs from the first percent sign to the end of the word, which is why %x%a is named
  // whole although it ends in a valid %a. Templates without a single word get the internal error
  // instead.
  const Case cases[] = {
      {"lister -v %A", "A.ZIP", "Unknown token '%A' in archive definition\n"},
      {"lister %%", "A.ZIP", "Unknown token '%%' in archive definition\n"},
      {"lister -v %", "A.ZIP", "Unknown token '%' in archive definition\n"},
      {"lister %x%a", "A.ZIP", "Unknown token '%x%a' in archive definition\n"},
      {"", "A.ZIP", "Internal error parsing Archive information\n"},
      {"    ", "A.ZIP", "Internal error parsing Archive information\n"},
      {"missing %a", "A.ZIP", "Could not find archive program 'missing'\n"},
      {"lister %a", std::string(300, 'A'),
       "Resultant archive command too long.  Reduce number of files archived.\n"},
  };
  for (const Case& c : cases) {
    ListCommand command;
    ::testing::internal::CaptureStdout();
    // EXPECT rather than ASSERT: leaving the test here would skip the call below that ends the
    // capture of stdout.
    EXPECT_FALSE(expand_list_command(c.list_command, c.archive_path, &command));
    EXPECT_EQ(c.message, ::testing::internal::GetCapturedStdout()) << c.list_command;
  }
}

TEST_F(ArchiverTest, CommandOfExactly255CharactersIsAccepted) {
  write_program("bin/lister.exe");
  setenv("PATH", (dir_.path() + "/bin").c_str(), 1);
  const std::string program = dir_.path() + "/bin\\lister.exe";
  // The limit counts the program's full path and the archive path as built.
  ListCommand command;
  // Program path, one blank and archive path add up to 255. With a program path of 40 characters
  // the archive path gets 255 - 40 - 1 = 214, and 40 + 1 + 214 = 255.
  ASSERT_TRUE(
      expand_list_command("lister %a", std::string(255 - program.size() - 1, 'A'), &command));
  ::testing::internal::CaptureStdout();
  // One more character makes 256, the shortest command that is refused.
  EXPECT_FALSE(expand_list_command("lister %a", std::string(255 - program.size(), 'A'), &command));
  EXPECT_EQ("Resultant archive command too long.  Reduce number of files archived.\n",
            ::testing::internal::GetCapturedStdout());
}

TEST_F(ArchiverTest, DebugTraceShowsTheTemplate) {
  write_program("bin/lister.exe");
  setenv("PATH", (dir_.path() + "/bin").c_str(), 1);
  settings().Debug = 1;
  // Quiet is not among the options lister() passes on, so the trace is expected although it is
  // set.
  settings().Quiet = 1;
  ListCommand command;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(expand_list_command("lister -v %a", "A.ZIP", &command));
  EXPECT_EQ("\nExpanding archive command 'lister -v %a'\n\n",
            ::testing::internal::GetCapturedStdout());
}

// "@" in a case stands for that case's own directory.
std::string at(const std::string& text, const std::string& root) {
  // The result is built in a separate string, so an "@" inside root itself is not expanded again.
  // Empty text stays empty, which keeps "" usable as the mark for "not found".
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += root;
    } else {
      out += c;
    }
  }
  return out;
}

TEST_F(ArchiverTest, SearchesPath) {
  struct Case {
    const char* what;
    std::vector<std::string> programs;  // executable
    // Written without execute permission. An entry such as a/lister.exe/x serves to make
    // a/lister.exe a directory.
    std::vector<std::string> plain_files;
    std::string path;
    std::string program;
    std::string expected;  // "" when not found
  };
  // 130 characters exceed the limit of 127 by themselves, however short the temporary directory's
  // path is.
  const std::string long_dir(130, 'x');
  // Each PATH element is tried with .exe and then as written before the next one is looked at, so
  // a/lister beats b/lister.exe. The result carries the name that was asked for, not the spelling
  // on disk: a/LISTER.EXE is returned as lister.exe. A base name of 15 characters makes 19 with
  // .exe and fits; one of 16 makes 20 and is not found, even though a file of the plain name lies
  // there too.
  const Case cases[] = {
      {".exe is tried first", {"a/lister", "a/lister.exe"}, {}, "@/a", "lister", "@/a\\lister.exe"},
      {"then the name as written", {"a/lister"}, {}, "@/a", "lister", "@/a\\lister"},
      {"the first element holding either wins",
       {"a/lister", "b/lister.exe"},
       {},
       "@/a:@/b",
       "lister",
       "@/a\\lister"},
      {"second element", {"b/lister.exe"}, {}, "@/a;@/b", "lister", "@/b\\lister.exe"},
      {"colon, semicolon and blank separate; empty elements skipped",
       {"c/lister.exe"},
       {},
       "::@/a; ;@/b @/c:",
       "lister",
       "@/c\\lister.exe"},
      {"a name with an extension is taken as written",
       {"a/lister.sh", "a/lister.sh.exe"},
       {},
       "@/a",
       "lister.sh",
       "@/a\\lister.sh"},
      {"a file that cannot be executed does not count",
       {"b/lister.exe"},
       {"a/lister.exe"},
       "@/a:@/b",
       "lister",
       "@/b\\lister.exe"},
      {"a directory does not count",
       {"b/lister.exe"},
       {"a/lister.exe/x"},
       "@/a:@/b",
       "lister",
       "@/b\\lister.exe"},
      {"names are found without case", {"a/LISTER.EXE"}, {}, "@/a", "lister", "@/a\\lister.exe"},
      {"the current directory only when PATH names it", {"lister.exe"}, {}, "@/a", "lister", ""},
      {"15 characters with .exe fit",
       {"a/abcdefghijklmno.exe"},
       {},
       "@/a",
       "abcdefghijklmno",
       "@/a\\abcdefghijklmno.exe"},
      {"16 characters with .exe do not",
       {"a/abcdefghijklmnop.exe", "a/abcdefghijklmnop"},
       {},
       "@/a",
       "abcdefghijklmnop",
       ""},
      {"a candidate over 127 characters is not tried",
       {long_dir + "/lister.exe"},
       {},
       "@/" + long_dir,
       "lister",
       ""},
  };
  int number = 0;
  for (const Case& c : cases) {
    // Every case gets its own directory, so programs of earlier cases cannot be found. The longest
    // name expected to be found adds 22 characters to root ("/a", a backslash and 19 for the
    // file), so root may have at most 105 to stay within 127.
    const std::string root = dir_.path() + "/case" + std::to_string(++number);
    for (const std::string& program : c.programs) {
      write_program("case" + std::to_string(number) + "/" + program);
    }
    for (const std::string& file : c.plain_files) {
      dir_.write_file("case" + std::to_string(number) + "/" + file, "");
    }
    setenv("PATH", at(c.path, root).c_str(), 1);
    std::string full_path;
    // Clearing the path on failure lets one comparison cover both outcomes, whatever the call left
    // in the string.
    if (!find_program_on_path(c.program, &full_path)) full_path.clear();
    EXPECT_EQ(at(c.expected, root), full_path) << c.what;
  }
}

TEST_F(ArchiverTest, UnsetPathFindsNoProgram) {
  // With PATH unset there is no built-in list of directories to fall back on: even sh is not
  // found, neither directly nor through a template.
  unsetenv("PATH");
  std::string full_path;
  EXPECT_FALSE(find_program_on_path("sh", &full_path));
  ListCommand command;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(expand_list_command("sh -c %a", "A.ZIP", &command));
  EXPECT_EQ("Could not find archive program 'sh'\n", ::testing::internal::GetCapturedStdout());
}

TEST_F(ArchiverTest, WorkFileIsNamedAfterTheProcess) {
  settings().WorkDirectory = "/var/tmp/work";
  // The process id keeps the work files of programs running at the same time apart. Listers within
  // one process share the name, so their listings must not overlap in time.
  EXPECT_EQ("/var/tmp/work\\" + std::to_string(test_env().process_id()) + ".tmp", work_file_name());
}

// A fake archiver in dir_/bin, the only element of PATH: it records its arguments, one a line
// after their count, in dir_/argv.txt, prints dir_/listing.txt and ends with
// the given shell statement.
class ListArchiveTest : public ArchiverTest {
 protected:
  void SetUp() override {
    // The base class must save PATH before it is replaced below; make_lister also needs the saved
    // value.
    ArchiverTest::SetUp();
    // Writing a file is what brings the work directory into being; the lister's output file needs
    // it to exist.
    dir_.write_file("work/.keep", "");
    settings().WorkDirectory = dir_.path() + "/work";
    setenv("PATH", (dir_.path() + "/bin").c_str(), 1);
    archiver_.extension = "ZIP";
    archiver_.list_command = "lister %a";
    // "zzzzzzzz  mm-dd-yy hh:iiX ffffffffffff"
    archiver_.tokens = {{2, 10, 2}, {3, 13, 2}, {4, 19, 2},   {6, 22, 2},
                        {8, 24, 1}, {9, 0, 8},  {10, 26, 12}, {11, 16, 2}};
  }

  void make_lister(const std::string& ending) {
    // PATH holds only dir_/bin at this point, so the script first takes the saved PATH back, or it
    // would not find cat. The argument file is overwritten on each run, so it shows the latest
    // call only. The ending comes last and so decides the exit status.
    write_program("bin/lister",
                  "#!/bin/sh\nPATH='" + saved_path_.value_or("/usr/bin:/bin") + "'\n" +
                      "{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                      dir_.path() + "/argv.txt'\n" + "cat '" + dir_.path() + "/listing.txt'\n" +
                      ending + "\n");
  }

  std::string work_file() const {
    return dir_.path() + "/work\\" + std::to_string(test_env().process_id()) + ".tmp";
  }
  // The lister names its work file with a backslash; this is the same file as the file system
  // knows it, for checks made directly on disk.
  std::string work_file_native() const {
    return dir_.path() + "/work/" + std::to_string(test_env().process_id()) + ".tmp";
  }
  std::string program() const { return dir_.path() + "/bin\\lister"; }

  // Each token gives a field, its first column counted from 0 and its width. In "    2048
  // 03-14-96 04:05P README.TXT" the token {2, 10, 2} takes "03", {11, 16, 2} takes "96" and {8,
  // 24, 1} takes the "P".
  ArchiverDefinition archiver_;
};

TEST_F(ListArchiveTest, ListsMembersAndDeletesTheWorkFile) {
  make_lister("exit 0");
  dir_.write_file("listing.txt",
                  " Length   Date   Time    Name\n"
                  "    2048  03-14-96 04:05P README.TXT\n"
                  "     512  11-02-93 09:00A SETUP.EXE\n"
                  "    2560                  2 files\n");
  // The name on disk is in lower case while the archive is asked for as FOO.ZIP, so the lister has
  // to find the file without regard to case.
  dir_.write_file("area/foo.zip", "");
  const std::string archive = dir_.path() + "/area\\FOO.ZIP";
  std::vector<ContentsRecord> members;
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(list_archive(archive, archiver_, &members));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  std::vector<std::string> described;
  for (const ContentsRecord& member : members) described.push_back(describe(member));
  // The P marker turns 04:05 into 16:05, the A leaves 09:00 alone, and year 96 becomes 1996. The
  // heading and the totals line give no record: the latter has a size and a name in the right
  // columns, but blanks where the date belongs.
  EXPECT_EQ((std::vector<std::string>{"README.TXT 2048 1996-03-14 16:05:00",
                                      "SETUP.EXE 512 1993-11-02 09:00:00"}),
            described);
  // The archiver gets the file's own name on disk.
  EXPECT_EQ("1\n" + dir_.path() + "/area/foo.zip\n", dir_.read_file("argv.txt"));
  EXPECT_FALSE(test_env().is_regular_file(work_file_native()));
}

TEST_F(ListArchiveTest, ListingWithoutValidLinesIsSuccess) {
  make_lister("exit 0");
  dir_.write_file("listing.txt", "Nothing here\n");
  // The vector starts with one element, so the size of 0 below shows that old contents are removed
  // even when nothing is read.
  std::vector<ContentsRecord> members(1);
  EXPECT_TRUE(list_archive(dir_.path() + "\\FOO.ZIP", archiver_, &members));
  EXPECT_EQ(0u, members.size());
}

TEST_F(ListArchiveTest, FailingArchiverIsReportedAndItsListingIgnored) {
  struct Case {
    std::string script;  // "" for a program that cannot start
    int status;
  };
  // A program ended by a signal reports 128 plus the signal's number, here 128 + 15 = 143 for
  // TERM. One that is found but cannot be started reports 127.
  const Case cases[] = {
      {"exit 3", 3},
      {"kill -TERM $$", 143},
      {"", 127},
  };
  // A valid line, so that an empty result shows the listing was ignored and not merely without
  // members.
  dir_.write_file("listing.txt", "    2048  03-14-96 04:05P README.TXT\n");
  const std::string archive = dir_.path() + "/area\\FOO.ZIP";
  for (const Case& c : cases) {
    if (c.script.empty()) {
      // The file is executable, so the PATH search accepts it; it fails only when started, because
      // its interpreter does not exist.
      write_program("bin/lister", "#!/nonexistent/interpreter\n");
    } else {
      make_lister(c.script);
    }
    std::vector<ContentsRecord> members;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(list_archive(archive, archiver_, &members));
    EXPECT_EQ("Error executing 'lister " + dir_.path() +
                  "/area/FOO.ZIP'.  Exit status = " + std::to_string(c.status) +
                  "\n"
                  "Archive '" +
                  dir_.path() + "/area/FOO.ZIP' may be corrupted\n",
              ::testing::internal::GetCapturedStdout())
        << c.script;
    EXPECT_EQ(0u, members.size()) << c.script;
    // After a failure the work file stays in place, whereas a successful listing deletes it.
    EXPECT_TRUE(test_env().is_regular_file(work_file_native())) << c.script;
  }
}

TEST_F(ListArchiveTest, TooLongWorkFileNameIsRefused) {
  make_lister("exit 0");
  // The directory alone has 131 characters, so the name is too long whatever the process id is.
  settings().WorkDirectory = "/" + std::string(130, 'w');
  std::vector<ContentsRecord> members;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(list_archive(dir_.path() + "\\FOO.ZIP", archiver_, &members));
  EXPECT_EQ("Work file name '" + platform::to_native(work_file_name()) + "' is too long\n",
            ::testing::internal::GetCapturedStdout());
  // The fake archiver writes this file whenever it runs; its absence shows that the name was
  // refused before anything was started.
  EXPECT_FALSE(dir_.exists("argv.txt"));
}

TEST_F(ListArchiveTest, ArchiveNamesAreNeverCommandSyntax) {
  make_lister("exit 0");
  dir_.write_file("listing.txt", "    2048  03-14-96 04:05P README.TXT\n");
  // Programs a shell would run for the hostile names; each leaves a mark.
  const std::string mark = "#!/bin/sh\n: > '" + dir_.path() + "/stray'\n";
  for (const char* name : {"X", "B", "B.ZIP", "rm"})
    write_program(std::string("bin/") + name, mark);
  const char* names[] = {"A$(X).ZIP", "A`B`.ZIP", "A;B.ZIP", "A'B.ZIP", "A\"B.ZIP",
                         "A|B.ZIP",   "A&B.ZIP",  "A>B.ZIP", "A B.ZIP", "A*.ZIP"};
  for (const char* name : names) {
    const std::string archive = dir_.path() + "\\" + name;
    std::vector<ContentsRecord> members;
    ASSERT_TRUE(list_archive(archive, archiver_, &members)) << name;
    EXPECT_EQ(1u, members.size()) << name;
    // The count of 1 and the unchanged path show that the name arrived as a single argument: the
    // blank did not split it and the asterisk was not expanded.
    EXPECT_EQ("1\n" + dir_.path() + "/" + name + "\n", dir_.read_file("argv.txt")) << name;
    EXPECT_FALSE(dir_.exists("stray")) << name;
    EXPECT_FALSE(dir_.exists("B.ZIP")) << name;
  }
}

// The real unzip on a ZIP made by the real zip. The template matches this
// system's "unzip -l" columns:
//        10  1994-12-31 12:30   FILE.DAT
TEST_F(ArchiverTest, ListsARealZipWithUnzip) {
  ASSERT_TRUE(saved_path_);
  // Set before the files are stamped and the archive is made, so that one zone applies from the
  // stamps to the listing.
  setenv("TZ", "UTC", 1);
  dir_.write_file("src/FILE.DAT", "abcdefghij");
  dir_.write_file("src/DOCS/README.TXT", "hello\n");
  // Both stamps below have 0 seconds, because the listing shows only hours and minutes and
  // anything finer would be lost.
  int error = 0;
  ASSERT_EQ(platform::SetDatesResult::kDone,
            test_env().set_file_dates(dir_.path() + "/src/FILE.DAT", platform::kSetLastWrite,
                                      platform::DateTime{1994, 12, 31, 12, 30, 0}, &error));
  ASSERT_EQ(platform::SetDatesResult::kDone,
            test_env().set_file_dates(dir_.path() + "/src/DOCS/README.TXT", platform::kSetLastWrite,
                                      platform::DateTime{2005, 1, 5, 14, 15, 0}, &error));
  std::string zip;
  ASSERT_TRUE(find_program_on_path("zip", &zip));
  const std::string start = test_env().current_directory();
  // zip runs inside src so that it stores the relative names FILE.DAT and DOCS/README.TXT. The
  // current directory belongs to the whole process, so it is put back before the exit status is
  // checked: a failed zip must not leave later tests in src.
  ASSERT_TRUE(test_env().change_directory(dir_.path() + "/src"));
  int status = test_env().run_program(zip, {"-X", "-q", "../T.ZIP", "FILE.DAT", "DOCS/README.TXT"},
                                      dir_.path() + "/zip.out");
  ASSERT_TRUE(test_env().change_directory(start));
  ASSERT_EQ(0, status);

  dir_.write_file("work/.keep", "");
  settings().WorkDirectory = dir_.path() + "/work";
  ArchiverDefinition unzip;
  unzip.extension = "ZIP";
  // The listing has four-digit years, of which the template reads only the last two, columns 13
  // and 14. The century comes from the lister: 94 is expected as 1994 and 05 as 2005.
  unzip.list_command = "unzip -l %a";
  // "zzzzzzzzz  __yy-mm-dd hh:ii   ffffffffffffffffffff"
  unzip.tokens = {{2, 16, 2}, {3, 19, 2},   {4, 22, 2}, {6, 25, 2},
                  {9, 0, 9},  {10, 30, 20}, {11, 13, 2}};
  std::vector<ContentsRecord> members;
  // The archive was made as T.ZIP and is asked for as t.zip, so this too relies on the search
  // without case.
  ASSERT_TRUE(list_archive(dir_.path() + "\\t.zip", unzip, &members));
  // unzip also prints heading, rule and totals lines; comparing the complete list shows that none
  // of them turns into a record.
  std::vector<std::string> described;
  for (const ContentsRecord& member : members) described.push_back(describe(member));
  // Without a marker column 12:30 is half past noon, as listed.
  EXPECT_EQ((std::vector<std::string>{"FILE.DAT 10 1994-12-31 12:30:00",
                                      "DOCS/README.TXT 6 2005-01-05 14:15:00"}),
            described);
}

}  // namespace
}  // namespace dupsift
