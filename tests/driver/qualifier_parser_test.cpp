/*
 * Runs command lines through parse_command_line and checks the values it stores, the message it
 * leaves and the state after a failure. A table of CLICMD entries connects the two sides: each
 * entry names a word or qualifier, gives its type and points at the variable that receives the
 * value. The helper parse turns a list of arguments into an argv and hands it over with the table.
 * Most success cases compare one text made from all reachable settings, so a value stored in the
 * wrong place is noticed too. The later tests use small tables for other types and the program's
 * own table for ranges and hints.
 */
#include "driver/qualifier_parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "config/settings.h"
#include "driver/driver.h"
#include "util/text.h"
#include "util/tokenizer.h"

namespace dupsift {
namespace {

// The program's qualifier table over `s`.
std::vector<CLICMD> program_table(Settings& s) {
  // The entries point into `s`, so the settings must outlive the table and may not move. A
  // capacity counts characters without a terminator: 19 fit into the action, 20 are refused. The
  // first two positional entries share the name "action", which is why a missing second word is
  // reported as 'action' as well. An empty entry closes the table.
  return {
      {.name = "action", .kind = kPositional, .type = kText, .text = &s.ActionWord, .capacity = 19},
      {.name = "action", .kind = kPositional, .type = kText, .text = &s.ObjectWord, .capacity = 19},
      {.name = "filename", .kind = kPositional, .type = kText, .text = &s.FileName, .capacity = 79},
      {.name = "config",
       .kind = kQualifierEntry,
       .type = kText,
       .text = &s.ConfigFile,
       .capacity = 127},
      {.name = "debug", .kind = kQualifierEntry, .type = kInteger, .integer = &s.Debug},
      {.name = "log", .kind = kQualifierEntry, .type = kFlag, .integer = &s.Log},
      {.name = "loglevel", .kind = kQualifierEntry, .type = kInteger, .integer = &s.LogLevel},
      {.name = "logfile",
       .kind = kQualifierEntry,
       .type = kText,
       .text = &s.LogFile,
       .capacity = 127},
      {.name = "quiet", .kind = kQualifierEntry, .type = kFlag, .integer = &s.Quiet},
      {.name = "basenum", .kind = kQualifierEntry, .type = kInteger, .integer = &s.Basenum},
      {.name = "output",
       .kind = kQualifierEntry,
       .type = kText,
       .text = &s.OutputFile,
       .capacity = 127},
      {.name = "report", .kind = kQualifierEntry, .type = kList, .list = &s.Reports},
      {.name = "percent", .kind = kQualifierEntry, .type = kDouble, .real = &s.Percent},
      {.name = "datematch", .kind = kQualifierEntry, .type = kInteger, .integer = &s.DateMatch},
      {.name = "sizematch", .kind = kQualifierEntry, .type = kInteger, .integer = &s.SizeMatch},
      {.name = "include", .kind = kQualifierEntry, .type = kList, .list = &s.Includes},
      {.name = "creation", .kind = kQualifierEntry, .type = kFlag, .integer = &s.Creation},
      {.name = "lastwrite", .kind = kQualifierEntry, .type = kFlag, .integer = &s.LastWrite},
      {.name = "input",
       .kind = kQualifierEntry,
       .type = kText,
       .text = &s.InputFile,
       .capacity = 127},
      {},
  };
}

// The bar between entries keeps {"a", "b, c"} apart from {"a", "b", "c"}, and an empty entry in
// the middle appears as two bars in a row.
std::string list_text(const QualifierList& list) {
  std::string text = "[";
  for (size_t i = 0; i < list.entries.size(); ++i) {
    text += (i == 0 ? "" : "|") + list.entries[i];
  }
  return text + "]";
}

// Every setting the command line can reach, on one line.
std::string describe(const Settings& s) {
  // StoresValues sees nothing but this text. A setting added to the table has to be added here
  // too, or a wrong value in it goes unnoticed.
  return str_printf(
      "action=%s object=%s file=%s config=%s debug=%d log=%d loglevel=%d logfile=%s quiet=%d "
      "basenum=%d output=%s report=%s percent=%g datematch=%d sizematch=%d include=%s "
      "creation=%d lastwrite=%d input=%s",
      s.ActionWord.c_str(), s.ObjectWord.c_str(), s.FileName.c_str(), s.ConfigFile.c_str(), s.Debug,
      s.Log, s.LogLevel, s.LogFile.c_str(), s.Quiet, s.Basenum, s.OutputFile.c_str(),
      list_text(s.Reports).c_str(), s.Percent, s.DateMatch, s.SizeMatch,
      list_text(s.Includes).c_str(), s.Creation, s.LastWrite, s.InputFile.c_str());
}

bool parse(std::vector<CLICMD>& table, const std::vector<std::string>& args, std::string* error) {
  // The pointers borrow the strings in `args`, which live until the call returns. The count passed
  // on includes the program name but not the closing null pointer.
  std::vector<const char*> argv = {"dupsift"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return parse_command_line(table, static_cast<int>(args.size()) + 1, argv.data(), error);
}

class QualifierParserTest : public ::testing::Test {
 protected:
  bool parse_program(const std::vector<std::string>& args) {
    // The table is built anew for every call because parsing changes it, for instance by folding
    // the names to lower case. The settings are deliberately not reset here: some tests look at
    // what an earlier call or a failed one left behind.
    table_ = program_table(settings_);
    return parse(table_, args, &error_);
  }

  Settings settings_;
  std::vector<CLICMD> table_;
  std::string error_;
};

// The settings after BUILD DATABASE MAIN with nothing else.
Settings built_main() {
  Settings s;
  s.ActionWord = "BUILD";
  s.ObjectWord = "DATABASE";
  s.FileName = "MAIN";
  return s;
}

std::vector<std::string> with_main(std::vector<std::string> qualifiers) {
  // The qualifiers stay separate arguments behind the three words, so that quoting and splitting
  // are tested as a shell would deliver them.
  std::vector<std::string> args = {"BUILD", "DATABASE", "MAIN"};
  args.insert(args.end(), qualifiers.begin(), qualifiers.end());
  return args;
}

std::vector<std::string> report_values(int count) {
  std::string values;
  // Builds one argument; a count of 3 gives "/Report=v0,v1,v2".
  for (int i = 0; i < count; ++i) values += (i == 0 ? "/Report=v" : ",v") + std::to_string(i);
  return with_main({values});
}

// Each case lists its differences from BUILD DATABASE MAIN, and all other settings must keep their
// defaults. A single argument is split as a whole command line, while an argument with a blank
// among several others stays one word or one value. After "=" the next word is taken as the value
// even if a slash comes before it, so "/Output= /Log" stores "Log" and sets no flag.
TEST_F(QualifierParserTest, StoresValues) {
  struct Case {
    std::vector<std::string> args;
    void (*expect)(Settings&);  // changes from BUILD DATABASE MAIN
  };
  // An integer is read as far as its digits go: 7x gives 7, x gives 0, and 99999999999 is held at
  // INT_MAX. With no value, or with several, it becomes 1. A "no" prefix does not change how an
  // integer is stored. Texts join several values with a blank. A list is replaced by each new use
  // of its qualifier, so a second /Report without values leaves it empty.
  const Case cases[] = {
      {with_main({}), [](Settings&) {}},
      // Words keep their case; a quoted word keeps its blank.
      {{"build", "Database", "MY DB"},
       [](Settings& s) {
         // The doubled role of blanks is settled by the arguments: MY DB arrives as one argument,
         // so it is one file name.
         s.ActionWord = "build";
         s.ObjectWord = "Database";
         s.FileName = "MY DB";
       }},
      // One argument is the whole command line.
      {{"BUILD DATABASE MAIN /Log"}, [](Settings& s) { s.Log = 1; }},
      {{"BUILD DATABASE \"MY DB\""}, [](Settings& s) { s.FileName = "MY DB"; }},
      {{"BUILD\tDATABASE\tMAIN\t/Quiet"}, [](Settings& s) { s.Quiet = 1; }},
      // Extra words are ignored; words and qualifiers may mix.
      {{"BUILD", "DATABASE", "MAIN", "EXTRA"}, [](Settings&) {}},
      {{"/Log", "BUILD", "/Quiet", "DATABASE", "MAIN"},
       [](Settings& s) {
         s.Log = 1;
         s.Quiet = 1;
       }},
      // A value must follow "=": 3 is the first positional word here.
      {{"/LogLevel", "3", "BUILD", "DATABASE"},
       [](Settings& s) {
         // The 3 takes the place of the action and pushes the other words one place on, while the
         // qualifier, left without a value, stores 1.
         s.ActionWord = "3";
         s.ObjectWord = "BUILD";
         s.FileName = "DATABASE";
         s.LogLevel = 1;
       }},
      // Integers.
      {with_main({"/LogLevel"}), [](Settings& s) { s.LogLevel = 1; }},
      {with_main({"/LogLevel=(2,3)"}), [](Settings& s) { s.LogLevel = 1; }},
      {with_main({"/NoLogLevel=3"}), [](Settings& s) { s.LogLevel = 3; }},
      {with_main({"/Basenum=7x"}), [](Settings& s) { s.Basenum = 7; }},
      {with_main({"/Basenum=x"}), [](Settings& s) { s.Basenum = 0; }},
      {with_main({"/Debug=-2"}), [](Settings& s) { s.Debug = -2; }},
      {with_main({"/Basenum=99999999999"}), [](Settings& s) { s.Basenum = INT_MAX; }},
      {with_main({"/Basenum=-99999999999"}), [](Settings& s) { s.Basenum = INT_MIN; }},
      {with_main({"/DateMatch"}), [](Settings& s) { s.DateMatch = 1; }},
      {with_main({"/NoDateMatch"}), [](Settings& s) { s.DateMatch = 1; }},
      {with_main({"/SizeMatch", "/SizeMatch=0"}), [](Settings& s) { s.SizeMatch = 0; }},
      // Flags ignore values; the "no" prefix turns them off.
      {with_main({"/Log=0"}), [](Settings& s) { s.Log = 1; }},
      {with_main({"/Log", "/NoLog"}), [](Settings&) {}},
      {with_main({"/Quiet", "/Creation", "/NoLastWrite"}),
       [](Settings& s) {
         s.Quiet = 1;
         s.Creation = 1;
         // Set outright, so that the case does not depend on what LastWrite starts as.
         s.LastWrite = 0;
       }},
      // Doubles.
      {with_main({"/Percent=75.5"}), [](Settings& s) { s.Percent = 75.5; }},
      {with_main({"/Percent=\"90\""}), [](Settings& s) { s.Percent = 90; }},
      // Texts.
      {with_main({"/Output=a,b"}), [](Settings& s) { s.OutputFile = "a b"; }},
      {{"BUILD DATABASE MAIN /Output=(a, b c)"}, [](Settings& s) { s.OutputFile = "a b c"; }},
      // An argument that holds a blank is quoted after its "=": one value.
      {with_main({"/Output=(a, b c)"}), [](Settings& s) { s.OutputFile = "(a, b c)"; }},
      {{"BUILD", "DATABASE", "my file=x"}, [](Settings& s) { s.FileName = "my file=x"; }},
      {with_main({"/Output=C:\\MY DIR\\R.TXT"}),
       [](Settings& s) { s.OutputFile = "C:\\MY DIR\\R.TXT"; }},
      {with_main({"/Output=\"a/b=c\""}), [](Settings& s) { s.OutputFile = "a/b=c"; }},
      {with_main({"/Output=\"\""}), [](Settings& s) { s.OutputFile = ""; }},
      {{"BUILD DATABASE MAIN /Output= /Log"}, [](Settings& s) { s.OutputFile = "Log"; }},
      {with_main({"/Config=" + std::string(127, 'c')}),
       [](Settings& s) { s.ConfigFile = std::string(127, 'c'); }},
      // Lists.
      {with_main({"/Report=dupa,dupc"}),
       [](Settings& s) {
         s.Reports.entries = {"dupa", "dupc"};
       }},
      {{"BUILD DATABASE MAIN /Report=a,\"b, c\""},
       [](Settings& s) {
         // The comma and the blank inside the quotes belong to the entry, which makes two entries
         // and not three.
         s.Reports.entries = {"a", "b, c"};
       }},
      {{"BUILD DATABASE MAIN /Report=(dupa, dupc)"},
       [](Settings& s) {
         // Inside parentheses a blank may follow the comma; neither it nor the parentheses reach
         // the entries.
         s.Reports.entries = {"dupa", "dupc"};
       }},
      {with_main({"/Report=dupa,", "dupc"}),
       [](Settings& s) {
         // The comma at the end of one argument carries the list over into the next, so dupc is
         // not taken as a further word.
         s.Reports.entries = {"dupa", "dupc"};
       }},
      {with_main({"/Report=a", "/Report=b"}), [](Settings& s) { s.Reports.entries = {"b"}; }},
      {with_main({"/Report=a", "/Report"}), [](Settings&) {}},
      {with_main({"/Report=a", "/Report=()"}), [](Settings&) {}},
      {with_main({"/Report=a", "/Report="}), [](Settings&) {}},
      {{"BUILD DATABASE MAIN /Report=(a, \"b c\", \"\", d)"},
       [](Settings& s) {
         // An empty quoted text counts as an entry and keeps its place between the others.
         s.Reports.entries = {"a", "b c", "", "d"};
       }},
      // A quote that is never closed inside a list is part of a plain value.
      {{"BUILD DATABASE MAIN /Include=(\"paths, desc)"},
       [](Settings& s) {
         s.Includes.entries = {"\"paths", "desc"};
       }},
      {with_main({"/Include=" + std::string(79, 'i')}),
       [](Settings& s) { s.Includes.entries = {std::string(79, 'i')}; }},
      {report_values(50),
       [](Settings& s) {
         // Fifty entries are the most a list takes; the fault table tries 51.
         for (int i = 0; i < 50; ++i) s.Reports.entries.push_back("v" + std::to_string(i));
       }},
      // Names match on their first four characters, without case.
      {with_main({"/LOG"}), [](Settings& s) { s.Log = 1; }},
      {with_main({"/LOGL=2"}), [](Settings& s) { s.LogLevel = 2; }},
      {with_main({"/LogLevels=2"}), [](Settings& s) { s.LogLevel = 2; }},
      {with_main({"/logf=x.log"}), [](Settings& s) { s.LogFile = "x.log"; }},
      {with_main({"/CONFIGURATION=my.cfg"}), [](Settings& s) { s.ConfigFile = "my.cfg"; }},
      {with_main({"/Inpu=marked.txt"}), [](Settings& s) { s.InputFile = "marked.txt"; }},
      // Leading separators are skipped.
      {{"BUILD DATABASE MAIN / log"}, [](Settings& s) { s.Log = 1; }},
      {{"BUILD DATABASE MAIN //log"}, [](Settings& s) { s.Log = 1; }},
      // An unclosed quote or parenthesis ends the line without an error.
      {with_main({"\"rest", "/Log"}), [](Settings&) {}},
      {with_main({"(rest", "/Log"}), [](Settings&) {}},
  };
  for (const auto& c : cases) {
    std::string line;
    // The brackets show where one argument ends, which tells a single argument "BUILD DATABASE
    // MAIN" from three separate ones in a failure.
    for (const std::string& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    // The parser writes just the settings that a line names, so without a reset the values of the
    // case before would show through.
    settings_ = Settings{};
    Settings expected = built_main();
    c.expect(expected);
    // The result is kept so that the message is compared first; a failing case then shows what the
    // parser complained about.
    bool parsed = parse_program(c.args);
    EXPECT_EQ("", error_);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(describe(expected), describe(settings_));
  }
}

// The table also fixes which fault wins. Splitting the line comes first, so "/Log,x" is reported
// although two words are missing. Missing words come next, ahead of an unknown qualifier. After
// that the qualifiers are handled in the order typed, and the first bad one ends the parse.
TEST_F(QualifierParserTest, Faults) {
  struct Case {
    std::vector<std::string> args;
    // Compared exactly: messages about unknown qualifiers end with a newline, the others do not.
    std::string error;
  };
  // Four characters decide a match, but a shorter name must be complete: "inp" does not find
  // input, and "logging" does not find log because "logg" already differs. For "/No" nothing is
  // left behind the prefix, hence the empty name. The 200 Q are cut so that the message fits 127
  // characters: 19 before the name, 107 of the name and the newline, with no room for the closing
  // quote. Two values of 64 and 63 characters join with a blank to 128, one more than Output
  // takes.
  const Case cases[] = {
      {{}, "Missing parameter 'action'"},
      {{""}, "Missing parameter 'action'"},
      {{"BUILD"}, "Missing parameter 'action'"},
      {{"BUILD", "DATABASE"}, "Missing parameter 'filename'"},
      {{"BUILD", "/Log", "DATABASE"}, "Missing parameter 'filename'"},
      // A missing word is reported before an unknown qualifier.
      {{"BUILD", "/Frobnicate"}, "Missing parameter 'action'"},
      {with_main({"/Frobnicate"}), "Unknown qualifier 'frobnicate'\n"},
      {with_main({"/NoFrob"}), "Unknown qualifier 'frob'\n"},
      {with_main({"/LO"}), "Unknown qualifier 'lo'\n"},
      {with_main({"/inp=marked.txt"}), "Unknown qualifier 'inp'\n"},
      {with_main({"/No"}), "Unknown qualifier ''\n"},
      {with_main({"/Logging"}), "Unknown qualifier 'logging'\n"},
      {with_main({"/Database=MAIN"}), "Unknown qualifier 'database'\n"},
      // A plain value ends at a slash.
      {with_main({"/Output=a/b"}), "Unknown qualifier 'b'\n"},
      {with_main({"/" + std::string(200, 'Q')}),
       "Unknown qualifier '" + std::string(107, 'q') + "\n"},
      {with_main({"/Percent"}), "Invalid value specified for qualifier 'percent'"},
      {with_main({"/Percent=50,60"}), "Invalid value specified for qualifier 'percent'"},
      {{"BUILD DATABASE MAIN /Percent=(50 60)"}, "Invalid value specified for qualifier 'percent'"},
      {with_main({"/Output"}), "Invalid value specified for qualifier 'output'"},
      {with_main({"/Output="}), "Invalid value specified for qualifier 'output'"},
      {with_main({"/Output=()"}), "Invalid value specified for qualifier 'output'"},
      {with_main({"/Output=\"report.txt"}), "Invalid value specified for qualifier 'output'"},
      {with_main({"/Output=(report.txt"}), "Invalid value specified for qualifier 'output'"},
      {{"BUILD=()", "DATABASE", "MAIN"}, "Invalid value specified for qualifier 'action'"},
      // Faults come qualifier by qualifier.
      {with_main({"/Frob", "/Percent"}), "Unknown qualifier 'frob'\n"},
      {with_main({"/Percent", "/Frob"}), "Invalid value specified for qualifier 'percent'"},
      {with_main({"/Log,x"}), "Internal bug check: Values for parameter not allocated"},
      {{"=x"}, "Invalid syntax for command line"},
      {{" =x BUILD DATABASE MAIN"}, "Invalid syntax for command line"},
      {{",x", "BUILD"}, "Invalid syntax for command line"},
      // The splitting faults come before a missing word.
      {{"BUILD", "/Log,x"}, "Internal bug check: Values for parameter not allocated"},
      // Values that do not fit their setting.
      {{std::string(20, 'B'), "DATABASE", "MAIN"},
       "Value for 'action' is longer than 19 characters"},
      {{"BUILD", "DATABASE", std::string(80, 'M')},
       "Value for 'filename' is longer than 79 characters"},
      {with_main({"/Output=" + std::string(128, 'o')}),
       "Value for 'output' is longer than 127 characters"},
      {with_main({"/Output=" + std::string(64, 'o') + "," + std::string(63, 'o')}),
       "Value for 'output' is longer than 127 characters"},
      {report_values(51), "Too many values for qualifier 'report' (at most 50)"},
      {with_main({"/Include=paths," + std::string(80, 'i')}),
       "Value for 'include' is longer than 79 characters"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    settings_ = Settings{};
    EXPECT_FALSE(parse_program(c.args));
    EXPECT_EQ(c.error, error_);
    // The limit holds for every message here, including those that quote an overlong name.
    EXPECT_LE(error_.size(), 127u);
  }
}

// Storing goes on qualifier by qualifier and is not undone. Log and Output come before the fault
// and stay set, while Quiet comes after it and is not reached. A caller that goes on after a
// failure therefore holds half-applied settings.
TEST_F(QualifierParserTest, ValuesStoredBeforeAFaultStay) {
  EXPECT_FALSE(parse_program(with_main({"/Log", "/Output=r.txt", "/Frob", "/Quiet"})));
  Settings expected = built_main();
  expected.Log = 1;
  expected.OutputFile = "r.txt";
  EXPECT_EQ(describe(expected), describe(settings_));
}

TEST_F(QualifierParserTest, RefusedListIsCleared) {
  // Puts an entry into the list first. The settings are kept between the two calls, so a count of
  // 0 afterwards means that neither dupa nor the first fifty values remain.
  ASSERT_TRUE(parse_program(with_main({"/Report=dupa"})));
  EXPECT_FALSE(parse_program(report_values(51)));
  EXPECT_EQ(0, settings_.Reports.count());
}

TEST_F(QualifierParserTest, EmptyLineDoesNotResumeAnEarlierScan) {
  // The first call leaves a fully scanned line behind. A second call without arguments has to
  // start from nothing and report the missing word, not pick up anything from that line.
  ASSERT_TRUE(parse_program({"BUILD DATABASE MAIN /Log"}));
  settings_ = Settings{};
  EXPECT_FALSE(parse_program({}));
  EXPECT_EQ("Missing parameter 'action'", error_);
}

TEST_F(QualifierParserTest, ParsingLeavesTheCallersTokenizerAlone) {
  Tokenizer scan;
  // Takes the first word and leaves the scan in the middle of its line. Passing a null pointer
  // later continues from there, so the parser must keep its own scanning state, both for an empty
  // line and for a list in parentheses.
  ASSERT_STREQ("BUILD", scan.next_token("BUILD DATABASE MAIN", " "));
  EXPECT_FALSE(parse_program({}));
  EXPECT_EQ("Missing parameter 'action'", error_);
  EXPECT_TRUE(parse_program(with_main({"/Report=(a, b)"})));
  EXPECT_STREQ("DATABASE", scan.next_token(nullptr, " "));
  EXPECT_STREQ("MAIN", scan.next_token(nullptr, " "));
  EXPECT_EQ(nullptr, scan.next_token(nullptr, " "));
}

TEST_F(QualifierParserTest, SuccessClearsTheLastError) {
  // Leaves a message in error_, which the next call receives again; success must empty it and not
  // just leave it alone.
  EXPECT_FALSE(parse_program({}));
  EXPECT_TRUE(parse_program(with_main({})));
  EXPECT_EQ("", error_);
}

// A small table for the types the program's own table does not use.
class OtherTypesTest : public ::testing::Test {
 protected:
  bool parse_tiny(const std::vector<std::string>& args) {
    // The names mix upper and lower case to test the folding. The last type has no enumerator of
    // its own, which is the way to reach the parser's branch for unknown types. As there is no
    // positional entry, a line without arguments is valid for this table.
    table_ = {
        {.name = "Width", .kind = kQualifierEntry, .type = kFloat, .single = &width_},
        {.name = "MARK", .kind = kQualifierEntry, .type = kCharacter, .character = &mark_},
        {.name = "bogus",
         .kind = kQualifierEntry,
         .type = static_cast<QualifierType>(9),
         .integer = &bogus_},
        {},
    };
    return parse(table_, args, &error_);
  }

  std::vector<CLICMD> table_;
  std::string error_;
  // The starting values mark a variable as untouched: where a case names one qualifier, the other
  // variable must still hold its mark.
  float width_ = -1;
  char mark_ = '?';
  int bogus_ = -1;
};

TEST_F(OtherTypesTest, FloatAndCharacter) {
  struct Case {
    std::string arg;
    float width;
    char mark;
  };
  // 1e39 lies beyond the largest float, about 3.4e38, so it is stored as infinity with its sign
  // kept. A character takes the first one of its value, and an empty quoted value gives a zero
  // character. The "no" prefix makes no difference to it.
  const Case cases[] = {
      {"/width=2.5", 2.5f, '?'},      {"/WIDTH=-1e2", -100.0f, '?'},
      {"/width=1e39", INFINITY, '?'}, {"/width=-1e39", -INFINITY, '?'},
      {"/mark=xyz", -1, 'x'},         {"/Mark=\"\"", -1, '\0'},
      {"/nomark=y", -1, 'y'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    // Both marks are set again because a case changes one of the two variables.
    width_ = -1;
    mark_ = '?';
    ASSERT_TRUE(parse_tiny({c.arg}));
    // An exact comparison works here, since 2.5 and -100 have exact float values.
    EXPECT_EQ(c.width, width_);
    EXPECT_EQ(c.mark, mark_);
  }
}

TEST_F(OtherTypesTest, Faults) {
  struct Case {
    std::string arg;
    std::string error;
  };
  // Floats and characters need exactly one value. Without one they are refused, unlike an integer,
  // which would become 1. An unknown type is reported even though its qualifier is well formed.
  const Case cases[] = {
      {"/width", "Invalid value specified for qualifier 'width'"},
      {"/width=1,2", "Invalid value specified for qualifier 'width'"},
      {"/mark", "Invalid value specified for qualifier 'mark'"},
      {"/mark=(a b)", "Invalid value specified for qualifier 'mark'"},
      {"/bogus=1", "Internal bug check: Unknown CLICMD type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_FALSE(parse_tiny({c.arg}));
    EXPECT_EQ(c.error, error_);
  }
  // The faulty entry's variable must not have been written before the type was refused.
  EXPECT_EQ(-1, bogus_);
}

TEST_F(OtherTypesTest, TableNamesAreFoldedInPlace) {
  // The caller's own entries are changed, from "Width" and "MARK" to lower case, even when no
  // argument is given. Code that reads a name after parsing finds the folded form.
  ASSERT_TRUE(parse_tiny({}));
  EXPECT_EQ("width", table_[0].name);
  EXPECT_EQ("mark", table_[1].name);
}

// The ranged entries of the program's own table store the number typed.
TEST(RangedQualifierTest, StoresTheNumberTypedOrOneWithoutAValue) {
  struct Case {
    const char* argument;
    // One of the two member pointers is set in each row and the other is null, which picks the
    // field to compare. The expected value is a double for both, and it holds these small integers
    // exactly.
    double Settings::*real;
    int Settings::*integer;
    double expected;
  } cases[] = {
      {"/Percent=75.5", &Settings::Percent, nullptr, 75.5},
      {"/Percent=0", &Settings::Percent, nullptr, 0},
      {"/Percent=100.0", &Settings::Percent, nullptr, 100},
      {"/Percent=007", &Settings::Percent, nullptr, 7},
      {"/Basenum=12", nullptr, &Settings::Basenum, 12},
      {"/Basenum", nullptr, &Settings::Basenum, 1},
      {"/LogLevel=3", nullptr, &Settings::LogLevel, 3},
      {"/Debug=9", nullptr, &Settings::Debug, 9},
      {"/Debug=0", nullptr, &Settings::Debug, 0},
      {"/DateMatch", nullptr, &Settings::DateMatch, 1},
      {"/SizeMatch=0", nullptr, &Settings::SizeMatch, 0},
  };
  for (const Case& c : cases) {
    Settings s;
    // Uses the table the program itself builds, not the one written out at the top. Settings and
    // table are made anew for each case, as the entries refer to this one `s`.
    std::vector<CLICMD> table = qualifier_table(s);
    std::string error;
    // Three words fill the positional parameters, since a missing one would be reported before the
    // qualifier is looked at.
    ASSERT_TRUE(parse(table, {"a", "b", "c", c.argument}, &error)) << c.argument << ": " << error;
    if (c.real != nullptr) {
      EXPECT_EQ(c.expected, s.*c.real) << c.argument;
    } else {
      EXPECT_EQ(c.expected, s.*c.integer) << c.argument;
    }
  }
}

// A plain value ends at a slash, so in /srv/bbs/r.txt the part "bbs" is looked up as a qualifier
// and fails. The hint is given when the unknown name follows directly on such a value. It is left
// out when a blank or a closing quote comes before the slash, when the qualifier holding the value
// is itself unknown, and for other kinds of fault.
TEST(QuotingHintTest, OnlyAPieceOfAValueThatEndedAtASlashGetsTheHint) {
  struct Case {
    const char* line;
    const char* error;
    // The hint shows the whole value in quotes, from the first slash to the next blank. For
    // "/Output = /srv/r.txt /Quiet" it closes up the blanks around "=" and leaves /Quiet out.
    const char* hint;
  } cases[] = {
      {"a b c /Output=/srv/bbs/r.txt", "Unknown qualifier 'bbs'\n",
       "(A value that holds a slash is written in double quotes: '/Output=\"/srv/bbs/r.txt\"')"},
      {"a b c /Output = /srv/r.txt /Quiet", "Unknown qualifier 'r.txt'\n",
       "(A value that holds a slash is written in double quotes: '/Output=\"/srv/r.txt\"')"},
      {"a b c /Output=/srv /Frob", "Unknown qualifier 'frob'\n", ""},
      {"a b c /Output=\"/srv\"/Frob", "Unknown qualifier 'frob'\n", ""},
      {"a b c /Frob=/srv", "Unknown qualifier 'frob'\n", ""},
      {"a b", "Missing parameter 'filename'", ""},
  };
  for (const Case& c : cases) {
    Settings s;
    std::vector<CLICMD> table = qualifier_table(s);
    // Given as one argument, the line is split by the parser itself, so the blanks around "=" stay
    // part of what it sees.
    const char* argv[] = {"dupsift", c.line, nullptr};
    std::string error;
    // Text from before the call must be gone afterwards, so a fault without a hint has to clear
    // it.
    std::string hint = "left over";
    EXPECT_FALSE(parse_command_line(table, 2, argv, &error, &hint)) << c.line;
    EXPECT_EQ(c.error, error) << c.line;
    EXPECT_EQ(c.hint, hint) << c.line;
  }
}

TEST(QualifierParserPositionalTest, UnknownTypeOfAParameter) {
  int thing = 0;
  // An undefined type on a positional entry must end in the same message as on a qualifier. The
  // word "x" is supplied because the parameter would otherwise be reported as missing first.
  std::vector<CLICMD> table = {{.name = "thing",
                                .kind = kPositional,
                                .type = static_cast<QualifierType>(8),
                                .integer = &thing},
                               {}};
  std::string error;
  EXPECT_FALSE(parse(table, {"x"}, &error));
  EXPECT_EQ("Internal bug check: Unknown CLICMD type", error);
}

}  // namespace
}  // namespace dupsift
