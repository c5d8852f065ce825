#include "config/configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

// The tables in a compact form: one line per database, section and archiver.
std::string describe_tables(const Configuration& configuration) {
  // Sections are printed under the database that holds them, so a section attached to the wrong
  // database changes the text. The quotes make an empty directory, command or format visible as
  // ''.
  std::string text;
  for (const DatabaseDefinition& d : configuration.database_definitions) {
    text += "database '" + d.name + "' in '" + d.directory + "'\n";
    for (const FileSectionDefinition& s : d.sections) {
      text += "  section '" + s.filesbbs_path + "' in '" + s.directory + "'\n";
    }
  }
  for (const ArchiverDefinition& a : configuration.archiver_definitions) {
    // The word builtin appears only when the flag is set, which tells a builtin archiver from one
    // that has an empty command and an empty format.
    text += "archiver '" + a.extension + "' cmd '" + a.list_command + "' format '" + a.list_format +
            "'" + (a.builtin ? " builtin" : "") + "\n";
  }
  return text;
}

// GoogleTest builds a new fixture object for each TEST_F, so tests share neither the directory nor
// the results. Cases inside one test do share them, and need a reset in between.
class ConfigurationTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before each test; the table loops call it again for each case. Only
  // the two results are reset. The directory and the file in it stay, and the next read() writes
  // the file anew.
  void SetUp() override {
    settings_ = Settings{};
    configuration_ = Configuration{};
  }

  // Writes `text` as the configuration file and reads it; *output receives
  // everything the reading printed.
  bool read(const std::string& text, std::string* output) {
    dir_.write_file("Dupsift.cfg", text);
    ::testing::internal::CaptureStdout();
    // The result is held in a variable because the capture has to be ended before returning.
    // GoogleTest allows only one standard output capture at a time, so one left open would abort
    // the next call.
    bool ok = read_configuration(test_env(), path(), &settings_, &configuration_);
    *output = ::testing::internal::GetCapturedStdout();
    return ok;
  }
  std::string path() const { return dir_.path() + "/Dupsift.cfg"; }

  testing::TempDir dir_;
  Settings settings_;
  Configuration configuration_;
};

TEST_F(ConfigurationTest, FaultsEndTheReadingWithTheirMessage) {
  struct Case {
    std::string text;
    std::string message;
    int line = 0;  // the fault's line; 0: the last line of the text
  };
  const std::string long_path(127, 'p');
  const std::vector<Case> cases = {
      {"Quiet;x\n", "Unknown configuration statment 'quiet;x'\n"},
      {"No\n", "Unknown configuration statment ''\n"},
      {"NoNoQuiet\n", "Unknown configuration statment 'noquiet'\n"},
      {"  Frobnicate 1\n", "Unknown configuration statment 'frobnicate'\n"},
      {"WorkDirectory\n", "Invalid WorkDirectory statment\n"},
      {"WorkDirectory ; ;\n", "Invalid WorkDirectory statment\n"},
      {"DatabaseName\n", "Invalid DatabaseName statment\n"},
      {"DatabaseName MAIN\nDatabaseDirectory\n", "Invalid DatabaseDirectory statment\n"},
      {"DatabaseName M\nDatabaseDirectory /db\nFileSection_FILESBBS ;\n",
       "Invalid FileSection_FILESBBS statment\n"},
      {"DatabaseName M\nDatabaseDirectory /db\nFileSection_FILESBBS /a/FILES.BBS\n"
       "FileSection_Directory\n",
       "Invalid FileSection_Directory statment\n"},
      {"ArchiveExtension\n", "Invalid ArchiveExtension statment\n"},
      {"ArchiveExtension ZIP\nArchiveList unzip -v\n", "Invalid ArchiveList statment\n"},
      {"ArchiveExtension ZIP\nArchiveList \"unzip -v\n", "Invalid ArchiveList statment\n"},
      {"ArchiveExtension ZIP\nArchiveList builtins\n", "Invalid ArchiveList statment\n"},
      {"ArchiveExtension ZIP\nArchiveList\n", "Invalid ArchiveList statment\n"},
      {"ArchiveExtension ZIP\nArchiveList builtin\nArchiveListFormat \"zzzzz\"\n",
       "No ArchiveExtension defined for ArchiveListFormat\n"},
      {"ArchiveExtension ZIP\nArchiveListFormat\n", "Invalid ArchiveListFormat statment\n"},
      {"LogLevel\n", "Invalid LogLevel statment\n"},
      {"LogFile ;;\n", "Invalid LogFile statment\n"},
      {"IgnoreFileList\n", "Invalid IgnoreFileList statment\n"},
      {"ListJobs\n", "Invalid ListJobs statment\n"},
      // Order checks come before the argument is looked at.
      {"DatabaseDirectory\n", "No DatabaseName defined\n"},
      {"FileSection_FILESBBS /a/FILES.BBS\n", "No DatabaseName defined\n"},
      {"FileSection_Directory /a\n", "No DatabaseName defined\n"},
      {"DatabaseName MAIN\nDatabaseDirectory /db\nDatabaseDirectory /db2\n",
       "No DatabaseName defined for DatabaseDirectory\n"},
      {"DatabaseName MAIN\nFileSection_FILESBBS /a/FILES.BBS\n",
       "No DatabaseDirectory defined for Database MAIN\n"},
      {"DatabaseName MAIN\nFileSection_Directory /a\n",
       "No DatabaseDirectory defined for Database MAIN\n"},
      {"DatabaseName MAIN\nDatabaseDirectory /db\nFileSection_Directory /a\n",
       "No FileSection_FILESBBS defined for Database MAIN\n"},
      {"ArchiveList \"unzip -v\"\n", "No ArchiveExtension defined\n"},
      {"ArchiveListFormat\n", "No ArchiveExtension defined\n"},
      {"ArchiveExtension ZIP\nArchiveListFormat \"zzzzz\"\nArchiveList \"unzip -v\"\n",
       "No ArchiveExtension defined for ArchiveList\n"},
      {"ArchiveExtension ZIP\nArchiveListFormat \"zzzzz\"\nArchiveListFormat \"zzzzz\"\n",
       "No ArchiveExtension defined for ArchiveListFormat\n"},
      // Paths too long for their setting are refused, not cut.
      {"WorkDirectory " + long_path + "\n",
       "WorkDirectory statment argument is longer than 126 characters\n"},
      {"LogFile " + long_path + "\n", "LogFile statment argument is longer than 126 characters\n"},
      {"IgnoreFileList " + long_path + "\n",
       "IgnoreFileList statment argument is longer than 126 characters\n"},
      {"QuarantineDirectory\n", "Invalid QuarantineDirectory statement\n"},
      {"QuarantineDirectory " + long_path + "\n",
       "QuarantineDirectory statment argument is longer than 126 characters\n"},
      // Numbers that are none, or out of range.
      {"ListJobs 99999999999\n", "ListJobs '99999999999' is not a number from 0 to 256\n"},
      {"ListJobs -5\n", "ListJobs '-5' is not a number from 0 to 256\n"},
      {"ListJobs 257\n", "ListJobs '257' is not a number from 0 to 256\n"},
      {"ListJobs 4x\n", "ListJobs '4x' is not a number from 0 to 256\n"},
      {"ListJobs four\n", "ListJobs 'four' is not a number from 0 to 256\n"},
      // A code page iconv does not know.
      {"CodePage\n", "Invalid CodePage statement\n"},
      {"CodePage CP-NO-SUCH-PAGE\n", "CodePage 'CP-NO-SUCH-PAGE' is not a code page iconv knows\n"},
      {"LogLevel abc\n", "LogLevel 'abc' is not a number\n"},
      {"LogLevel 3x\n", "LogLevel '3x' is not a number\n"},
      {"LogLevel --1\n", "LogLevel '--1' is not a number\n"},
      {"LogLevel -\n", "LogLevel '-' is not a number\n"},
      // A control byte (but tab) is a byte of the statement word.
      {"\x01\x02garbage\xff\n", "Unknown configuration statment '\\x01\\x02garbage\\xFF'\n"},
      {std::string("Qu\0iet\n", 7), "Unknown configuration statment 'qu\\x00iet'\n"},
      {std::string("Log\n\0\0\0\n", 8), "Unknown configuration statment '\\x00\\x00\\x00'\n"},
      {"Log\nQuiet\x7f\n", "Unknown configuration statment 'quiet\\x7F'\n"},
      {"Quiet\vLog\n", "Unknown configuration statment 'quiet\\x0Blog'\n"},
      // An argument with a NUL would name something else where it is used.
      {std::string("Log\nWorkDirectory /tmp\0/x\n", 26), "'/tmp\\x00/x' holds a NUL byte\n"},
      {std::string("ArchiveExtension ZIP\nArchiveList \"unzip\0 -l\"\n", 45),
       "'unzip\\x00 -l' holds a NUL byte\n"},
      {std::string("DatabaseName M\0N\n", 17), "'M\\x00N' holds a NUL byte\n"},
      // A database the command line could never select.
      {"DatabaseName MAIN\nDatabaseDirectory /db\nDatabaseName main\n",
       "Database 'main' is defined a second time (first in line 1)\n"},
      {"DatabaseName A\nDatabaseName MAIN\nDatabaseDirectory /db\n; x\nDatabaseName Main\n"
       "DatabaseDirectory /db2\n",
       "Database 'Main' is defined a second time (first in line 2)\n", 5},
      // A list command that no list format completes.
      {"ArchiveExtension zip\nArchiveList \"unzip -v\"\n",
       "ArchiveExtension ZIP has an ArchiveList but no ArchiveListFormat\n", 1},
      {"Log\nArchiveExtension ZIP\nArchiveList \"unzip -v\"\nArchiveExtension ARJ\n"
       "ArchiveListFormat \"zzzzz\"\n",
       "ArchiveExtension ZIP has an ArchiveList but no ArchiveListFormat\n", 2},
      // A path with blanks is written in double quotes.
      {"WorkDirectory /my work\n",
       "'work' follows the path; a path with blanks is written in double quotes\n"},
      {"WorkDirectory \"/my work\" /x ; comment\n",
       "'/x' follows the path; a path with blanks is written in double quotes\n"},
      {"LogFile \"/a b\" \"c d\"\n",
       "'\"c d\"' follows the path; a path with blanks is written in double quotes\n"},
      {"IgnoreFileList a\tb\n",
       "'b' follows the path; a path with blanks is written in double quotes\n"},
      {"QuarantineDirectory /q x;y\n",
       "'x' follows the path; a path with blanks is written in double quotes\n"},
      {"DatabaseName MAIN\nDatabaseDirectory /my db\n",
       "'db' follows the path; a path with blanks is written in double quotes\n"},
      {"DatabaseName M\nDatabaseDirectory /db\nFileSection_FILESBBS files/with space/FILES.BBS\n",
       "'space/FILES.BBS' follows the path; a path with blanks is written in double quotes\n"},
      {"DatabaseName M\nDatabaseDirectory /db\nFileSection_FILESBBS a/FILES.BBS\n"
       "FileSection_Directory /srv/my files\n",
       "'files' follows the path; a path with blanks is written in double quotes\n"},
      {"WorkDirectory \"/my work\n", "Invalid WorkDirectory statment\n"},
      {"WorkDirectory \"\"\n", "Invalid WorkDirectory statment\n"},
      {"DatabaseName M\nDatabaseDirectory /db\nFileSection_FILESBBS \"\n",
       "Invalid FileSection_FILESBBS statment\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string output;
    EXPECT_FALSE(read(c.text, &output)) << c.text;
    const int line =
        c.line != 0 ? c.line : static_cast<int>(std::count(c.text.begin(), c.text.end(), '\n'));
    EXPECT_EQ("Line " + std::to_string(line) + " of '" + path() + "': " + c.message, output)
        << c.text;
  }
}

// A path that a database record holds in 79 characters is refused longer,
// never cut: the cut path would name another place.
TEST_F(ConfigurationTest, PathsLongerThanARecordHoldsAreRefused) {
  const std::string dir80 = "/srv/" + std::string(75, 'd');
  const std::string section = "DatabaseName A\nDatabaseDirectory /a\n";
  struct Case {
    std::string text;
    std::string path;  // "": accepted
    int line;
  } cases[] = {
      {section + "FileSection_FILESBBS " + dir80 + "/FILES.BBS\n", dir80 + "/FILES.BBS", 3},
      {section + "FileSection_FILESBBS \"" + dir80 + "/FILES.BBS\"\n", dir80 + "/FILES.BBS", 3},
      {section + "FileSection_FILESBBS /a/FILES.BBS\nFileSection_Directory " + dir80 + "\n", dir80,
       4},
      {"DatabaseName A\nDatabaseDirectory " + dir80 + "\n", dir80, 2},
      {section + "FileSection_FILESBBS " + dir80.substr(0, 69) + "/FILES.BBS\n", "", 0},
      {section + "FileSection_FILESBBS /a/FILES.BBS\nFileSection_Directory " + dir80.substr(0, 79) +
           "\n",
       "", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string output;
    if (c.path.empty()) {
      EXPECT_TRUE(read(c.text, &output)) << c.text;
      EXPECT_EQ("", output);
      continue;
    }
    EXPECT_FALSE(read(c.text, &output)) << c.text;
    EXPECT_EQ("Path '" + c.path + "' in line " + std::to_string(c.line) + " of '" + path() +
                  "' is longer than the 79 characters a database can hold\n",
              output);
  }
}

// Line numbers count the lines of the file as it stands: a line read in
// several pieces is one line.
TEST_F(ConfigurationTest, LineNumbersCountTheFilesLines) {
  std::string output;
  EXPECT_FALSE(read("Log\r\n\r\n" + std::string(4000, ' ') + "Quiet\nFrob\n", &output));
  EXPECT_EQ("Line 4 of '" + path() + "': Unknown configuration statment 'frob'\n", output);
}

// The quarantine directory, as written, without a closing backslash; unset
// it stays empty (archives are deleted).
TEST_F(ConfigurationTest, QuarantineDirectoryIsKeptAsWritten) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {{"", ""},
               {"QuarantineDirectory /srv/bbs/quarantine\n", "/srv/bbs/quarantine"},
               {"quarantinedirectory C:\\Q\\ ; a comment\n", "C:\\Q"}};
  for (const Case& c : cases) {
    SetUp();
    std::string output;
    EXPECT_TRUE(read(c.text, &output)) << c.text;
    EXPECT_EQ("", output);
    EXPECT_EQ(c.expected, settings_.QuarantineDirectory) << c.text;
  }
}

TEST_F(ConfigurationTest, MissingFileIsReported) {
  std::string missing = dir_.path() + "/none.cfg";
  ::testing::internal::CaptureStdout();
  // Called directly and not through read(), because that helper would first create a configuration
  // file and pass its own path.
  EXPECT_FALSE(read_configuration(test_env(), missing, &settings_, &configuration_));
  EXPECT_EQ("Could not open configuration file '" + missing + "'\n",
            ::testing::internal::GetCapturedStdout());
}

TEST_F(ConfigurationTest, ReadingStopsAtTheFirstFault) {
  std::string output;
  EXPECT_FALSE(read("Log\nFrobnicate\nQuiet\n", &output));
  EXPECT_EQ("Line 2 of '" + path() + "': Unknown configuration statment 'frobnicate'\n", output);
  EXPECT_EQ(1, settings_.Log);
  EXPECT_EQ(0, settings_.Quiet);
}

TEST_F(ConfigurationTest, TablesHoldOnlyCompleteDefinitions) {
  struct Case {
    std::string text;
    std::string tables;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"   ; a comment\n\t\n\n;DatabaseName X\n", ""},
      {"DatabaseName MAIN and more words\nDatabaseDirectory /db\n", "database 'MAIN' in '/db'\n"},
      {"DatabaseName ; MAIN\nDatabaseDirectory /db ; trailing comment\n",
       "database 'MAIN' in '/db'\n"},
      {"databasename main\r\nNoDatabaseDirectory C:\\DB\r\n", "database 'main' in 'C:\\DB'\n"},
      {"DatabaseName ABCDEFGHIJKLMNOPQRSTUVWXY\nDatabaseDirectory /db\n",
       "database 'ABCDEFGHIJKLMNOPQRS' in '/db'\n"},
      {"DatabaseName A\nDatabaseName B\nDatabaseDirectory /db\n", "database 'B' in '/db'\n"},
      {"DatabaseName A\nDatabaseDirectory /a\nDatabaseName B\n", "database 'A' in '/a'\n"},
      {"DatabaseName MAIN\nDatabaseDirectory /db\n"
       "FileSection_FILESBBS C:\\BBS\\AREA1\\FILES.BBS\n"
       "FileSection_FILESBBS /srv/bbs/area2/FILES.BBS\n"
       "FileSection_FILESBBS FILES.BBS\n"
       "FileSection_FILESBBS FILES.BBS\nFileSection_Directory /srv/files\n",
       "database 'MAIN' in '/db'\n"
       "  section 'C:\\BBS\\AREA1\\FILES.BBS' in 'C:\\BBS\\AREA1'\n"
       "  section '/srv/bbs/area2/FILES.BBS' in '/srv/bbs/area2'\n"
       "  section 'FILES.BBS' in ''\n"
       "  section 'FILES.BBS' in '/srv/files'\n"},
      // Sections belong to the last completed database, even while the next
      // one is still open.
      {"DatabaseName A\nDatabaseDirectory /a\nDatabaseName B\nFileSection_FILESBBS /x/FILES.BBS\n",
       "database 'A' in '/a'\n  section '/x/FILES.BBS' in '/x'\n"},
      // A database not yet completed is replaced, whatever its name.
      {"DatabaseName A\nDatabaseName a\nDatabaseDirectory /a\n", "database 'a' in '/a'\n"},
      // Paths with blanks in double quotes, which are not part of them.
      {"DatabaseName A\nDatabaseDirectory \"/my db\" ; the database\n"
       "FileSection_FILESBBS \"files/with space/FILES.BBS\"\n"
       "FileSection_FILESBBS ;\"/x/FILES.BBS\"\nFileSection_Directory \"/srv/my files\"\n",
       "database 'A' in '/my db'\n  section 'files/with space/FILES.BBS' in 'files/with space'\n"
       "  section '/x/FILES.BBS' in '/srv/my files'\n"},
      // An ArchiveListFormat without an ArchiveList completes its archiver.
      {"ArchiveExtension ARC\nArchiveListFormat \"zzzzz\"\nArchiveExtension LZH\n",
       "archiver 'ARC' cmd '' format 'zzzzz'\n"},
      {"ArchiveExtension zip\nArchiveList \"unzip -v ; x\"  ignored\n"
       "ArchiveListFormat\t\"zzzzzzzz  mm-dd-yy\thh:ii  ffffffff.fff\"\n",
       "archiver 'ZIP' cmd 'unzip -v ; x' format 'zzzzzzzz  mm-dd-yy\thh:ii  ffffffff.fff'\n"},
      {"ArchiveExtension ARJX\nArchiveListFormat \"\"\n", "archiver 'ARJ' cmd '' format ''\n"},
      {"ArchiveExtension ZIP\nArchiveList \"" + std::string(50, 'c') + "\"\nArchiveListFormat \"" +
           std::string(130, 'f') + "\"\n",
       "archiver 'ZIP' cmd '" + std::string(39, 'c') + "' format '" + std::string(127, 'f') +
           "'\n"},
      {"ArchiveExtension LZH\nArchiveExtension ZIP\nArchiveListFormat \"zzzzz\"\n"
       "ArchiveExtension ARC\n",
       "archiver 'ZIP' cmd '' format 'zzzzz'\n"},
      {"DatabaseName MAIN\nDatabaseDirectory /db", "database 'MAIN' in '/db'\n"},
      // A builtin archiver is complete without a list format, quoted or not.
      {"ArchiveExtension zip\nArchiveList builtin\nArchiveExtension ARC\nArchiveList \"BuiltIn\"\n"
       "ArchiveExtension ARJ\nArchiveList builtin ; comment\n",
       "archiver 'ZIP' cmd '' format '' builtin\narchiver 'ARC' cmd '' format '' builtin\n"
       "archiver 'ARJ' cmd '' format '' builtin\n"},
      {"ArchiveExtension ZIP\nArchiveList \"builtin -x\"\nArchiveListFormat \"zzzzz\"\n",
       "archiver 'ZIP' cmd 'builtin -x' format 'zzzzz'\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    std::string output;
    EXPECT_TRUE(read(c.text, &output)) << c.text;
    EXPECT_EQ("", output) << c.text;
    EXPECT_EQ(c.tables, describe_tables(configuration_)) << c.text;
  }
}

// The values the configuration file can set.
struct SettingValues {
  std::string work_directory;
  int quiet;
  int log;
  int log_level;
  std::string log_file;
  int list_jobs;
  std::string ignore_file_list;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// SettingValues. Without it a failed comparison would show the raw bytes of the structure.
void PrintTo(const SettingValues& v, std::ostream* os) {
  *os << "{'" << v.work_directory << "', " << v.quiet << ", " << v.log << ", " << v.log_level
      << ", '" << v.log_file << "', " << v.list_jobs << ", '" << v.ignore_file_list << "'}";
}

// EXPECT_EQ needs this operator. A field added to SettingValues must be added here too, or
// differences in it go unnoticed, and also to the printing, reading and setting functions around
// it.
bool operator==(const SettingValues& a, const SettingValues& b) {
  return a.work_directory == b.work_directory && a.quiet == b.quiet && a.log == b.log &&
         a.log_level == b.log_level && a.log_file == b.log_file && a.list_jobs == b.list_jobs &&
         a.ignore_file_list == b.ignore_file_list;
}

SettingValues current_values(const Settings& s, const Configuration& configuration) {
  // The values are matched to the fields by position. Quiet, Log and LogLevel are all numbers, so
  // swapping two of them would still compile and mix up the results. The ignore list's path is
  // kept in Configuration, the others in Settings.
  return {s.WorkDirectory,
          s.Quiet,
          s.Log,
          s.LogLevel,
          s.LogFile,
          s.ListJobs,
          configuration.IgnoreFileList};
}

void set_values(const SettingValues& v, Settings* settings, Configuration* configuration) {
  Settings& s = *settings;
  s.WorkDirectory = v.work_directory;
  s.Quiet = v.quiet;
  s.Log = v.log;
  s.LogLevel = v.log_level;
  s.LogFile = v.log_file;
  s.ListJobs = v.list_jobs;
  configuration->IgnoreFileList = v.ignore_file_list;
}

TEST_F(ConfigurationTest, StatementsSetTheSettings) {
  struct Case {
    std::string text;
    SettingValues given;  // as the command line left them
    SettingValues expected;
  };
  const SettingValues defaults = {"", 0, 0, 4, "", 1, ""};
  const SettingValues from_command_line = {"", 1, 1, 2, "/x.log", 1, ""};
  const std::string dir126(126, 'w');
  const std::vector<Case> cases = {
      // A file that does not mention them keeps what the command line gave.
      {"", from_command_line, from_command_line},
      {"NoQuiet\nNoLog\n", from_command_line, {"", 0, 0, 2, "/x.log", 1, ""}},
      {"QUIET\nlog\n", defaults, {"", 1, 1, 4, "", 1, ""}},
      {"LogLevel 3\n", from_command_line, {"", 1, 1, 3, "/x.log", 1, ""}},
      {"LogLevel 2\nLogLevel -2\n", defaults, {"", 0, 0, -2, "", 1, ""}},
      {"LogLevel +3\n", defaults, {"", 0, 0, 3, "", 1, ""}},
      {"LogLevel 99999999999\n", defaults, {"", 0, 0, INT_MAX, "", 1, ""}},
      {"LogFile C:\\LOGS\\\n", from_command_line, {"", 1, 1, 2, "C:\\LOGS\\", 1, ""}},
      {"WorkDirectory C:\\WORK\\\n", defaults, {"C:\\WORK", 0, 0, 4, "", 1, ""}},
      {"WorkDirectory C:\\\n", defaults, {"C:", 0, 0, 4, "", 1, ""}},
      {"WorkDirectory /tmp/work/\n", defaults, {"/tmp/work/", 0, 0, 4, "", 1, ""}},
      {"WorkDirectory " + dir126 + "\\\n", defaults, {dir126, 0, 0, 4, "", 1, ""}},
      // The list is read at once; the configuration file itself is one that exists.
      {"IgnoreFileList " + path() + "\n", defaults, {"", 0, 0, 4, "", 1, path()}},
      {"ListJobs 4\n", defaults, {"", 0, 0, 4, "", 4, ""}},
      {"ListJobs 0\n", defaults, {"", 0, 0, 4, "", 0, ""}},
      {"ListJobs 256 ; every one\n", defaults, {"", 0, 0, 4, "", 256, ""}},
      {"ListJobs 2\nListJobs 3\n", defaults, {"", 0, 0, 4, "", 3, ""}},
      // Paths in double quotes hold blanks; the quotes are not part of them.
      {"WorkDirectory \"C:\\MY WORK\\\"\nLogFile \"/var/log/my bbs.log\" ; log\n",
       defaults,
       {"C:\\MY WORK", 0, 0, 4, "/var/log/my bbs.log", 1, ""}},
  };
  for (const auto& c : cases) {
    SetUp();
    set_values(c.given, &settings_, &configuration_);
    std::string output;
    EXPECT_TRUE(read(c.text, &output)) << c.text;
    EXPECT_EQ("", output) << c.text;
    EXPECT_EQ(c.expected, current_values(settings_, configuration_)) << c.text;
  }
}

TEST_F(ConfigurationTest, CodePageNamesTheCodePageOfNamesAndDescriptions) {
  EXPECT_EQ("CP437", settings_.CodePage);
  std::string output;
  EXPECT_TRUE(read("CodePage CP850 ; Western Europe\n", &output));
  EXPECT_EQ("", output);
  EXPECT_EQ("CP850", settings_.CodePage);
}

TEST_F(ConfigurationTest, LongLineIsReadAsSeveralLines) {
  // The first piece holds "Log" and blanks up to 3070 characters; the rest
  // of the line is a statement of its own.
  std::string text = "Log" + std::string(3067, ' ') + "Quiet\n";
  std::string output;
  EXPECT_TRUE(read(text, &output));
  EXPECT_EQ("", output);
  EXPECT_EQ(1, settings_.Log);
  EXPECT_EQ(1, settings_.Quiet);

  SetUp();
  text = "Log" + std::string(3067, ' ') + "Frobnicate\n";
  EXPECT_FALSE(read(text, &output));
  EXPECT_EQ("Line 1 of '" + path() + "': Unknown configuration statment 'frobnicate'\n", output);
}

// Without a ListJobs statement an action runs an archiver per processor.
TEST(SettingsTest, ListJobsDefaultsToOnePerProcessor) { EXPECT_EQ(0, Settings{}.ListJobs); }

TEST_F(ConfigurationTest, TheDisplayShowsTheWholeConfiguration) {
  settings_.Quiet = 1;  // the display does not heed Quiet
  std::string output;
  EXPECT_TRUE(
      read("WorkDirectory /tmp\n"
           "DatabaseName EMPTY\nDatabaseDirectory /db/empty\n"
           "DatabaseName MAIN\nDatabaseDirectory /db/main\n"
           "FileSection_FILESBBS /bbs/area1/FILES.BBS\n"
           "FileSection_FILESBBS /bbs/area2/FILES.BBS\nFileSection_Directory /bbs/files2\n"
           "ArchiveExtension ZIP\nArchiveList \"unzip -v\"\n"
           "ArchiveListFormat \"zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff\"\n"
           "ArchiveExtension ARC\nArchiveListFormat \"----\"\n",
           &output));
  EXPECT_EQ("", output);
  ::testing::internal::CaptureStdout();
  show_configuration(configuration_);
  output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      "\nDatabase Name 'EMPTY' (Dir: '/db/empty')\n"
      "    No File Sections Defined\n\n"
      "\nDatabase Name 'MAIN' (Dir: '/db/main')\n"
      "    FILES.BBS: /bbs/area1/FILES.BBS\n"
      "    Directory: /bbs/area1\n"
      "    FILES.BBS: /bbs/area2/FILES.BBS\n"
      "    Directory: /bbs/files2\n"
      "\nArchivers Defined:\n"
      "\nExtension: ZIP\n"
      "ListCmd  : unzip -v\n"
      "Format   : zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff\n"
      "Tokens   : Type:  2, Pos: 10, Len:  2\n"
      "           Type:  3, Pos: 13, Len:  2\n"
      "           Type:  4, Pos: 20, Len:  2\n"
      "           Type:  6, Pos: 23, Len:  2\n"
      "           Type:  9, Pos:  0, Len:  8\n"
      "           Type: 10, Pos: 27, Len: 12\n"
      "           Type: 11, Pos: 16, Len:  2\n"
      "           "
      "\nExtension: ARC\n"
      "ListCmd  : \n"
      "Format   : ----\n"
      "Tokens   : ",
      output);
}

TEST_F(ConfigurationTest, ReadingShowsNothing) {
  settings_.Debug = 1;
  std::string output;
  EXPECT_TRUE(read("ArchiveExtension ZIP\nArchiveListFormat \"zzzzz\"\n", &output));
  EXPECT_EQ("", output);
  ASSERT_EQ(1, configuration_.archiver_count());
  EXPECT_EQ(1, configuration_.archiver_definitions[0].token_count());
}

}  // namespace
}  // namespace dupsift

namespace dupsift {
namespace {

TEST(IgnoreListTest, MatchesNamesWithWildcardsWithoutCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A star may stand for nothing, so "*.NFO" matches ".NFO", but a question mark needs exactly one
  // character, so "?ESC.SDI" does not match "ESC.SDI". The pattern has to cover the whole name: in
  // "READ?E.*" against "READMET.TXT" the question mark takes M, E matches E, and then the dot
  // meets T and fails.
  const Case cases[] = {
      {"FILE_ID.DIZ", "FILE_ID.DIZ", true},
      {"file_id.diz", "FILE_ID.DIZ", true},
      {"FILE_ID.DIZ", "file_id.diz", true},
      {"FILE_ID.DIZ", "FILE_ID.DIZX", false},
      {"*.NFO", "GROUP.NFO", true},
      {"*.NFO", "NFO", false},
      {"*.NFO", ".NFO", true},
      {"?ESC.SDI", "DESC.SDI", true},
      {"?ESC.SDI", "ESC.SDI", false},
      {"*", "ANYTHING", true},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
      {"**.TXT", "A.TXT", true},
      {"READ?E.*", "READMET.TXT", false},
  };
  for (const Case& k : cases) {
    // A new list for each case, since patterns add up and an earlier "*" would match every later
    // name.
    IgnoreList list;
    list.add(k.pattern);
    EXPECT_EQ(k.matches, list.matches(k.name)) << k.pattern << " " << k.name;
  }
  EXPECT_FALSE(IgnoreList().matches("FILE_ID.DIZ"));
}

TEST(IgnoreListTest, ReadsOnePatternALineAndSkipsCommentsAndEmptyLines) {
  testing::TempDir dir;
  // The text mixes both line endings, an empty line, a comment after blanks, a pattern with blanks
  // on both sides, and a last line without a newline.
  dir.write_file("ignore.lst",
                 "; BBS description files\r\n\nFILE_ID.DIZ\r\n   ; indented comment\n"
                 "  DESC.SDI  \n*.NFO");
  IgnoreList list;
  ASSERT_TRUE(list.read(test_env(), dir.path() + "/ignore.lst"));
  for (const char* name : {"FILE_ID.DIZ", "DESC.SDI", "X.NFO"}) EXPECT_TRUE(list.matches(name));
  // The first name is the comment's own text in capitals. Matching ignores case, so it would match
  // if the comment had been stored as a pattern. In the same way, the empty name would match a
  // pattern stored from the empty line.
  for (const char* name : {"; BBS DESCRIPTION FILES", "README.TXT", ""}) {
    EXPECT_FALSE(list.matches(name)) << name;
  }
}

TEST(IgnoreListTest, AListThatCannotBeReadIsAStartUpFault) {
  testing::TempDir dir;
  // The list file is deliberately not created. The configuration file itself is valid, so the
  // failure can only come from opening the list.
  dir.write_file("Dupsift.cfg", "IgnoreFileList " + dir.path() + "/none.lst\n");
  Settings settings;
  Configuration configuration;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(
      read_configuration(test_env(), dir.path() + "/Dupsift.cfg", &settings, &configuration));
  // The list is opened while the configuration is being read, so the whole reading fails. The
  // second line of the message carries the system's error number and text, here 2 for a file that
  // does not exist.
  EXPECT_EQ("Could not open IgnoreFileList file '" + dir.path() +
                "/none.lst'\nOS Error = 2 (No such file or directory)\n",
            ::testing::internal::GetCapturedStdout());
}

}  // namespace
}  // namespace dupsift
