// Start-up, the command line, the settings checks and the dispatch, seen
// from outside: the real binary in a temporary directory.
#include <gtest/gtest.h>

#include <regex>

#include "support/e2e.h"

namespace dupsift::testing {
namespace {

struct UsageDefaults {
  std::string config = "Dupsift.cfg";
  std::string log = "No";
  int log_level = 4;
  std::string quiet = "No";
  int basenum = 5;
  std::string percent = "80";
  std::string date_match = "No";
  std::string size_match = "No";
  std::string creation = "No";
  std::string last_write = "";
};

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
         "    /Include=(paths, descriptions, addresses)  : No Includes\n"
         "    /Mark=(PERFECT, INCLUDED)                  : No Marks\n"
         "    /Keep=<FIRST|NEWEST|OLDEST|LARGEST>        : FIRST\n"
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
         "\nDupsift TEST FILE <filename>\n"
         "    /Database=<database name>                  : (first defined database)\n"
         "\n";
}

// Without a terminal to answer it there is no pause: the usage follows the
// fault at once.
std::string command_error_output(const std::string& text, const UsageDefaults& d = {}) {
  return banner() + text + "\n\n" + usage(d);
}

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  TempDir dir_;
};

TEST_F(DriverTest, NoArgumentsShowsTheMissingParameterAndTheUsage) {
  RunResult r = run({});
  EXPECT_EQ(command_error_output("Missing parameter 'action'"), r.output);
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(DriverTest, CommandLineFaultsShowTheirTextAndTheUsageWithTheValuesInForce) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string text;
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
    EXPECT_EQ(command_error_output(c.text, c.defaults), r.output) << c.text;
    EXPECT_EQ(1, r.exit_code) << c.text;
  }
}

TEST_F(DriverTest, HelpShowsTheBannerAndTheUsageAndVersionTheVersion) {
  for (const char* word : {"--help", "-h", "-?"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{word}, std::vector<std::string>{"analyze", "database", word}}) {
      RunResult r = run(args);
      EXPECT_EQ(banner() + usage(), r.output) << word;
      EXPECT_EQ("", r.errors) << word;
      EXPECT_EQ(0, r.exit_code) << word;
    }
  }
  // The usage shows the configuration file in force.
  EXPECT_EQ(banner() + usage({.config = "other.cfg"}),
            run({"--help"}, {{"DUPSIFT_CONFIG", "other.cfg"}}).output);

  RunResult r = run({"--version"});
  EXPECT_EQ(0u, r.output.find("dupsift 1.30\n")) << r.output;
  EXPECT_EQ(0, r.exit_code);
  // The words are the whole argument: anything else is a qualifier or a word.
  EXPECT_EQ(1, run({"--helpme"}).exit_code);
}

TEST_F(DriverTest, NumericQualifiersTakeANumberInTheirRangeAndNothingElse) {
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
    if (*c.name == '\0') {
      EXPECT_EQ(0, r.exit_code) << c.argument;
      continue;
    }
    EXPECT_EQ(
        command_error_output(std::string("Invalid value specified for qualifier '") + c.name + "'"),
        r.output)
        << c.argument;
    EXPECT_EQ(1, r.exit_code) << c.argument;
  }
  // The configuration file's LogLevel is still brought into range.
  write_config(dir_.read_file("Dupsift.cfg") + "LogLevel 9\n");
  EXPECT_EQ(0, run({"test", "file", "x"}).exit_code);
}

TEST_F(DriverTest, AnUnquotedValueWithASlashIsShownQuoted) {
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
    EXPECT_EQ(command_error_output(c.text), r.output) << c.argument;
    EXPECT_EQ(1, r.exit_code) << c.argument;
  }
  // Quoted, the value is taken.
  EXPECT_EQ(0, run({"test", "file", "x", "/Output=\"" + dir_.path() + "/r.txt\""}).exit_code);
  EXPECT_TRUE(dir_.exists("r.txt"));
}

TEST_F(DriverTest, TheConfigurationFailureLineNamesTheFile) {
  write_config("Frobnicate\n");
  RunResult r = run({"test", "file", "x"});
  EXPECT_EQ(banner() +
                "Unknown configuration statment 'frobnicate'\n"
                "\nInvalid configuration file 'Dupsift.cfg'.\n\n",
            r.output);
  EXPECT_EQ(1, r.exit_code);

  r = run({"test", "file", "x", "/Config=missing.cfg"});
  EXPECT_EQ(banner() +
                "Could not open configuration file 'missing.cfg'\n"
                "\nInvalid configuration file 'missing.cfg'.\n\n",
            r.output);
  EXPECT_EQ(1, r.exit_code);
}

TEST_F(DriverTest, DispatchRowsEndWithTheirCodes) {
  struct Case {
    std::vector<std::string> args;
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
    // ANALYZE and DISPLAY of a database keep standard output for their data.
    const bool data = (c.args[0] == "ANALYZE" || c.args[0] == "DISPLAY") && c.args[1] == "DATABASE";
    EXPECT_EQ(banner() + c.output, data ? r.errors : r.output) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(c.code, r.exit_code) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(DriverTest, SettingsThatTieTogetherAreChecked) {
  struct Case {
    std::string config;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"DatabaseName MAIN\n",
       {"test", "file", "x"},
       "Must define WorkDirectory in the configuration file.\n"},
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
  };
  for (const Case& c : cases) {
    write_config(c.config);
    RunResult r = run(c.args);
    EXPECT_EQ(banner() + c.output, r.output) << c.output;
    EXPECT_EQ(1, r.exit_code) << c.output;
  }
  write_config("WorkDirectory /tmp\n");
  RunResult r = run({"test", "file", "x", "/Include=(paths,", "descriptions,", "addresses)",
                     "/Creation", "/NoLastWrite"});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(DriverTest, AnOutputFileThatCannotBeCreatedFallsBackToStandardOutput) {
  // A value that holds a slash is quoted.
  RunResult r = run({"test", "file", "x", "/Output=\"" + dir_.path() + "/no/such/dir/r.txt\""});
  EXPECT_EQ(banner() + "Could not create report file '" + dir_.path() +
                "/no/such/dir/r.txt' -- using stdout\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);

  dir_.write_file("report.txt", "old contents");
  r = run({"test", "file", "x", "/Output=report.txt", "/NoLastWrite"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", dir_.read_file("report.txt"));
}

TEST_F(DriverTest, TheLogHoldsOneBlockPerRun) {
  write_config("WorkDirectory /tmp\nLog\nLogFile run.log\n");
  ASSERT_EQ(0, run({"test", "file", "x"}).exit_code);
  ASSERT_EQ(1, run({"frob", "file", "x"}).exit_code);
  std::string log = dir_.read_file("run.log");
  std::regex expected(
      "\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift Begin, Version 1\\.30\n"
      "  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift End\n"
      "\n  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift Begin, Version 1\\.30\n"
      "! \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift Invalid action command 'frob'\n"
      "  \\d\\d [A-Z][a-z][a-z] \\d\\d:\\d\\d:\\d\\d Dupsift End\n");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(DriverTest, LogOpenFaultsEndTheRun) {
  write_config("WorkDirectory /tmp\nLog\n");
  RunResult r = run({"test", "file", "x"});
  EXPECT_EQ(banner() + "Logging enabled but no Log filename defined in Dupsift.Cfg.\n\n", r.output);
  EXPECT_EQ(1, r.exit_code);

  write_config("WorkDirectory /tmp\nLog\nLogFile " + dir_.path() + "/none/run.log\n");
  r = run({"test", "file", "x"});
  EXPECT_EQ(banner() + "Could not open log file '" + dir_.path() +
                "/none/run.log'\nOS Error = 2 (No such file or directory)\n",
            r.output);
  EXPECT_EQ(1, r.exit_code);
}

}  // namespace
}  // namespace dupsift::testing
