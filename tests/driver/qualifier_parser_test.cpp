/*
 * Runs command lines through parse_command_line and compares the settings stored, or the exact
 * message returned, with what is expected. parse() turns the words into an argv, the parser writes
 * into a Settings through the member pointers of a table, and describe() flattens the result to
 * one line for comparison. The large case lists use a table kept here, while the ranged numbers
 * and the quoting hint run against the driver's qualifier_table(). Within one test a fixture keeps
 * its settings and error text from parse to parse, so the loops give every case fresh Settings but
 * leave the old error text for the parser to replace or clear.
 */
#include "driver/qualifier_parser.h"

#include <gtest/gtest.h>

#include <climits>
#include <span>
#include <string>
#include <vector>

#include "config/settings.h"
#include "driver/driver.h"
#include "util/text.h"
#include "util/tokenizer.h"

namespace dupsift {
namespace {

// The qualifier table as the program had it before the ranged numbers:
// every integer takes its leading number. /DateMatch and /SizeMatch are
// switches.
const std::vector<CLICMD>& program_table() {
  // The three positional entries take the plain words in table order, so their order here decides
  // which setting a word lands in. The first two share the name "action", which is why BUILD alone
  // is reported as a missing 'action' and BUILD DATABASE as a missing 'filename'. The member
  // pointer that is set has to suit the type: text with a capacity in characters, integer for
  // numbers, flags and switches, real for doubles, list for lists. The table is static, so the
  // spans made from it stay valid.
  static const std::vector<CLICMD> table = {
      {.name = "action",
       .kind = kPositional,
       .type = kText,
       .text = &Settings::ActionWord,
       .capacity = 19},
      {.name = "action",
       .kind = kPositional,
       .type = kText,
       .text = &Settings::ObjectWord,
       .capacity = 19},
      {.name = "filename",
       .kind = kPositional,
       .type = kText,
       .text = &Settings::FileName,
       .capacity = 79},
      {.name = "config", .type = kText, .text = &Settings::ConfigFile, .capacity = 127},
      {.name = "debug", .type = kInteger, .integer = &Settings::Debug},
      {.name = "log", .type = kFlag, .integer = &Settings::Log},
      {.name = "loglevel", .type = kInteger, .integer = &Settings::LogLevel},
      {.name = "logfile", .type = kText, .text = &Settings::LogFile, .capacity = 127},
      {.name = "quiet", .type = kFlag, .integer = &Settings::Quiet},
      {.name = "basenum", .type = kInteger, .integer = &Settings::Basenum},
      {.name = "output", .type = kText, .text = &Settings::OutputFile, .capacity = 127},
      {.name = "report", .type = kList, .list = &Settings::Reports},
      {.name = "percent", .type = kDouble, .real = &Settings::Percent},
      {.name = "datematch", .type = kSwitch, .integer = &Settings::DateMatch},
      {.name = "sizematch", .type = kSwitch, .integer = &Settings::SizeMatch},
      {.name = "include", .type = kList, .list = &Settings::Includes},
      {.name = "creation", .type = kFlag, .integer = &Settings::Creation},
      {.name = "lastwrite", .type = kFlag, .integer = &Settings::LastWrite},
      {.name = "input", .type = kText, .text = &Settings::InputFile, .capacity = 127},
      {.name = "mark", .type = kList, .list = &Settings::Marks},
  };
  return table;
}

// Joins the entries with a bar so that their borders show: {"a", "b"} gives [a|b] while {"a b"}
// gives [a b], and an empty entry in the middle still leaves its two bars, as in [a|b c||d].
std::string list_text(const QualifierList& list) {
  std::string text = "[";
  for (size_t i = 0; i < list.entries.size(); ++i) {
    // The parentheses matter: without them the "+" would belong to the "|" branch alone, and the
    // first entry would be left out of the text.
    text += (i == 0 ? "" : "|") + list.entries[i];
  }
  return text + "]";
}

// Every setting the command line can reach, on one line.
std::string describe(const Settings& s) {
  // The arguments must stay in the order and types of the format. The strings that list_text
  // returns are temporaries, but they live until the whole call has ended, so their c_str()
  // pointers hold. A setting that is missing here is not compared by the tests that use this line,
  // so a new table entry needs a place in it.
  return str_printf(
      "action=%s object=%s file=%s config=%s debug=%d log=%d loglevel=%d logfile=%s quiet=%d "
      "basenum=%d output=%s report=%s percent=%g datematch=%d sizematch=%d include=%s "
      "creation=%d lastwrite=%d input=%s mark=%s",
      s.ActionWord.c_str(), s.ObjectWord.c_str(), s.FileName.c_str(), s.ConfigFile.c_str(), s.Debug,
      s.Log, s.LogLevel, s.LogFile.c_str(), s.Quiet, s.Basenum, s.OutputFile.c_str(),
      list_text(s.Reports).c_str(), s.Percent, s.DateMatch, s.SizeMatch,
      list_text(s.Includes).c_str(), s.Creation, s.LastWrite, s.InputFile.c_str(),
      list_text(s.Marks).c_str());
}

// Calls the parser as main would: a program name first, then the arguments, then a null pointer
// that the count leaves out. With no arguments the count is therefore 1. The pointers in argv
// borrow from args, which outlives the call.
bool parse(std::span<const CLICMD> table, const std::vector<std::string>& args, Settings* settings,
           std::string* error) {
  std::vector<const char*> argv = {"dupsift"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return parse_command_line(table, static_cast<int>(args.size()) + 1, argv.data(), settings, error);
}

// GoogleTest makes a new fixture object for each test, so nothing passes from test to test, but
// several parses inside one test share the two fields.
class QualifierParserTest : public ::testing::Test {
 protected:
  bool parse_program(const std::vector<std::string>& args) {
    return parse(program_table(), args, &settings_, &error_);
  }

  Settings settings_;
  std::string error_;
};

// The settings after BUILD DATABASE MAIN with nothing else.
Settings built_main() {
  // Starts from default Settings, so a comparison with it also catches a qualifier that changed a
  // setting it should not touch.
  Settings s;
  s.ActionWord = "BUILD";
  s.ObjectWord = "DATABASE";
  s.FileName = "MAIN";
  return s;
}

// Puts the three required words first, so that a case can be about its qualifiers and not fail for
// a missing word.
std::vector<std::string> with_main(std::vector<std::string> qualifiers) {
  std::vector<std::string> args = {"BUILD", "DATABASE", "MAIN"};
  args.insert(args.end(), qualifiers.begin(), qualifiers.end());
  return args;
}

// Builds one argument that holds the whole list: a count of 3 gives /Report=v0,v1,v2. The tests
// use it on both sides of the limit, with 50 values accepted and 51 refused.
std::vector<std::string> report_values(int count) {
  std::string values;
  for (int i = 0; i < count; ++i) values += (i == 0 ? "/Report=v" : ",v") + std::to_string(i);
  return with_main({values});
}

TEST_F(QualifierParserTest, StoresValues) {
  struct Case {
    std::vector<std::string> args;
    // A plain function pointer takes only lambdas without captures, so each one builds the values
    // it expects inside its own body.
    void (*expect)(Settings&);  // changes from BUILD DATABASE MAIN
  };
  const Case cases[] = {
      {with_main({}), [](Settings&) {}},
      // Words keep their case; a quoted word keeps its blank.
      {{"build", "Database", "MY DB"},
       [](Settings& s) {
         s.ActionWord = "build";
         s.ObjectWord = "Database";
         s.FileName = "MY DB";
       }},
      // One argument is the whole command line.
      {{"BUILD DATABASE MAIN /Log"}, [](Settings& s) { s.Log = 1; }},
      {{"BUILD DATABASE \"MY DB\""}, [](Settings& s) { s.FileName = "MY DB"; }},
      {{"BUILD\tDATABASE\tMAIN\t/Quiet"}, [](Settings& s) { s.Quiet = 1; }},
      // Words and qualifiers may mix.
      {{"/Log", "BUILD", "/Quiet", "DATABASE", "MAIN"},
       [](Settings& s) {
         s.Log = 1;
         s.Quiet = 1;
       }},
      // A value must follow "=": 3 is the first positional word here.
      {{"/LogLevel", "3", "BUILD", "DATABASE"},
       [](Settings& s) {
         s.ActionWord = "3";
         s.ObjectWord = "BUILD";
         s.FileName = "DATABASE";
         // An integer qualifier without a value stores 1, the same as a flag would.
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
      // Switches: on without a value, off with the "no" prefix, or the value.
      {with_main({"/DateMatch"}), [](Settings& s) { s.DateMatch = 1; }},
      {with_main({"/DateMatch", "/NoDateMatch"}), [](Settings&) {}},
      {with_main({"/SizeMatch", "/NoSizeMatch"}), [](Settings&) {}},
      {with_main({"/NoDateMatch", "/SizeMatch"}), [](Settings& s) { s.SizeMatch = 1; }},
      {with_main({"/SizeMatch", "/SizeMatch=0"}), [](Settings& s) { s.SizeMatch = 0; }},
      {with_main({"/DateMatch=1"}), [](Settings& s) { s.DateMatch = 1; }},
      {with_main({"/NoDateMatch=0"}), [](Settings& s) { s.DateMatch = 1; }},
      {with_main({"/DateMatch", "/NoDateMatch=1"}), [](Settings&) {}},
      // Flags ignore values; the "no" prefix turns them off.
      {with_main({"/Log=0"}), [](Settings& s) { s.Log = 1; }},
      {with_main({"/Log", "/NoLog"}), [](Settings&) {}},
      {with_main({"/Quiet", "/Creation", "/NoLastWrite"}),
       [](Settings& s) {
         s.Quiet = 1;
         s.Creation = 1;
         // Set outright, so the expectation does not depend on the value LastWrite has by default.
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
         // The comma inside the quotes does not split: the list has two entries, and the second
         // keeps its comma and blank but loses its quotes.
         s.Reports.entries = {"a", "b, c"};
       }},
      {{"BUILD DATABASE MAIN /Report=(dupa, dupc)"},
       [](Settings& s) {
         s.Reports.entries = {"dupa", "dupc"};
       }},
      {with_main({"/Report=dupa,", "dupc"}),
       [](Settings& s) {
         // The comma at the end of the first argument keeps the list open, so dupc becomes its
         // second entry and not a fourth plain word, which would be refused as an unknown
         // argument.
         s.Reports.entries = {"dupa", "dupc"};
       }},
      {with_main({"/Report=a", "/Report=b"}), [](Settings& s) { s.Reports.entries = {"b"}; }},
      {with_main({"/Report=a", "/Report"}), [](Settings&) {}},
      {with_main({"/Report=a", "/Report=()"}), [](Settings&) {}},
      {with_main({"/Report=a", "/Report="}), [](Settings&) {}},
      {{"BUILD DATABASE MAIN /Report=(a, \"b c\", \"\", d)"},
       [](Settings& s) {
         // The quoted empty value counts as an entry of its own, so four are stored. An empty pair
         // of parentheses, by contrast, leaves the list with none.
         s.Reports.entries = {"a", "b c", "", "d"};
       }},
      // A list written as the usage text writes it, in one argument: its
      // blanks follow commas.
      {with_main({"/Mark=(PERFECT, INCLUDED)"}),
       [](Settings& s) {
         s.Marks.entries = {"PERFECT", "INCLUDED"};
       }},
      {with_main({"/Report=(DUPARCHIVENAMES, DUPCONTENTS)"}),
       [](Settings& s) {
         s.Reports.entries = {"DUPARCHIVENAMES", "DUPCONTENTS"};
       }},
      {with_main({"/Report=dupa,  dupc", "/Quiet"}),
       [](Settings& s) {
         s.Reports.entries = {"dupa", "dupc"};
         s.Quiet = 1;
       }},
      {with_main({"/NoInclude=(paths, addr)"}),
       [](Settings& s) {
         // The "no" prefix has no effect on a list: the values are stored just as /Include would
         // store them.
         s.Includes.entries = {"paths", "addr"};
       }},
      // A list continued in the next argument is one value.
      {with_main({"/Mark=(PERFECT,", "INCLUDED)"}),
       [](Settings& s) {
         s.Marks.entries = {"PERFECT", "INCLUDED"};
       }},
      {with_main({"/Report=dupa", ",dupc"}),
       [](Settings& s) {
         // The comma may also open the next argument; either side of the break is enough to join
         // the two.
         s.Reports.entries = {"dupa", "dupc"};
       }},
      {with_main({"/Include=(paths,", "descriptions,", "addresses)", "/Log"}),
       [](Settings& s) {
         s.Includes.entries = {"paths", "descriptions", "addresses"};
         // The closing parenthesis ends the list, so the argument after it is read as a qualifier
         // again.
         s.Log = 1;
       }},
      // Any other blank makes the argument one value.
      {with_main({"/Report=(a b)"}), [](Settings& s) { s.Reports.entries = {"(a b)"}; }},
      {with_main({"/Output=a, b"}), [](Settings& s) { s.OutputFile = "a, b"; }},
      // What an unclosed quote hides is not looked at.
      {with_main({"\"rest", "-x", "EXTRA"}), [](Settings&) {}},
      // A quote that is never closed inside a list is part of a plain value.
      {{"BUILD DATABASE MAIN /Include=(\"paths, desc)"},
       [](Settings& s) {
         // The stray quote stays in the first entry as an ordinary character, and the comma after
         // it still separates. The parentheses are taken off as usual.
         s.Includes.entries = {"\"paths", "desc"};
       }},
      {with_main({"/Include=" + std::string(79, 'i')}),
       [](Settings& s) { s.Includes.entries = {std::string(79, 'i')}; }},
      {report_values(50),
       [](Settings& s) {
         // Fifty entries, v0 to v49, are the most a list takes; one more is among the faults
         // below.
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
    // Brackets mark where each argument begins and ends, which decides the result in many cases:
    // [BUILD DATABASE MAIN /Log] is one argument, [BUILD][DATABASE][MAIN][/Log] are four.
    for (const std::string& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    // Without this, a value stored by an earlier case could make a later one fail, or hide that it
    // stored nothing.
    settings_ = Settings{};
    Settings expected = built_main();
    c.expect(expected);
    // The result is kept and the message is checked first, so a line that is refused by mistake
    // shows the parser's reason ahead of the bare false.
    bool parsed = parse_program(c.args);
    EXPECT_EQ("", error_);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(describe(expected), describe(settings_));
  }
}

// Messages are compared to the last character, including the newline that ends the unknown
// qualifier ones. Two cases need counting. For 200 letters Q the message is cut to 127 characters:
// 19 up to the opening quote, 107 letters and the newline, with no room for the closing quote. For
// /Output with 64 and 63 letters the two values are joined by a blank, which makes 128 characters,
// one over the capacity, though the letters alone would fit.
TEST_F(QualifierParserTest, Faults) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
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
      // Words after the three positional words.
      {with_main({"EXTRA"}), "Unknown argument 'EXTRA'"},
      {{"BUILD DATABASE MAIN EXTRA /Log"}, "Unknown argument 'EXTRA'"},
      {with_main({"/Log", "x y"}), "Unknown argument 'x y'"},
      {with_main({"/Output=r.txt", "more"}), "Unknown argument 'more'"},
      {{"BUILD", "DATABASE", "MAIN", "my file=x"}, "Unknown argument 'my file=x'"},
      // Arguments of another program's form, wherever they stand: the whole
      // argument.
      {with_main({"--output=x.txt"}), "Unknown argument '--output=x.txt'"},
      {with_main({"-o", "x.txt"}), "Unknown argument '-o'"},
      {{"-o", "x.txt", "BUILD", "DATABASE", "MAIN"}, "Unknown argument '-o'"},
      {{"BUILD", "DATABASE", "-main"}, "Unknown argument '-main'"},
      {{"BUILD", "-"}, "Unknown argument '-'"},
      {with_main({"-x y"}), "Unknown argument '-x y'"},
      {with_main({"--verbose", "/Frob"}), "Unknown argument '--verbose'"},
      {{"BUILD DATABASE MAIN --output=x.txt"}, "Unknown argument '--output=x.txt'"},
      {{"BUILD DATABASE MAIN /Log -q"}, "Unknown argument '-q'"},
      // A switch takes 0 or 1.
      {with_main({"/DateMatch=2"}), "Invalid value specified for qualifier 'datematch'"},
      {with_main({"/NoSizeMatch=yes"}), "Invalid value specified for qualifier 'sizematch'"},
      {with_main({"/SizeMatch=(0,1)"}), "Invalid value specified for qualifier 'sizematch'"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += "[" + arg + "]";
    SCOPED_TRACE(line);
    settings_ = Settings{};
    // Only the result and the message are checked here; what a refused line leaves in the settings
    // is the subject of the next two tests.
    EXPECT_FALSE(parse_program(c.args));
    EXPECT_EQ(c.error, error_);
    // Holds for all the faults listed, including those that quote long input back to the user.
    EXPECT_LE(error_.size(), 127u);
  }
}

// Values are stored one by one as the qualifiers are reached, with no rollback. The three words,
// /Log and /Output come before the unknown /Frob and stay; /Quiet comes after it and is never
// stored. A caller therefore can't take a false result to mean that the settings are unchanged.
TEST_F(QualifierParserTest, ValuesStoredBeforeAFaultStay) {
  EXPECT_FALSE(parse_program(with_main({"/Log", "/Output=r.txt", "/Frob", "/Quiet"})));
  Settings expected = built_main();
  expected.Log = 1;
  expected.OutputFile = "r.txt";
  EXPECT_EQ(describe(expected), describe(settings_));
}

// Too many values empty the list altogether: neither the entry from the earlier parse nor the
// first fifty of the new ones remain.
TEST_F(QualifierParserTest, RefusedListIsCleared) {
  // Has to succeed, or the list would be empty from the start and the count of 0 below would show
  // nothing.
  ASSERT_TRUE(parse_program(with_main({"/Report=dupa"})));
  EXPECT_FALSE(parse_program(report_values(51)));
  EXPECT_EQ(0, settings_.Reports.count());
}

// The second call has no arguments at all, so it must find no words. Getting the message for the
// first missing word shows that nothing was picked up from the line parsed before it.
TEST_F(QualifierParserTest, EmptyLineDoesNotResumeAnEarlierScan) {
  ASSERT_TRUE(parse_program({"BUILD DATABASE MAIN /Log"}));
  settings_ = Settings{};
  EXPECT_FALSE(parse_program({}));
  EXPECT_EQ("Missing parameter 'action'", error_);
}

// A Tokenizer keeps its place between calls, and a null text means "go on in the same line". The
// scan is stopped after its first word, then a failing and a succeeding parse run in between, the
// latter with a list that needs splitting itself.
TEST_F(QualifierParserTest, ParsingLeavesTheCallersTokenizerAlone) {
  Tokenizer scan;
  ASSERT_STREQ("BUILD", scan.next_token("BUILD DATABASE MAIN", " "));
  EXPECT_FALSE(parse_program({}));
  EXPECT_EQ("Missing parameter 'action'", error_);
  EXPECT_TRUE(parse_program(with_main({"/Report=(a, b)"})));
  // The scan goes on with its own second word. If the parser shared its place with this object, a
  // piece of the parser's line or a null pointer would come back instead.
  EXPECT_STREQ("DATABASE", scan.next_token(nullptr, " "));
  EXPECT_STREQ("MAIN", scan.next_token(nullptr, " "));
  EXPECT_EQ(nullptr, scan.next_token(nullptr, " "));
}

// The same string is passed to both calls, so the message of the first must be emptied by the
// second. Callers may reuse one error string without clearing it.
TEST_F(QualifierParserTest, SuccessClearsTheLastError) {
  EXPECT_FALSE(parse_program({}));
  EXPECT_TRUE(parse_program(with_main({})));
  EXPECT_EQ("", error_);
}

// A table whose names are written in any case, and an entry of a type the
// parser does not know.
class OtherTableTest : public ::testing::Test {
 protected:
  // This table has no positional entries, so a line of qualifiers alone is complete. The names
  // bear no relation to the settings behind them: Width writes OutputFile and MARK writes Log,
  // since the member pointer alone decides the target.
  bool parse_tiny(const std::vector<std::string>& args) {
    static const CLICMD table[] = {
        {.name = "Width", .type = kText, .text = &Settings::OutputFile, .capacity = 10},
        {.name = "MARK", .type = kFlag, .integer = &Settings::Log},
        {.name = "bogus", .type = static_cast<QualifierType>(99), .integer = &Settings::Debug},
    };
    return parse(table, args, &settings_, &error_);
  }

  Settings settings_;
  std::string error_;
};

// Neither side has to be in lower case: /width finds "Width" and /Mark finds "MARK". The message
// shows 'width' although both the table and the argument spell it otherwise.
TEST_F(OtherTableTest, NamesMatchInAnyCaseAndMessagesShowThemInLowerCase) {
  ASSERT_TRUE(parse_tiny({"/width=r.txt", "/Mark"}));
  EXPECT_EQ("r.txt", settings_.OutputFile);
  EXPECT_EQ(1, settings_.Log);
  // A text qualifier needs a value, so leaving it out is an easy way to get a message that holds
  // the name.
  EXPECT_FALSE(parse_tiny({"/WIDTH"}));
  EXPECT_EQ("Invalid value specified for qualifier 'width'", error_);
}

TEST_F(OtherTableTest, AnUnknownTypeIsAnInternalFault) {
  EXPECT_FALSE(parse_tiny({"/bogus=1"}));
  EXPECT_EQ("Internal bug check: Unknown CLICMD type", error_);
  // The entry points at Debug, so a value of 1 here would mean that the number was stored before
  // the type was refused.
  EXPECT_EQ(0, settings_.Debug);
}

// The ranged entries of the program's own table store the number typed.
TEST(RangedQualifierTest, StoresTheNumberTypedOrOneWithoutAValue) {
  // Exactly one of the two member pointers is set in each row and tells where to look. The
  // expected value is a double for both kinds: small whole numbers and 75.5 are exact in a double,
  // so comparing for equality is sound.
  struct Case {
    const char* argument;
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
    std::string error;
    // The words a, b and c only fill the three positional places. A refused line ends the whole
    // test here, so the rows after it are not run.
    ASSERT_TRUE(parse(qualifier_table(), {"a", "b", "c", c.argument}, &s, &error))
        << c.argument << ": " << error;
    if (c.real != nullptr) {
      EXPECT_EQ(c.expected, s.*c.real) << c.argument;
    } else {
      // The dot in c.integer binds tighter than ".*", so this reads the member of s that the row's
      // pointer names.
      EXPECT_EQ(c.expected, s.*c.integer) << c.argument;
    }
  }
}

// In the first row the value of /Output stops at the second slash, after srv, so /bbs is read as a
// qualifier and refused. The hint then shows the value whole and quoted, and in the second row
// also without the blanks around "=". No hint comes when a blank or a closing quote ended the
// value before the slash, when the unknown name is the qualifier in front of the "=", or when the
// fault is of another kind.
TEST(QuotingHintTest, OnlyAPieceOfAValueThatEndedAtASlashGetsTheHint) {
  struct Case {
    const char* line;
    const char* error;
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
    // The whole line is one argument, so the parser does the splitting; the count of 2 leaves out
    // the null pointer.
    const char* argv[] = {"dupsift", c.line, nullptr};
    std::string error;
    // Starts with text in it, so the rows that expect no hint also show that the parser empties
    // the string.
    std::string hint = "left over";
    EXPECT_FALSE(parse_command_line(qualifier_table(), 2, argv, &s, &error, &hint)) << c.line;
    EXPECT_EQ(c.error, error) << c.line;
    EXPECT_EQ(c.hint, hint) << c.line;
  }
}

// A positional entry of an unknown type gives the same internal message as a qualifier does, so
// the type check covers plain words too.
TEST(QualifierParserPositionalTest, UnknownTypeOfAParameter) {
  static const CLICMD table[] = {{.name = "thing",
                                  .kind = kPositional,
                                  .type = static_cast<QualifierType>(99),
                                  .integer = &Settings::Debug}};
  Settings s;
  std::string error;
  EXPECT_FALSE(parse(table, {"x"}, &s, &error));
  EXPECT_EQ("Internal bug check: Unknown CLICMD type", error);
}

}  // namespace
}  // namespace dupsift
