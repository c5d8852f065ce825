/*
 * Drives the logger through its free functions and compares, byte for byte, what reaches standard
 * output, standard error and the log file. The logger keeps its options, open file and held text
 * between calls, so the fixture sets the options before each test and resets them afterwards. A
 * test configures, opens the log, sends messages inside a capture, then closes the log and reads
 * the file back. A stopped clock makes the time stamps in the file predictable.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

// The test environment with its clock stopped at one moment.
class FixedClockEnv : public platform::ForwardingEnv {
 public:
  explicit FixedClockEnv(platform::Env& target) : ForwardingEnv(target) {}
  platform::DateTime local_now() override { return {2027, 1, 3, 9, 5, 7}; }
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configure(kTrace, false);
    log_path_ = dir_.path() + "/run.log";
  }
  // The options set by `configure` hold a pointer to `env_`, which dies with the fixture, so they
  // are replaced here while it still exists.
  void TearDown() override {
    close_log();
    configure_log(LogOptions{});
  }
  void configure(int log_level, bool quiet) { configure_log(LogOptions{log_level, quiet, &env_}); }
  // Runs `body` and returns what it printed on standard output.
  template <typename Body>
  std::string screen_of(Body body) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one capture of a stream at a time, so `body` must not call `screen_of`
    // itself.
    body();
    return ::testing::internal::GetCapturedStdout();
  }

  FixedClockEnv env_{test_env()};
  testing::TempDir dir_;
  std::string log_path_;
};

// Levels 1 to 4 each have their own mark; 0 and the out-of-range 7 get a blank in its place, which
// keeps the columns aligned.
TEST_F(LogTest, LinePrefixHasMarkDayMonthAndTime) {
  struct Case {
    int level;
    std::string prefix;
  } cases[] = {{0, "  03 Jan 09:05:07 Dupsift "}, {1, "! 03 Jan 09:05:07 Dupsift "},
               {2, "* 03 Jan 09:05:07 Dupsift "}, {3, "+ 03 Jan 09:05:07 Dupsift "},
               {4, ": 03 Jan 09:05:07 Dupsift "}, {7, "  03 Jan 09:05:07 Dupsift "}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.prefix, log_line_prefix(c.level, platform::DateTime{2027, 1, 3, 9, 5, 7}));
  }
  EXPECT_EQ("* 31 Dec 23:59:58 Dupsift ",
            log_line_prefix(2, platform::DateTime{2027, 12, 31, 23, 59, 58}));
}

TEST_F(LogTest, LevelsQuietAndScreenFlagsFilterAsTheyShould) {
  configure(2, false);
  ASSERT_TRUE(open_log(env_, true, log_path_));
  std::string screen = screen_of([&] {
    log_message(kToScreen, kError, "error %d", 1);
    log_message(kToScreen, kProgress, "progress");
    log_message(kToScreen, kDetail, "detail");  // above LogLevel: nowhere
    log_message(kLogOnly, kProgress, "log only");
    log_message(kLogOnly, kBeginEnd, "Begin, Version %s", "1.30");
    // Options change while the log stays open: Quiet takes the next progress line off the screen
    // but not out of the file, and errors still reach both.
    configure(2, true);
    log_message(kToScreen, kProgress, "quiet progress");
    log_message(kToScreen, kError, "quiet error");
  });
  EXPECT_EQ("error 1\nprogress\nquiet error\n", screen);
  close_log();
  // The file starts with an empty line, which sets each run apart from the one before.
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
  configure(1, false);
  std::string screen = screen_of([] {
    log_message(kToScreen, kProgress, "progress");
    log_message(kToScreen, kError, "error");
    // A level outside the named ones is compared as a number: 7 is above 1, so the message is
    // dropped.
    log_message(kToScreen, static_cast<LogLevel>(7), "odd level");
  });
  EXPECT_EQ("error\n", screen);
  // With logging off, `open_log` still returns true, because having no file to open is not a
  // failure.
  ASSERT_TRUE(open_log(env_, false, log_path_));  // Log is off
  log_message(kToScreen, kError, "x");
  EXPECT_FALSE(dir_.exists("run.log"));
}

TEST_F(LogTest, OpenFaultsArePrintedAndEveryRunAppends) {
  std::string screen = screen_of([&] { EXPECT_FALSE(open_log(env_, true, "")); });
  EXPECT_EQ("Logging enabled but no Log filename defined in Dupsift.Cfg.\n\n", screen);
  // The directory `no` does not exist, and opening the log does not create it, hence error 2.
  screen = screen_of([&] { EXPECT_FALSE(open_log(env_, true, dir_.path() + "/no/run.log")); });
  EXPECT_EQ("Could not open log file '" + dir_.path() +
                "/no/run.log'\nOS Error = 2 (No such file or directory)\n",
            screen);

  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(open_log(env_, true, log_path_));
    screen_of([&] { log_message(kLogOnly, kProgress, "run %d", run); });
    close_log();
  }
  EXPECT_EQ("\n* 03 Jan 09:05:07 Dupsift run 0\n\n* 03 Jan 09:05:07 Dupsift run 1\n",
            dir_.read_file("run.log"));
}

// Held text (the banner) goes out once, before the first thing written to
// the message stream, on the stream in force then; a message held back by
// Quiet or the log level does not send it.
TEST_F(LogTest, HeldTextPrecedesTheFirstLineOnTheStreamInForce) {
  configure(2, true);
  hold_for_message_stream("banner\n");
  // Quiet drops this message, so the banner must stay held for the next part of the test.
  std::string screen = screen_of([&] { log_message(kToScreen, kProgress, "quiet progress"); });
  EXPECT_EQ("", screen);

  // The banner was held while messages went to standard output, yet it must follow the stream
  // chosen here.
  LogOptions to_stderr{kTrace, false, &env_};
  to_stderr.messages_to_stderr = true;
  configure_log(to_stderr);
  ::testing::internal::CaptureStderr();
  screen = screen_of([&] {
    log_message(kToScreen, kError, "first");
    log_message(kToScreen, kError, "second");
  });
  EXPECT_EQ("", screen);
  EXPECT_EQ("banner\nfirst\nsecond\n", ::testing::internal::GetCapturedStderr());

  configure(kTrace, false);
  // Text can be held again after an earlier one went out. `print` must release it too, since
  // `message_stream` is called only after "third" and would put "again" last.
  hold_for_message_stream("again\n");
  EXPECT_EQ("again\nthird\n", screen_of([&] {
              print("third\n");
              (void)message_stream();
            }));
}

}  // namespace
}  // namespace dupsift
