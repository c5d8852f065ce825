// What the program shows on a terminal and what it writes into a file or a
// pipe: the pause after a command-line fault, the progress lines, the data
// of ANALYZE and DISPLAY alone on standard output. The terminal is a
// pseudo-terminal made by script from util-linux.
#include <gtest/gtest.h>

#include "support/collection.h"

namespace dupsift::testing {
namespace {

constexpr char kPrompt[] = "Press [enter] for more information.\n";

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write_config({"area1"});
    for (const char* name : {"ONE", "TWO"}) {
      c_.write(std::string("area1/") + name + ".ZIP",
               listing_line(100, "12-31-94", "13:45", "SAME.TXT") + "\n");
      c_.touch(std::string("area1/") + name + ".ZIP", "199502030405.06");
    }
    c_.write("area1/FILES.BBS", "ONE.ZIP  first\nTWO.ZIP  second\n");
  }

  RunResult on_terminal(const std::vector<std::string>& args, const std::string& redirections = "",
                        const std::string& input = "") {
    return run_on_terminal(c_.root(), args, redirections, input, c_.environment());
  }

  Collection c_;
};

TEST_F(TerminalTest, ThePauseWaitsOnlyWhenInputAndOutputAreTerminals) {
  struct Case {
    const char* redirections;
    bool pause;
  } cases[] = {
      {"", true},
      {"< /dev/null", false},
      // A fault is shown on standard error, which is the terminal asked.
      {"> shown.txt", true},
      {"2> shown.txt", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.redirections);
    c_.write("shown.txt", "");
    // Enter is typed only where it is waited for: script waits a while for
    // typed input that nobody reads.
    RunResult r = on_terminal({"build", "database"}, k.redirections, k.pause ? "\n" : "");
    EXPECT_EQ(1, r.exit_code);
    std::string shown = r.output + c_.read("shown.txt");
    size_t fault = shown.find("Missing parameter 'filename'\n");
    ASSERT_NE(std::string::npos, fault) << shown;
    if (k.pause) {
      EXPECT_EQ(fault + 29, shown.find(kPrompt)) << shown;
    } else {
      EXPECT_EQ(std::string::npos, shown.find(kPrompt)) << shown;
      EXPECT_EQ(fault + 29, shown.find("\nDupsift [action] [qualifiers...]\n")) << shown;
    }
    EXPECT_NE(std::string::npos, shown.find("Dupsift TEST FILE <filename>\n")) << shown;
    // Standard output redirected stays empty.
    if (std::string(k.redirections) == "> shown.txt") {
      EXPECT_EQ("", c_.read("shown.txt"));
    }
  }
}

TEST_F(TerminalTest, HelpAndVersionDoNotWait) {
  for (const char* word : {"--help", "-h", "-?", "--version"}) {
    SCOPED_TRACE(word);
    RunResult r = on_terminal({word});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(std::string::npos, r.output.find(kPrompt));
  }
}

TEST_F(TerminalTest, ProgressLinesAppearOnATerminalOnly) {
  RunResult built = on_terminal({"build", "database", "main"});
  ASSERT_EQ(0, built.exit_code) << built.output;
  EXPECT_NE(std::string::npos, built.output.find("Adding file ONE.ZIP            \r"
                                                 "Adding file TWO.ZIP            \r"))
      << built.output;

  RunResult analyzed = on_terminal({"analyze", "database", "main", "/Output=report.txt"});
  ASSERT_EQ(0, analyzed.exit_code) << analyzed.output;
  EXPECT_NE(std::string::npos,
            analyzed.output.find("[   2/   2] Analyzing archive TWO.ZIP            \r"))
      << analyzed.output;
  EXPECT_EQ(std::string::npos, c_.read("report.txt").find('\r'));

  // The same runs into files: no line is rewritten in place.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"build", "database", "main"},
        std::vector<std::string>{"analyze", "database", "main", "/Output=report.txt"},
        std::vector<std::string>{"analyze", "database", "main"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = c_.run(args);
    ASSERT_EQ(0, r.exit_code);
    EXPECT_EQ(std::string::npos, r.output.find('\r')) << r.output;
    EXPECT_EQ(std::string::npos, r.errors.find('\r')) << r.errors;
  }
  EXPECT_EQ(std::string::npos, c_.read("report.txt").find('\r'));
}

TEST_F(TerminalTest, TheDataOfAnalyzeAndDisplayIsAloneOnStandardOutput) {
  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  ASSERT_EQ(0, c_.run({"analyze", "database", "main", "/Output=report.txt",
                       "/Report=(DUPARCHIVENAMES,DUPCONTENTS)"})
                   .exit_code);
  const std::string report = c_.read("report.txt");

  // A report written by the shell, as `dupsift analyze ... > file` does, can
  // be marked and read back like one written through /Output.
  RunResult redirected =
      c_.run({"analyze", "database", "main", "/Report=(DUPARCHIVENAMES,DUPCONTENTS)", "/Debug=1"});
  EXPECT_EQ(0, redirected.exit_code);
  EXPECT_EQ(report, redirected.output);
  EXPECT_EQ(0u, redirected.errors.find(banner())) << redirected.errors;
  // The Debug lines of the configuration go with the messages.
  EXPECT_NE(std::string::npos, redirected.errors.find("Archivers Defined:")) << redirected.errors;

  RunResult displayed = c_.run({"display", "database", "main"});
  EXPECT_EQ(0, displayed.exit_code);
  EXPECT_EQ(0u, displayed.output.find("\nArchive: ONE.ZIP")) << displayed.output;
  EXPECT_EQ(std::string::npos, displayed.output.find("Displaying existing Database"));
  EXPECT_NE(std::string::npos, displayed.errors.find("Displaying existing Database"));

  // A report file that cannot be created: the report falls back to standard
  // output, and the banner and messages go to standard error.
  RunResult fallback = c_.run({"analyze", "database", "main", "/Output=\"no/such/r.txt\"",
                               "/Report=(DUPARCHIVENAMES,DUPCONTENTS)"});
  EXPECT_EQ(0, fallback.exit_code);
  EXPECT_EQ(report, fallback.output);
  EXPECT_EQ(0u,
            fallback.errors.find(banner() + "Could not create report file 'no/such/r.txt' -- using "
                                            "stdout\nAnalyzing existing Database"))
      << fallback.errors;

  // Without data on standard output the messages stay there, as before.
  RunResult to_file = c_.run({"analyze", "database", "main", "/Output=report.txt"});
  EXPECT_EQ(0u, to_file.output.find(banner() + "Analyzing existing Database"));
  EXPECT_EQ("", to_file.errors);
}

}  // namespace
}  // namespace dupsift::testing
