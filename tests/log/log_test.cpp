#include "log/log.h"

#include <gtest/gtest.h>

#include "driver/settings.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace dupsift {
namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings() = Settings{};
    platform::set_clock_for_testing([] { return platform::DateTime{2027, 1, 3, 9, 5, 7}; });
    log_path_ = dir_.path() + "/run.log";
  }
  void TearDown() override {
    close_log();
    platform::set_clock_for_testing(nullptr);
    settings() = Settings{};
  }
  // Runs `body` and returns what it printed on standard output.
  template <typename Body>
  std::string screen_of(Body body) {
    ::testing::internal::CaptureStdout();
    body();
    return ::testing::internal::GetCapturedStdout();
  }

  testing::TempDir dir_;
  std::string log_path_;
};

TEST_F(LogTest, LinePrefixHasMarkDayMonthAndTime) {
  struct Case {
    int level;
    std::string prefix;
  } cases[] = {{0, "  03 Jan 09:05:07 Dupsift "}, {1, "! 03 Jan 09:05:07 Dupsift "},
               {2, "* 03 Jan 09:05:07 Dupsift "}, {3, "+ 03 Jan 09:05:07 Dupsift "},
               {4, ": 03 Jan 09:05:07 Dupsift "}, {7, "  03 Jan 09:05:07 Dupsift "}};
  for (const Case& c : cases) EXPECT_EQ(c.prefix, log_line_prefix(c.level, 3, 1, 9, 5, 7));
  EXPECT_EQ("* 31 Dec 23:59:58 Dupsift ", log_line_prefix(2, 31, 12, 23, 59, 58));
}

TEST_F(LogTest, LevelsQuietAndScreenFlagsFilterAsTheyShould) {
  settings().Log = 1;
  settings().LogLevel = 2;
  ASSERT_EQ(1, open_log(log_path_));
  std::string screen = screen_of([] {
    log_message(1, 1, "error %d", 1);
    log_message(1, 2, "progress");
    log_message(1, 3, "detail");  // above LogLevel: nowhere
    log_message(0, 2, "log only");
    log_message(0, 0, "Begin, Version %s", "1.30");
    settings().Quiet = 1;
    log_message(1, 2, "quiet progress");
    log_message(1, 1, "quiet error");
  });
  EXPECT_EQ("error 1\nprogress\nquiet error\n", screen);
  close_log();
  EXPECT_EQ(
      "\n"
      "! 03 Jan 09:05:07 Dupsift error 1\n"
      "* 03 Jan 09:05:07 Dupsift progress\n"
      "* 03 Jan 09:05:07 Dupsift log only\n"
      "  03 Jan 09:05:07 Dupsift Begin, Version 1.30\n"
      "* 03 Jan 09:05:07 Dupsift quiet progress\n"
      "! 03 Jan 09:05:07 Dupsift quiet error\n",
      dir_.read_file("run.log"));
}

TEST_F(LogTest, LogLevelOneKeepsOnlyErrorsAndLoggingOffWritesNoFile) {
  settings().LogLevel = 1;
  std::string screen = screen_of([] {
    log_message(1, 2, "progress");
    log_message(1, 1, "error");
    log_message(1, 7, "odd level");
  });
  EXPECT_EQ("error\n", screen);
  ASSERT_EQ(1, open_log(log_path_));  // Log is off
  log_message(1, 1, "x");
  EXPECT_FALSE(dir_.exists("run.log"));
}

TEST_F(LogTest, OpenFaultsArePrintedAndEveryRunAppends) {
  settings().Log = 1;
  std::string screen = screen_of([] { EXPECT_EQ(0, open_log("")); });
  EXPECT_EQ("Logging enabled but no Log filename defined in Dupsift.Cfg.\n\n", screen);
  screen = screen_of([&] { EXPECT_EQ(0, open_log(dir_.path() + "/no/run.log")); });
  EXPECT_EQ("Could not open log file '" + dir_.path() +
                "/no/run.log'\nOS Error = 2 (No such file or directory)\n",
            screen);

  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(1, open_log(log_path_));
    screen_of([&] { log_message(0, 2, "run %d", run); });
    close_log();
  }
  EXPECT_EQ("\n* 03 Jan 09:05:07 Dupsift run 0\n\n* 03 Jan 09:05:07 Dupsift run 1\n",
            dir_.read_file("run.log"));
}

}  // namespace
}  // namespace dupsift
