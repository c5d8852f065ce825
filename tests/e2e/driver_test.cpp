// Start-up, the command line, the settings checks and the dispatch, seen
// from outside: the real binary in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/collection.h"
#include "support/e2e.h"

namespace dupsift::testing {
namespace {

// The parts of the usage text that depend on the command line and the environment; the member
// values are what a run without qualifiers shows. A test names just the fields it changes, as in
// {.config = "other.cfg"}, and leaves the rest at these values. The switch fields hold only the
// prefix "No" or nothing, because usage() adds the switch's own word: "No" gives "NoLog", "" gives
// "Log".
struct UsageDefaults {
  std::string config = "Dupsift.cfg";
  std::string log = "No";
  int log_level = 4;
  std::string quiet = "No";
  int basenum = 5;
  // Text and not a number, since it is compared as printed: /Percent=75.5 is expected as "76",
  // without decimals.
  std::string percent = "80";
  std::string date_match = "No";
  std::string size_match = "No";
  std::string creation = "No";
  // Empty where the other switches have "No": LastWrite is on unless /NoLastWrite turns it off.
  std::string last_write = "";
};

// Builds the whole expected usage text. The tests compare it for equality, so a change to the
// program's usage, down to a single blank, has to be made here too. Only the values from
// UsageDefaults vary; the other defaults, such as NoCrcMatch or TEXT, are fixed text.
std::string usage(const UsageDefaults& d = {}) {
  return "Dupsift [action] [qualifiers...]\n\n"
         "Common qualifiers to all [action] commands:\n\n"
         "                                               Defaults\n\n"
         "    /Config = <path+file name>                 : " +
         d.config +
         "\n"
         "    /[no]Log                                   : " +
         d.log +
         "Log\n"
         "    /LogFile = <path+file name>                : None\n"
         "    /LogLevel = <1..4>                         : " +
         std::to_string(d.log_level) +
         "\n"
         "    /[no]Quiet                                 : " +
         d.quiet +
         "Quiet\n"
         "\nSpecific [action] commands and qualifiers:\n"
         "\nDupsift BUILD DATABASE <database name>\n"
         "\nDupsift UPDATE DATABASE <database name>\n"
         "\nDupsift ANALYZE DATABASE <database name>\n"
         "    /Basenum=<number>                          : " +
         std::to_string(d.basenum) +
         "\n"
         "    /Output=<filename>                         : STDOUT\n"
         "    /Report=(DUPARCHIVENAMES, DUPCONTENTS)     : DUPARCHIVENAMES\n"
         "    /Percent=<percent threshold>               : " +
         d.percent +
         "%\n"
         "    /[no]DateMatch                             : " +
         d.date_match +
         "DateMatch\n"
         "    /[no]SizeMatch                             : " +
         d.size_match +
         "SizeMatch\n"
         "    /[no]CrcMatch                              : NoCrcMatch\n"
         "    /Include=(paths, descriptions, addresses)  : No Includes\n"
         "    /Mark=(PERFECT, INCLUDED)                  : No Marks\n"
         "    /Keep=(<rule>, ...)                        : FIRST\n"
         "      rules: FIRST, NEWEST, OLDEST, LARGEST, SMALLEST, SECTION\n"
         "    /Format=<TEXT|JSON>                        : TEXT\n"
         "\nDupsift PURGE DATABASE <database name>\n"
         "    /Input=<report filename>                   : None\n"
         "    /[no]DryRun                                : NoDryRun\n"
         "\nDupsift RESTORE DATABASE <database name>\n"
         "    /Input=<quarantine log>                    : QuarantineDirectory\n"
         "    /[no]DryRun                                : NoDryRun\n"
         "\nDupsift RESETDATES DATABASE <database name>\n"
         "    /Creation                                  : " +
         d.creation +
         "Creation\n"
         "    /LastWrite                                 : " +
         d.last_write +
         "LastWrite\n"
         "\nDupsift DISPLAY DATABASE <database name>\n"
         "    /Include=(paths)                           : No Includes\n"
         "    /Format=<TEXT|JSON>                        : TEXT\n"
         "\nDupsift TEST FILE <filename>\n"
         "    /Database=<database name>                  : (first defined database)\n"
         "\n";
}

// Without a terminal to answer it there is no pause: the usage follows the
// fault at once.
std::string command_error_output(const std::string& text, const UsageDefaults& d = {}) {
  // Two line ends follow the text whatever it ends with. A text that brings its own, like "Unknown
  // qualifier 'frob'\n", is therefore followed by two empty lines, and one without, like "Missing
  // parameter 'action'", by one.
  return banner() + text + "\n\n" + usage(d);
}

// Gives each test a directory of its own with a small valid configuration and no built database.
// Many tests run "test file x" as a carrier: by itself it ends with code 0 and prints just the
// banner, so another result comes from the qualifier or the configuration under test.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty file is written for the sake of its directory, which the WorkDirectory statement
    // below names.
    dir_.write_file("work/.keep", "");
    write_config("WorkDirectory " + dir_.path() +
                 "/work\n"
                 "DatabaseName MAIN\nDatabaseDirectory " +
                 dir_.path() + "/db\n");
  }
  void write_config(const std::string& text) { dir_.write_file("Dupsift.cfg", text); }
  RunResult run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
    return run_dupsift(dir_.path(), args, env);
  }

  // GoogleTest makes a new fixture object for each test, so files do not pass from one test to
  // another. The cases looped over inside one test do share this directory.
  TempDir dir_;
};

TEST_F(DriverTest, NoArgumentsShowsTheMissingParameterAndTheUsage) {
  RunResult r = run({});
  EXPECT_EQ(command_error_output("Missing parameter 'action'"), r.errors);
  EXPECT_EQ("", r.output);
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(DriverTest, CommandLineFaultsShowTheirTextAndTheUsageWithTheValuesInForce) {
  // The order of the checks shows in the rows. With the action missing, that fault is reported and
  // the usage keeps its defaults, although /LogLevel=2 and an unknown /Frob were given. With all
  // three words there, /Frob is the fault, and the usage shows what the qualifiers before it set.
  // /Config wins over DUPSIFT_CONFIG. The length rows are one character over their limit: 128
  // against 127, and 80 against 79.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string text;
    // The values the usage must show after this fault; {} means that none differs from the
    // defaults.
    UsageDefaults defaults;
  } cases[] = {
      {{"BUILD", "DATABASE"}, {}, "Missing parameter 'filename'", {}},
      {{"build", "data", "main", "/Frobnicate"}, {}, "Unknown qualifier 'frobnicate'\n", {}},
      {{"/LogLevel=2", "/Quiet", "/Basenum=7", "/Percent=75.5", "/Creation", "/Frob"},
       {},
       "Missing parameter 'action'",
       {}},
      {{"a", "b", "c", "/LogLevel=2", "/Quiet", "/Basenum=7", "/Percent=75.5", "/Creation",
        "/DateMatch", "/NoLastWrite", "/Log", "/Frob"},
       {},
       "Unknown qualifier 'frob'\n",
       {.log = "",
        .log_level = 2,
        .quiet = "",
        .basenum = 7,
        .percent = "76",
        .date_match = "",
        .creation = "",
        .last_write = "No"}},
      {{"a", "b", "c", "/Frob"},
       {{"DUPSIFT_CONFIG", "other.cfg"}},
       "Unknown qualifier 'frob'\n",
       {.config = "other.cfg"}},
      {{"a", "b", "c", "/Config=mine.cfg", "/Frob"},
       {{"DUPSIFT_CONFIG", "other.cfg"}},
       "Unknown qualifier 'frob'\n",
       {.config = "mine.cfg"}},
      {{"a", "b", "c", "/Percent"}, {}, "Invalid value specified for qualifier 'percent'", {}},
      {{"=x"}, {}, "Invalid syntax for command line", {}},
      {{"a", "b", "c", "/Output=" + std::string(128, 'x')},
       {},
       "Value for 'output' is longer than 127 characters",
       {}},
      {{"a", "b", std::string(80, 'n')},
       {},
       "Value for 'filename' is longer than 79 characters",
       {}},
      {{"a", "b", "c"},
       {{"DUPSIFT_CONFIG", std::string(128, 'c')}},
       "Value of DUPSIFT_CONFIG is longer than 127 characters",
       {}},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args, c.env);
    // Compares all of standard error, so a second message or a wrong value in the usage fails the
    // case too.
    EXPECT_EQ(command_error_output(c.text, c.defaults), r.errors) << c.text;
    EXPECT_EQ("", r.output) << c.text;
    EXPECT_EQ(1, r.exit_code) << c.text;
  }
}

TEST_F(DriverTest, HelpShowsTheBannerAndTheUsageAndVersionTheVersion) {
  for (const char* word : {"--help", "-h", "-?"}) {
    // Each word is tried alone and after "analyze database". The latter lacks its database name,
    // which would be a missing parameter without the help word; help has to win over that fault.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{word}, std::vector<std::string>{"analyze", "database", word}}) {
      RunResult r = run(args);
      // Help that was asked for is a result: standard output and code 0. The same usage after a
      // fault goes to standard error with code 1.
      EXPECT_EQ(banner() + usage(), r.output) << word;
      EXPECT_EQ("", r.errors) << word;
      EXPECT_EQ(0, r.exit_code) << word;
    }
  }
  // The usage shows the configuration file in force.
  EXPECT_EQ(banner() + usage({.config = "other.cfg"}),
            run({"--help"}, {{"DUPSIFT_CONFIG", "other.cfg"}}).output);

  RunResult r = run({"--version"});
  // find() returning 0 means that the output starts with this line; what may follow it is left
  // open here.
  EXPECT_EQ(0u, r.output.find("dupsift 1.30\n")) << r.output;
  EXPECT_EQ(0, r.exit_code);
  // The words are the whole argument: anything else is a qualifier or a word.
  EXPECT_EQ(1, run({"--helpme"}).exit_code);
}

TEST_F(DriverTest, NumericQualifiersTakeANumberInTheirRangeAndNothingElse) {
  // The rows stand on both sides of each limit: Percent takes 0 to 100, Basenum 1 to 12, LogLevel
  // 1 to 4, Debug 0 to 9. Percent may have decimals, but needs digits on both sides of the point,
  // so 75.5 passes while ".5" and "5." fail. Signs, exponents, trailing letters and lists are
  // refused. DateMatch and SizeMatch take 0, 1 or no value, and /Debug may also stand without one.
  struct Case {
    const char* argument;
    const char* name;  // empty: the value is taken
  } cases[] = {
      {"/Percent=abc", "percent"},
      {"/Percent=101", "percent"},
      {"/Percent=-1", "percent"},
      {"/Percent=75.5x", "percent"},
      {"/Percent=.5", "percent"},
      {"/Percent=5.", "percent"},
      {"/Percent=1e2", "percent"},
      {"/Percent=(50,60)", "percent"},
      {"/Basenum=0", "basenum"},
      {"/Basenum=13", "basenum"},
      {"/Basenum=abc", "basenum"},
      {"/Basenum=5x", "basenum"},
      {"/Basenum=+5", "basenum"},
      {"/Basenum=(3,4)", "basenum"},
      {"/LogLevel=0", "loglevel"},
      {"/LogLevel=5", "loglevel"},
      {"/LogLevel=x", "loglevel"},
      {"/Debug=10", "debug"},
      {"/Debug=x", "debug"},
      {"/Debug=-1", "debug"},
      {"/DateMatch=2", "datematch"},
      {"/DateMatch=yes", "datematch"},
      {"/SizeMatch=2", "sizematch"},
      {"/SizeMatch=no", "sizematch"},
      {"/Percent=0", ""},
      {"/Percent=100", ""},
      {"/Percent=75.5", ""},
      {"/Basenum=1", ""},
      {"/Basenum=12", ""},
      {"/LogLevel=1", ""},
      {"/LogLevel=4", ""},
      {"/Debug=0", ""},
      {"/Debug=9", ""},
      {"/Debug", ""},
      {"/DateMatch", ""},
      {"/DateMatch=0", ""},
      {"/SizeMatch=1", ""},
      {"/SizeMatch", ""},
  };
  for (const Case& c : cases) {
    RunResult r = run({"test", "file", "x", c.argument});
    // An accepted value is judged by the exit code alone, since the carrier command ends with 0
    // once its qualifiers are taken.
    if (*c.name == '\0') {
      EXPECT_EQ(0, r.exit_code) << c.argument;
      continue;
    }
    EXPECT_EQ(
        command_error_output(std::string("Invalid value specified for qualifier '") + c.name + "'"),
        r.errors)
        << c.argument;
    EXPECT_EQ("", r.output) << c.argument;
    EXPECT_EQ(1, r.exit_code) << c.argument;
  }
  // The configuration file's LogLevel is still brought into range.
  write_config(dir_.read_file("Dupsift.cfg") + "LogLevel 9\n");
  // The file asks for level 9 and the run still succeeds, while /LogLevel=5 on the command line is
  // refused above. The two sources follow different rules.
  EXPECT_EQ(0, run({"test", "file", "x"}).exit_code);
}

TEST_F(DriverTest, AnUnquotedValueWithASlashIsShownQuoted) {
  // A slash begins a new qualifier, even inside a value. In /Input=reports/r.txt the value ends at
  // "reports", and "/r.txt" is then read as a qualifier that does not exist. The hint repeats the
  // argument with quotes in place. In the last row a blank ends the value before /Frob, so quoting
  // would not help and no hint is expected.
  struct Case {
    std::string argument;
    std::string text;
  } cases[] = {
      {"/Output=/srv/r.txt",
       "Unknown qualifier 'r.txt'\n"
       "(A value that holds a slash is written in double quotes: '/Output=\"/srv/r.txt\"')\n"},
      // The first piece that is no qualifier is named; the hint shows the
      // whole value, as typed.
      {"/oUTPUT=/srv/bbs/R.txt",
       "Unknown qualifier 'bbs'\n"
       "(A value that holds a slash is written in double quotes: '/oUTPUT=\"/srv/bbs/R.txt\"')\n"},
      {"/Input=reports/r.txt",
       "Unknown qualifier 'r.txt'\n"
       "(A value that holds a slash is written in double quotes: '/Input=\"reports/r.txt\"')\n"},
      // An unknown qualifier of its own, after a value that ended at a blank.
      {"/Output=r.txt /Frob", "Unknown qualifier 'frob'\n"},
  };
  for (const Case& c : cases) {
    // One argument: the blanks in it separate words.
    RunResult r = run({"test file x " + c.argument});
    EXPECT_EQ(command_error_output(c.text), r.errors) << c.argument;
    EXPECT_EQ("", r.output) << c.argument;
    EXPECT_EQ(1, r.exit_code) << c.argument;
  }
  // Quoted, the value is taken.
  EXPECT_EQ(0, run({"test", "file", "x", "/Output=\"" + dir_.path() + "/r.txt\""}).exit_code);
  // The file shows that the quoted path arrived whole; an exit code of 0 alone would not tell
  // where the output went.
  EXPECT_TRUE(dir_.exists("r.txt"));
}

TEST_F(DriverTest, TheConfigurationFailureLineNamesTheFile) {
  // Replaces the good configuration by one unknown statement. Two messages are expected: the line
  // with its fault, then the closing line that names the file. No usage follows, unlike after a
  // command line fault.
  write_config("Frobnicate\n");
  RunResult r = run({"test", "file", "x"});
  EXPECT_EQ(banner() +
                "Line 1 of 'Dupsift.cfg': Unknown configuration statment 'frobnicate'\n"
                "\nInvalid configuration file 'Dupsift.cfg'.\n\n",
            r.errors);
  EXPECT_EQ("", r.output);
  EXPECT_EQ(1, r.exit_code);

  // A file that cannot be opened has no line to name, so the first message differs while the
  // closing line stays the same. Both name the file given with /Config and not the default.
  r = run({"test", "file", "x", "/Config=missing.cfg"});
  EXPECT_EQ(banner() +
                "Could not open configuration file 'missing.cfg'\n"
                "\nInvalid configuration file 'missing.cfg'.\n\n",
            r.errors);
  EXPECT_EQ("", r.output);
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(DriverTest, DispatchRowsEndWithTheirCodes) {
  // The exit code depends on the action as well as on the fault. An undefined database gives 2 for
  // BUILD, 3 for UPDATE and ANALYZE, 4 for DISPLAY and RESETDATES, 5 for PURGE. A wrong second
  // word gives 1, except for PURGE, which gives 5. The action must be there in full: "BUI" is
  // refused, while the longer "testing files" is taken. The second word is part of the message
  // only when the action itself is known.
  struct Case {
    std::vector<std::string> args;
    // The message without the banner. Empty stands for a run without a fault, which the checks
    // below use to choose the stream where the banner is expected.
    std::string output;
    int code;
  } cases[] = {
      {{"TEST", "FILE", "x"}, "", 0},
      {{"testing", "files", "x"}, "", 0},
      {{"BUI", "DATABASE", "main"}, "Invalid action command 'bui'\n", 1},
      {{"frob", "DATABASE", "main"}, "Invalid action command 'frob'\n", 1},
      {{"BUILD", "FILES", "main"}, "Invalid action command 'build files'\n", 1},
      {{"update", "dat", "main"}, "Invalid action command 'update dat'\n", 1},
      {{"analyze", "x", "main"}, "Invalid action command 'analyze x'\n", 1},
      {{"display", "x", "main"}, "Invalid action command 'display x'\n", 1},
      {{"resetdates", "x", "main"}, "Invalid action command 'resetdates x'\n", 1},
      {{"test", "data", "main"}, "Invalid action command 'test data'\n", 1},
      {{"PURGE", "FILES", "main"}, "Invalid action command 'purge files'\n", 5},
      {{"PURGE", "DATABASE", "main"}, "Must specify /INPUT on command line\n", 5},
      {{"BUILD", "DATABASE", "nosuch"}, "Could not find Database Definition for 'nosuch'\n", 2},
      {{"UPDATE", "DATABASE", "nosuch"}, "Could not find Database Definition for 'nosuch'\n", 3},
      {{"ANALYZE", "DATABASE", "nosuch"}, "Could not find Database Definition for 'nosuch'\n", 3},
      {{"DISPLAY", "DATABASE", "nosuch"}, "Could not find Database Definition for 'nosuch'\n", 4},
      {{"RESETDATES", "DATABASE", "nosuch"},
       "Could not find Database Definition for 'nosuch'\n",
       4},
      {{"PURGE", "DATABASE", "nosuch", "/Input=r.txt"},
       "Could not find Database Definition for 'nosuch'\n",
       5},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    // A fault before the work goes to standard error, with the banner.
    EXPECT_EQ(c.output.empty() ? banner() : "", r.output) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(c.output.empty() ? "" : banner() + c.output, r.errors)
        << c.args[0] << " " << c.args[1];
    EXPECT_EQ(c.code, r.exit_code) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(DriverTest, SettingsThatTieTogetherAreChecked) {
  // These faults come after the command line has been read, so no usage follows them. Keywords
  // must be complete: "pa" does not pass for "paths". The message shows an /Include keyword in
  // lower case, but /Mark and /Keep keywords as typed. The BUILD row defines no database at all,
  // yet it must report the date switches with code 1 and not the missing definition with code 2:
  // the settings are checked first.
  struct Case {
    std::string config;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"DatabaseName MAIN\n",
       {"test", "file", "x"},
       "Must define WorkDirectory in 'Dupsift.cfg'\n"},
      {"WorkDirectory /tmp\n",
       {"test", "file", "x", "/Include=(paths,pa)"},
       "Unknown /Include keyword 'pa'\n"},
      {"WorkDirectory /tmp\n",
       {"test", "file", "x", "/Include=Junk"},
       "Unknown /Include keyword 'junk'\n"},
      {"WorkDirectory /tmp\n",
       {"build", "database", "main", "/NoLastWrite"},
       "Must specify at least /creation or /lastwrite\n"},
      {"WorkDirectory /tmp\n",
       {"test", "file", "x", "/Mark=(PERFECT,SAME)"},
       "Unknown /Mark keyword 'SAME'\n"},
      {"WorkDirectory /tmp\n",
       {"test", "file", "x", "/Keep=BIGGEST"},
       "Unknown /Keep keyword 'BIGGEST'\n"},
      {"WorkDirectory /tmp\n",
       {"test", "file", "x", "/Keep=(SECTION,LARGEST,BIGGEST)"},
       "Unknown /Keep keyword 'BIGGEST'\n"},
  };
  for (const Case& c : cases) {
    write_config(c.config);
    RunResult r = run(c.args);
    EXPECT_EQ(banner() + c.output, r.errors) << c.output;
    EXPECT_EQ("", r.output) << c.output;
    EXPECT_EQ(1, r.exit_code) << c.output;
  }
  write_config("WorkDirectory /tmp\n");
  // The list is spread over three arguments and has to be joined again up to the closing bracket.
  // /NoLastWrite is valid here because /Creation leaves one of the two dates switched on.
  RunResult r = run({"test", "file", "x", "/Include=(paths,", "descriptions,", "addresses)",
                     "/Creation", "/NoLastWrite"});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(DriverTest, AnOutputFileThatCannotBeCreatedFallsBackToStandardOutput) {
  // A value that holds a slash is quoted.
  RunResult r = run({"test", "file", "x", "/Output=\"" + dir_.path() + "/no/such/dir/r.txt\""});
  // Failing to create the report is a warning and not a fault: the run goes on and ends with 0.
  // The banner is expected beside the warning on standard error, which leaves standard output
  // empty.
  EXPECT_EQ(banner() + "Could not create report file '" + dir_.path() +
                "/no/such/dir/r.txt' -- using stdout\n",
            r.errors);
  EXPECT_EQ("", r.output);
  EXPECT_EQ(0, r.exit_code);

  // The old contents make the order of steps visible. /NoLastWrite ends this run with code 1, yet
  // the file is empty afterwards, so the report is opened before the settings are checked.
  dir_.write_file("report.txt", "old contents");
  r = run({"test", "file", "x", "/Output=report.txt", "/NoLastWrite"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", dir_.read_file("report.txt"));
}

TEST_F(DriverTest, TheLogHoldsOneBlockPerRun) {
  // LogFile is a relative name, and the log is read back below from the directory of the test.
  write_config("WorkDirectory /tmp\nLog\nLogFile run.log\n");
  // One run that succeeds and one that fails, writing to the same log; the second block must be
  // added after the first. ASSERT is used because the comparison below means nothing unless both
  // runs ended as planned.
  ASSERT_EQ(0, run({"test", "file", "x"}).exit_code);
  ASSERT_EQ(1, run({"frob", "file", "x"}).exit_code);
  std::string log = dir_.read_file("run.log");
  // Times vary, so they are matched by their form only, such as "02 Jan 13:45:00". The failed run
  // has one more line, marked with "!", and still closes with its End line.
  std::regex expected(
      "\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift Begin, Version 1\\.30\n"
      "  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift End\n"
      "\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift Begin, Version 1\\.30\n"
      "! \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift Invalid action command 'frob'\n"
      "  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift End\n");
  // regex_match needs the whole log to fit the pattern, so an additional line anywhere fails the
  // test; regex_search would let it pass.
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(DriverTest, LogOpenFaultsEndTheRun) {
  // Log switches logging on, but no LogFile statement says where to. The run must stop with code 1
  // and not go on without a log.
  write_config("WorkDirectory /tmp\nLog\n");
  RunResult r = run({"test", "file", "x"});
  EXPECT_EQ(banner() + "Logging enabled but no Log filename defined in Dupsift.Cfg.\n\n", r.errors);
  EXPECT_EQ("", r.output);
  EXPECT_EQ(1, r.exit_code);

  // The directory "none" does not exist, so opening the log fails with error 2, the number Linux
  // gives for a missing file or directory. Unlike a report file that cannot be created, this ends
  // the run.
  write_config("WorkDirectory /tmp\nLog\nLogFile " + dir_.path() + "/none/run.log\n");
  r = run({"test", "file", "x"});
  EXPECT_EQ(banner() + "Could not open log file '" + dir_.path() +
                "/none/run.log'\nOS Error = 2 (No such file or directory)\n",
            r.errors);
  EXPECT_EQ("", r.output);
  EXPECT_EQ(1, r.exit_code);
}

// A built collection: every run below ends before its work, and the
// database files must be byte for byte as they were.
class StartUpFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two archives with the same single member. They are plain text files that hold the listing
    // line itself.
    c_.write("area1/FILES.BBS", "ONE.ZIP  the first\nTWO.ZIP  the second\n");
    c_.write("area1/ONE.ZIP", listing_line(100, "01-02-94", "13:45", "README.TXT") + "\n");
    c_.write("area1/TWO.ZIP", listing_line(100, "01-02-94", "13:45", "README.TXT") + "\n");
    c_.write_config({"area1"});
    // Counted before a test adds lines, so that a fault in an added line can be given its number
    // in the complete file.
    config_lines_ = count_lines(c_.read("Dupsift.cfg"));
    // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so no test compares
    // against a database that was never built. The snapshot must come after this build.
    ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
    database_ = database_files();
    // With an empty snapshot the later comparisons would hold for an empty directory and prove
    // nothing.
    ASSERT_NE("", database_);
  }
  static int count_lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // Every file of the database directory, name and bytes.
  std::string database_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(c_.root() + "/db")) {
      names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives the entries in no fixed order. Without sorting, two snapshots of
    // the same files could differ.
    std::sort(names.begin(), names.end());
    std::string all;
    // The name goes in front of the bytes, so a file that was added, removed or renamed changes
    // the snapshot just as changed contents do.
    for (const std::string& name : names) all += name + "\n" + c_.read("db/" + name) + "\n";
    return all;
  }
  // The run ended before its work: its message alone, after the banner, on
  // standard error; standard output (a file here) empty; the database as
  // it was.
  void expect_start_up_fault(const RunResult& r, const std::string& message, int code) {
    EXPECT_EQ(banner() + message, r.errors);
    EXPECT_EQ("", r.output);
    EXPECT_EQ(code, r.exit_code);
    // Reads the directory again after the run and compares it with the snapshot from SetUp. This
    // also catches a run that reports its fault correctly but has already written something.
    EXPECT_EQ(database_, database_files());
  }

  Collection c_;
  // Lines in the good configuration; added line n has the number config_lines_ + n.
  int config_lines_ = 0;
  // What database_files() returned right after the build in SetUp.
  std::string database_;
};

TEST_F(StartUpFaultTest, ABadConfigurationLineEndsTheRunBeforeAnyDatabaseFileIsOpened) {
  // Unprintable bytes must appear as \x and two hex digits. The row with zero bytes gives its
  // length, 7, because a string made from the bare literal would end at the first zero. "main"
  // counts as a second MAIN, so database names are compared without regard to case. An extension
  // without its format is reported at its ArchiveExtension line, and not where the list stands.
  // What follows a semicolon is a comment, which is why only 'work' is named as surplus.
  struct Case {
    std::string extra;  // lines after the good configuration
    int line;           // the faulty one among them, from 1
    std::string message;
  } cases[] = {
      {"ListJobs 99999999999\n", 1, "ListJobs '99999999999' is not a number from 0 to 256"},
      {"Log\nListJobs -5\n", 2, "ListJobs '-5' is not a number from 0 to 256"},
      {"LogLevel abc\n", 1, "LogLevel 'abc' is not a number"},
      {"\x01\x7f\xfe\xff binary\n", 1, "Unknown configuration statment '\\x01\\x7F\\xFE\\xFF'"},
      {std::string("\0\0junk\n", 7), 1, "Unknown configuration statment '\\x00\\x00junk'"},
      {"Frobnicate 1\n", 1, "Unknown configuration statment 'frobnicate'"},
      {"DatabaseName main\nDatabaseDirectory /elsewhere\n", 1,
       "Database 'main' is defined a second time (first in line 2)"},
      {"ArchiveExtension ARJ\nArchiveList \"arj l %a\"\n", 1,
       "ArchiveExtension ARJ has an ArchiveList but no ArchiveListFormat"},
      {"FileSection_FILESBBS files/with space/FILES.BBS\n", 1,
       "'space/FILES.BBS' follows the path; a path with blanks is written in double quotes"},
      {"WorkDirectory /srv/my work ; where the listings go\n", 1,
       "'work' follows the path; a path with blanks is written in double quotes"},
      {"QuarantineDirectory \"/srv/quarantine\" x\n", 1,
       "'x' follows the path; a path with blanks is written in double quotes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    c_.write_config({"area1"}, c.extra);
    // BUILD and UPDATE are the actions that would write to the database, so finding it unchanged
    // after them shows that the run stopped early.
    for (const char* action : {"build", "update"}) {
      SCOPED_TRACE(action);
      expect_start_up_fault(c_.run({action, "database", "main"}),
                            "Line " + std::to_string(config_lines_ + c.line) +
                                " of 'Dupsift.cfg': " + c.message +
                                "\n\nInvalid configuration file 'Dupsift.cfg'.\n\n",
                            1);
    }
  }
}

// A path that a database record holds in 79 characters is never cut: cut,
// it could name another directory, which BUILD would index and PURGE purge.
TEST_F(StartUpFaultTest, APathLongerThanARecordHoldsIsAConfigurationFault) {
  // One name exactly at the limit and one a character over it. Cutting dir80 to 79 characters
  // gives dir79.
  const std::string dir79(79, 'd');
  const std::string dir80 = dir79 + "x";
  // Both directories exist and hold a list, so a path that was cut would quietly lead to a real
  // but wrong directory and the run would not fail by itself.
  c_.write(dir79 + "/FILES.BBS", "ONE.ZIP  the first\n");
  c_.write(dir80 + "/FILES.BBS", "ONE.ZIP  the first\n");
  // The limit covers the path as written, file name included: the second row has a directory of 79
  // characters, but "/FILES.BBS" adds 10 and makes 89. The third row puts a good section first, so
  // the fault must be reported for the second added line. The last row shows that the limit holds
  // for DatabaseDirectory too.
  struct Case {
    std::string extra;
    int line;
    std::string path;
  } cases[] = {
      {"FileSection_FILESBBS " + dir80 + "/FILES.BBS\n", 1, dir80 + "/FILES.BBS"},
      {"FileSection_FILESBBS \"" + dir79 + "/FILES.BBS\"\n", 1, dir79 + "/FILES.BBS"},
      {"FileSection_FILESBBS area1/FILES.BBS\nFileSection_Directory " + dir80 + "\n", 2, dir80},
      {"DatabaseName LONG\nDatabaseDirectory " + c_.root() + "/" + dir80 + "\n", 2,
       c_.root() + "/" + dir80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    c_.write_config({"area1"}, c.extra);
    for (const char* action : {"build", "update", "purge"}) {
      SCOPED_TRACE(action);
      // /Input is there for PURGE, which would otherwise have a missing /INPUT to report. BUILD
      // and UPDATE get it as well, to keep one command line for all three.
      expect_start_up_fault(c_.run({action, "database", "main", "/Input=report.txt"}),
                            "Path '" + c.path + "' in line " +
                                std::to_string(config_lines_ + c.line) +
                                " of 'Dupsift.cfg' is longer than the 79 characters a database "
                                "can hold\n\nInvalid configuration file 'Dupsift.cfg'.\n\n",
                            1);
    }
  }
  // 79 characters are taken.
  c_.write_config({"area1"}, "FileSection_FILESBBS " + dir79.substr(0, 69) + "/FILES.BBS\n");
  // 69 characters of directory and 10 for "/FILES.BBS" make exactly 79, the longest path that is
  // accepted. The list is empty because only acceptance matters here.
  c_.write(dir79.substr(0, 69) + "/FILES.BBS", "");
  EXPECT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
}

TEST_F(StartUpFaultTest, CommandLineFaultsGoToStandardErrorWithTheUsage) {
  // Words with a leading dash are not taken as parameters, wherever they stand: "-o" before the
  // action is refused, and "-main" does not become the database name. A single argument is split
  // at its blanks when it holds the command, so '--quiet' is named alone there, whereas the
  // additional argument 'two words' is named whole.
  struct Case {
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {{"build", "database", "main", "extra"}, "Unknown argument 'extra'"},
      {{"build", "database", "main", "/Quiet", "two words"}, "Unknown argument 'two words'"},
      {{"build", "database", "main", "--output=x.txt"}, "Unknown argument '--output=x.txt'"},
      {{"build", "database", "main", "-o", "x.txt"}, "Unknown argument '-o'"},
      {{"-o", "x.txt", "build", "database", "main"}, "Unknown argument '-o'"},
      {{"build", "database", "-main"}, "Unknown argument '-main'"},
      {{"build database main --quiet"}, "Unknown argument '--quiet'"},
      {{"analyze", "database", "main", "/Reprot=DUPC"}, "Unknown qualifier 'reprot'\n"},
      {{"analyze", "database", "main", "/DateMatch=yes"},
       "Invalid value specified for qualifier 'datematch'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The usage is expected with its defaults in every row, even in the one that gives /Quiet
    // before the unknown argument.
    expect_start_up_fault(c_.run(c.args), c.text + "\n\n" + usage(), 1);
  }
}

TEST_F(StartUpFaultTest, SettingsFaultsGoToStandardErrorWhateverStandardOutputCarries) {
  // ANALYZE and DISPLAY put their results on standard output, as text or JSON, so a message there
  // could be mistaken for data. The rows check that it stays empty for faults in keywords, dates,
  // actions and database names alike. "JS" is refused like "XML": a format name cannot be
  // shortened.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int code;
  } cases[] = {
      {{"analyze", "database", "main", "/Include=pathnames,junk"},
       "Unknown /Include keyword 'junk'\n",
       1},
      {{"analyze", "database", "main", "/Mark=(PERFECT, SAME)"},
       "Unknown /Mark keyword 'SAME'\n",
       1},
      {{"display", "database", "main", "/Keep=BIGGEST"}, "Unknown /Keep keyword 'BIGGEST'\n", 1},
      {{"display", "database", "main", "/Format=XML"}, "Unknown /Format keyword 'XML'\n", 1},
      {{"analyze", "database", "main", "/Format=JS"}, "Unknown /Format keyword 'JS'\n", 1},
      {{"display", "database", "other"}, "Could not find Database Definition for 'other'\n", 4},
      {{"analyze", "database", "other"}, "Could not find Database Definition for 'other'\n", 3},
      {{"display", "files", "main"}, "Invalid action command 'display files'\n", 1},
      {{"anlyze", "database", "main"}, "Invalid action command 'anlyze'\n", 1},
      {{"purge", "database", "main"}, "Must specify /INPUT on command line\n", 5},
      // Without a QuarantineDirectory RESTORE has no log unless /Input names one.
      {{"restore", "database", "main"}, "Must specify /INPUT on command line\n", 5},
      {{"restore", "files", "main"}, "Invalid action command 'restore files'\n", 5},
      {{"analyze", "database", "main", "/NoLastWrite"},
       "Must specify at least /creation or /lastwrite\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_start_up_fault(c_.run(c.args), c.message, c.code);
  }
  // The database is intact and the command is correct, so the missing LogFile is the only thing
  // that can stop this run.
  c_.write_config({"area1"}, "Log\n");
  expect_start_up_fault(c_.run({"display", "database", "main"}),
                        "Logging enabled but no Log filename defined in Dupsift.Cfg.\n\n", 1);
  c_.write_config({"area1"}, "WorkDirectory\tnone\nWorkDirectory ;\n");
  expect_start_up_fault(c_.run({"display", "database", "main"}),
                        "Line " + std::to_string(config_lines_ + 2) +
                            " of 'Dupsift.cfg': Invalid WorkDirectory statment\n\nInvalid "
                            "configuration file 'Dupsift.cfg'.\n\n",
                        1);
}

TEST_F(StartUpFaultTest, ListsWithBlanksAndTheNoFormsOfTheSwitches) {
  // The usage text's own forms, in one argument each.
  RunResult r = c_.run({"analyze", "database", "main", "/Report=(DUPARCHIVENAMES, DUPCONTENTS)",
                        "/Mark=(PERFECT, INCLUDED)", "/Include=(paths, descriptions)"});
  EXPECT_EQ(0, r.exit_code) << r.errors;
  // Finding both headings shows that the blank after the comma did not end the list: the second
  // keyword was taken as well.
  EXPECT_NE(std::string::npos, r.output.find("  Archive FileName Analysis Report\n"));
  EXPECT_NE(std::string::npos, r.output.find("  Archive Contents Analysis Report\n"));
  EXPECT_EQ(std::string::npos, r.errors.find("Unkown report type")) << r.errors;
  // A list continued in the next argument.
  RunResult continued =
      c_.run({"analyze", "database", "main", "/Report=(DUPARCHIVENAMES,", "DUPCONTENTS)",
              "/Mark=(PERFECT,", "INCLUDED)", "/Include=(paths,", "descriptions)"});
  EXPECT_EQ(0, continued.exit_code);
  // Equal output means that splitting the lists over several arguments changes nothing in the
  // result.
  EXPECT_EQ(r.output, continued.output);

  // The report prints these two lines only while the switch concerned is on, so their presence
  // tells which setting ANALYZE really used.
  const std::string date_line = "                        Dates of files within the archives\n";
  const std::string size_line =
      "                        Uncompressed sizes of files within the archives\n";
  // When a switch is given twice the later one counts: /DateMatch and then /NoDateMatch leaves it
  // off. The values 1 and 0 act as on and off, and turning one switch off does not touch the
  // other.
  struct Case {
    std::vector<std::string> switches;
    bool dates;
    bool sizes;
  } cases[] = {
      {{}, false, false},
      {{"/DateMatch"}, true, false},
      {{"/DateMatch", "/NoDateMatch"}, false, false},
      {{"/SizeMatch", "/DateMatch=1"}, true, true},
      {{"/SizeMatch", "/NoSizeMatch", "/DateMatch"}, true, false},
      {{"/DateMatch=0", "/SizeMatch=1"}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"analyze", "database", "main", "/Report=DUPCONTENTS"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    RunResult analyzed = c_.run(args);
    ASSERT_EQ(0, analyzed.exit_code) << analyzed.errors;
    // Compares presence with expectation in both directions, so a line that appears without its
    // switch fails as well. The last argument labels the case.
    EXPECT_EQ(c.dates, analyzed.output.find(date_line) != std::string::npos) << args.back();
    EXPECT_EQ(c.sizes, analyzed.output.find(size_line) != std::string::npos) << args.back();
  }
}

// --help and --version keep their meaning wherever they stand, faults
// beside them included.
TEST_F(StartUpFaultTest, HelpAndVersionWhereverTheyStand) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"build", "database", "main", "--help"},
        std::vector<std::string>{"-?", "/Frob", "extra"},
        std::vector<std::string>{"build database main -h"}}) {
    RunResult r = c_.run(args);
    EXPECT_EQ(banner() + usage(), r.output) << args[0];
    EXPECT_EQ(0, r.exit_code);
  }
  // "-x" alone would be an unknown argument. Here the output must be the version line and nothing
  // else, without even the banner.
  RunResult r = c_.run({"-x", "--version"});
  EXPECT_EQ("dupsift 1.30\n", r.output);
  EXPECT_EQ(0, r.exit_code);
  // One comparison after all the runs is enough: two of them held a complete BUILD command, and
  // neither may have started it.
  EXPECT_EQ(database_, database_files());
}

// A section whose path holds a blank, written in double quotes, is that
// section: its list is read and its archives indexed.
TEST(QuotedPathTest, ASectionPathWithABlankInQuotesIsIndexed) {
  Collection c;
  c.write("files/with space/FILES.BBS", "ONE.ZIP  the first\n");
  c.write("files/with space/ONE.ZIP", listing_line(100, "01-02-94", "13:45", "README.TXT") + "\n");
  // Written out in full to have quotes around each path. DatabaseDirectory also has a comment
  // after its closing quote, which must not count as surplus text. The archiver is cat, so the
  // text of an archive is its own listing.
  c.write("Dupsift.cfg", "WorkDirectory \"" + c.root() +
                             "/work\"\nDatabaseName MAIN\nDatabaseDirectory \"db\" ; the database\n"
                             "FileSection_FILESBBS \"files/with space/FILES.BBS\"\n"
                             "ArchiveExtension ZIP\nArchiveList \"cat %a\"\nArchiveListFormat \"" +
                             kCatFormat + "\"\n");
  RunResult r = c.run({"build", "database", "main", "/Quiet"});
  ASSERT_EQ(0, r.exit_code) << r.output << r.errors;
  std::vector<std::string> summary = c.summary();
  ASSERT_EQ(1u, summary.size());
  // The record names the section's directory with its blank, then a backslash and the archive.
  EXPECT_EQ(0u, summary[0].find("files/with space\\ONE.ZIP ")) << summary[0];
  // The member name and size can only come from the listing, so the archiver was also given a path
  // with a blank that it could open.
  EXPECT_NE(std::string::npos, summary[0].find(": README.TXT 100 ")) << summary[0];
}

// Without a ListJobs statement BUILD runs one archiver per processor the
// program may run on: seen from the archivers, which count how many run at
// once.
TEST(ListJobsDefaultTest, OneArchiverPerProcessorTheProgramMayRunOn) {
  // Tries taskset on a harmless command first. Where it is missing or may not choose processor 0,
  // the test is skipped, since a failure would say nothing about the program.
  if (run_shell("taskset -c 0 true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "taskset cannot run a program on processor 0 here (Debian package "
                    "util-linux)";
  }
  Collection c;
  std::string files_bbs;
  // Four archives, more than the two processors used at most, so that the number of archivers and
  // not the supply of work sets the limit.
  for (int i = 1; i <= 4; ++i) {
    std::string name = "A" + std::to_string(i) + ".ARJ";
    files_bbs += name + "  archive\n";
    c.write("area1/" + name, listing_line(100, "01-02-94", "13:45", "README.TXT") + "\n");
  }
  c.write("area1/FILES.BBS", files_bbs);
  c.write_config({"area1"}, std::string("ArchiveExtension ARJ\nArchiveList \"slow %a\"\n"
                                        "ArchiveListFormat \"") +
                                kCatFormat + "\"\n");
  const std::string running = shell_quote(c.root() + "/running");
  c.write_program("slow", "#!/bin/sh\nmkdir -p " + running + "\ntouch " + running + "/$$\nls " +
                              running + " | wc -l >> " + shell_quote(c.root() + "/counts.txt") +
                              "\nsleep 0.25\nrm " + running + "/$$\nexec cat \"$1\"\n");
  // Builds the database on the given processors and returns the highest count that an archiver
  // wrote down. Counts of 1, 2, 2, 1, for example, give 2.
  auto most_at_once = [&](const std::string& processors) {
    // Emptied before each build; otherwise the counts of an earlier call would go into the
    // maximum.
    c.write("counts.txt", "");
    RunResult r = c.run_wrapped("taskset -c " + processors, {"build", "database", "main"});
    EXPECT_EQ(0, r.exit_code) << r.output << r.errors;
    int most = 0;
    std::istringstream counts(c.read("counts.txt"));
    // Stops when no further number can be read. If no archiver ran, the result stays 0 and matches
    // neither expectation below.
    for (int count = 0; counts >> count;) most = std::max(most, count);
    return most;
  };
  EXPECT_EQ(1, most_at_once("0"));
  // Asked only after the check on one processor, so that this part is still tested on a machine
  // that has no second one.
  if (run_shell("taskset -c 0,1 true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "one processor: the archivers of two cannot be seen at once";
  }
  // Exactly two: a lower number would mean that a processor was left unused, a higher one that the
  // limit to two processors was not respected.
  EXPECT_EQ(2, most_at_once("0,1"));
}

}  // namespace
}  // namespace dupsift::testing
