// The manual page doc/dupsift.1: groff renders it without a warning, and the
// rendered page names every qualifier of the command line, every
// configuration statement and every action.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/e2e.h"
#include "support/temp_dir.h"

namespace dupsift::testing {
namespace {

const char kManualPage[] = DUPSIFT_SOURCE_DIR "/doc/dupsift.1";

class ManualPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_shell("command -v groff >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "groff is not installed (Debian package groff-base; .ci/run installs it)";
    }
  }

  // Renders the page as plain text into `text`; `options` go to groff.
  // Returns groff's exit status; its warnings land in `warnings`.
  int render(const std::string& options, std::string* text, std::string* warnings) {
    int status = run_shell("groff -man -Tutf8 " + options + " " + shell_quote(kManualPage) + " > " +
                           shell_quote(out_.path() + "/page") + " 2> " +
                           shell_quote(out_.path() + "/warnings"));
    *text = out_.read_file("page");
    *warnings = out_.read_file("warnings");
    return status;
  }

  TempDir out_;
};

TEST_F(ManualPageTest, RendersWithoutWarnings) {
  std::string text, warnings;
  EXPECT_EQ(0, render("-ww -P-cbou", &text, &warnings));
  EXPECT_EQ("", warnings);
  EXPECT_TRUE(text.starts_with("DUPSIFT(1)")) << text.substr(0, 200);
}

TEST_F(ManualPageTest, NamesEveryQualifierStatementAndAction) {
  // One line per paragraph, so that no name is hyphenated across lines.
  std::string text, warnings;
  ASSERT_EQ(0, render("-rLL=2000n -P-cbou", &text, &warnings)) << warnings;

  // The qualifier table of the command line, as /Name or /[No]Name.
  for (const char* qualifier : {"Config", "Debug", "Log", "LogLevel", "LogFile", "Quiet", "Basenum",
                                "Output", "Report", "Percent", "DateMatch", "SizeMatch", "Include",
                                "Creation", "LastWrite", "Input", "Format"}) {
    std::regex written("/(\\[No\\])?" + std::string(qualifier) + "(?![A-Za-z_])");
    EXPECT_TRUE(std::regex_search(text, written)) << "/" << qualifier;
  }
  for (const char* statement :
       {"WorkDirectory", "Quiet", "Log", "LogLevel", "LogFile", "DatabaseName", "DatabaseDirectory",
        "FileSection_FILESBBS", "FileSection_Directory", "ArchiveExtension", "ArchiveList",
        "ArchiveListFormat", "IgnoreFileList", "ListJobs", "CodePage"}) {
    std::regex written("(^|\\s)" + std::string(statement) + "(?![A-Za-z_])");
    EXPECT_TRUE(std::regex_search(text, written)) << statement;
  }
  for (const char* action :
       {"BUILD DATABASE", "UPDATE DATABASE", "ANALYZE DATABASE", "DISPLAY DATABASE",
        "RESETDATES DATABASE", "PURGE DATABASE", "TEST FILE"}) {
    EXPECT_NE(std::string::npos, text.find(action)) << action;
  }
}

}  // namespace
}  // namespace dupsift::testing
