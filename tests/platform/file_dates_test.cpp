// File information and file dates through the platform layer, on real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths_internal.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift::platform {
namespace {

class FileDatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Local time is what the layer speaks; UTC makes it the same everywhere.
    const char* tz = std::getenv("TZ");
    // Copied, since setenv may invalidate what getenv returned. An empty optional records that TZ
    // was unset, so that TearDown removes it instead of setting it to an empty string.
    saved_tz_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    dir_.write_file("Area/FOO.ZIP", "12345");
  }
  void TearDown() override {
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // Uses EXPECT because ASSERT needs a function returning void; after a failed query the caller
  // gets whatever info then holds.
  FileInfo info_of(const std::string& path) {
    FileInfo info;
    int error = 0;
    bool opened = false;
    EXPECT_TRUE(test_env().query_file_info(path, &info, &error, &opened)) << path;
    return info;
  }

  // Differs from the stored Area/FOO.ZIP in case and separator, so the calls using it also go
  // through path resolution.
  std::string foo() const { return dir_.path() + "\\area\\foo.zip"; }

  testing::TempDir dir_;
  std::optional<std::string> saved_tz_;
};

TEST_F(FileDatesTest, TheCreationDateSetIsTheOneTheQueryReads) {
  // The odd second 31 reads back as 30, as the creation date is kept in steps of two seconds.
  const DateTime written{1995, 6, 30, 13, 47, 31};
  const DateTime even{1995, 6, 30, 13, 47, 30};
  // Taken before the change, to show that setting the creation date alone leaves the last write
  // untouched.
  const DateTime before = info_of(foo()).last_write;
  int error = 0;
  ASSERT_EQ(SetDatesResult::kDone, test_env().set_file_dates(foo(), kSetCreation, written, &error));
  FileInfo info = info_of(foo());
  EXPECT_EQ(even, info.creation);
  EXPECT_EQ(before, info.last_write);
  EXPECT_EQ(5, info.size);

  // Both flags together set both dates from one value; its even second comes back unchanged.
  ASSERT_EQ(SetDatesResult::kDone, test_env().set_file_dates(foo(), kSetCreation | kSetLastWrite,
                                                             {2001, 2, 3, 4, 5, 0}, &error));
  info = info_of(foo());
  EXPECT_EQ((DateTime{2001, 2, 3, 4, 5, 0}), info.creation);
  EXPECT_EQ((DateTime{2001, 2, 3, 4, 5, 0}), info.last_write);
}

// Writing Sub/x makes Sub a directory, so the loop covers an existing path that is no regular file
// and a path that doesn't exist.
TEST_F(FileDatesTest, SomethingOtherThanARegularFileIsNotAccessible) {
  dir_.write_file("Area/Sub/x", "");
  for (const std::string& path : {dir_.path() + "/Area/Sub", dir_.path() + "/Area/NONE.ZIP"}) {
    SCOPED_TRACE(path);
    int error = 0;
    EXPECT_EQ(SetDatesResult::kNotAccessible,
              test_env().set_file_dates(path, kSetLastWrite, {2001, 2, 3, 4, 5, 0}, &error));
    FileInfo info;
    // Starts as true, so the check below proves that the failed query cleared it.
    bool opened = true;
    EXPECT_FALSE(test_env().query_file_info(path, &info, &error, &opened));
    EXPECT_FALSE(opened);
  }
}

// The local time of an instant is what the C library says it is, in zones
// with daylight saving time, with half-hour offsets and half-hour changes,
// before 1970 and far ahead, minute by minute across the changes of a year.
TEST(LocalTimeTest, IsWhatTheCLibrarySays) {
  const char* tz = std::getenv("TZ");
  std::optional<std::string> saved = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
  for (const char* zone :
       {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "America/Los_Angeles"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    std::vector<std::time_t> instants = {0, -1, -86400 * 365 * 30L, 4102444800L, 1700000000L};
    // Every 7 minutes through 2024, which holds each zone's changes.
    for (std::time_t t = 1704067200L; t < 1735689600L; t += 7 * 60) instants.push_back(t);
    for (std::time_t t : instants) {
      std::tm tm{};
      ASSERT_NE(nullptr, ::localtime_r(&t, &tm));
      DateTime expected{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour,        tm.tm_min,     tm.tm_sec};
      ASSERT_EQ(expected, to_local(t)) << t;
    }
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace dupsift::platform
