// The choice of an archive's date: the newest-first order, the plausibility
// tests with their Debug lines, and the clock they are judged against.
#include "dates/date_reset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "platform/platform.h"
#include "support/database_files.h"

namespace dupsift {
namespace {

using testing::Stamp;

class DateResetTest : public ::testing::Test {
 protected:
  // Any date serves as long as every case is written relative to it.
  static constexpr platform::DateTime kToday{2024, 6, 15, 12, 30, 0};

  Settings& settings() { return settings_; }
  // The member choice as RESETDATES makes it on `today`.
  bool choose_member_date(std::vector<ContentsRecord>& members, size_t* chosen) {
    return dupsift::choose_member_date(members, today_, settings_.Debug, chosen);
  }

  Settings settings_;
  platform::DateTime today_ = kToday;

  static ContentsRecord at(const char* name, Stamp when) { return testing::member(name, 1, when); }

  // Standard output written while `action` runs.
  static std::string output_of(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  static std::vector<std::string> names(const std::vector<ContentsRecord>& members) {
    std::vector<std::string> result;
    for (const ContentsRecord& m : members) result.push_back(m.name_text());
    return result;
  }
};

TEST_F(DateResetTest, ChoosesTheNewestPlausibleMemberAndReportsTheNewerOnesWithDebug) {
  struct Case {
    const char* title;
    std::vector<ContentsRecord> members;
    bool found;
    std::string chosen;  // name of the chosen member
    std::string debug;   // what Debug writes
  };
  const Case cases[] = {
      {"a later year is passed over",
       {at("A93", {1993, 3, 1, 10, 0, 0}), at("FUTURE", {2025, 1, 1, 0, 0, 0}),
        at("A95", {1995, 6, 30, 13, 47, 31})},
       true,
       "A95",
       "Bad year 2025 (curyear = 2024)\n"},
      {"a later month of the current year is passed over",
       {at("JULY", {2024, 7, 1, 0, 0, 0}), at("MAY", {2024, 5, 20, 8, 0, 0})},
       true,
       "MAY",
       "Bad month 7 (curmonth = 6)\n"},
      {"a later day of the current month is passed over, a later time today is not",
       {at("TOMORROW", {2024, 6, 16, 0, 0, 0}), at("TONIGHT", {2024, 6, 15, 23, 59, 0}),
        at("OLD", {2001, 1, 1, 0, 0, 0})},
       true,
       "TONIGHT",
       "Bad day 16 (curday = 15)\n"},
      {"members older than the chosen one are not tested",
       {at("BADOLD", {1850, 1, 1, 0, 0, 0}), at("GOOD", {2000, 1, 1, 0, 0, 0}),
        at("BADHOUR", {2010, 1, 1, 24, 0, 0})},
       true,
       "GOOD",
       "Bad hours 24\n"},
      {"no member passes",
       {at("HOUR", {2001, 2, 3, 24, 0, 0}), at("MINUTE", {2000, 2, 3, 4, 60, 0}),
        at("OLD", {1899, 12, 31, 0, 0, 0})},
       false,
       "",
       "Bad hours 24\n"
       "Bad minutes 60\n"
       "Bad year 1899 (curyear = 2024)\n"},
      {"an empty archive has no date", {}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (int debug : {0, 1}) {
      settings().Debug = debug;
      std::vector<ContentsRecord> members = c.members;
      size_t chosen = 99;
      bool found = false;
      std::string output = output_of([&] { found = choose_member_date(members, &chosen); });
      EXPECT_EQ(c.found, found);
      if (c.found) {
        ASSERT_LT(chosen, members.size());
        EXPECT_EQ(c.chosen, members[chosen].name_text());
      }
      EXPECT_EQ(debug != 0 ? c.debug : "", output);
    }
  }
}

TEST_F(DateResetTest, SortsNewestFirstKeepingTheListingOrderWithinAMinute) {
  // Enough members that an unstable sort would show: two minutes taking
  // turns, each member with its own seconds.
  std::vector<ContentsRecord> members;
  std::vector<std::string> newer, older;
  for (int i = 0; i < 60; ++i) {
    std::string name = "M" + std::to_string(i);
    bool late = i % 3 != 0;
    members.push_back(at(name.c_str(), {2020, 5, 5, 13, late ? 48 : 47, (59 - i) % 60}));
    (late ? newer : older).push_back(name);
  }
  std::vector<std::string> expected = newer;
  expected.insert(expected.end(), older.begin(), older.end());

  size_t chosen = 99;
  ASSERT_TRUE(choose_member_date(members, &chosen));
  EXPECT_EQ(0u, chosen);
  // Seconds take no part: the first of the newest minute in the listing wins.
  EXPECT_EQ(expected, names(members));
  EXPECT_EQ("M1", members[chosen].name_text());
  EXPECT_EQ(58, members[chosen].second);
}

TEST_F(DateResetTest, JudgesAgainstTheClockAtTheTimeOfTheCall) {
  std::vector<ContentsRecord> members = {at("NEW", {2024, 6, 16, 0, 0, 0}),
                                         at("OLD", {2024, 6, 14, 0, 0, 0})};
  size_t chosen = 99;
  ASSERT_TRUE(choose_member_date(members, &chosen));
  EXPECT_EQ("OLD", members[chosen].name_text());

  today_ = platform::DateTime{2024, 6, 16, 0, 0, 5};
  ASSERT_TRUE(choose_member_date(members, &chosen));
  EXPECT_EQ("NEW", members[chosen].name_text());
}

// The key is the number that "%d%02d%02d%02d%02d" reads as, also when the
// fields lie outside their ranges and the number outgrows 64 bits.
TEST_F(DateResetTest, OrdersByTheNumberTheKeyTextReadsAs) {
  struct Case {
    const char* title;
    Stamp newer, older;
  };
  const Case cases[] = {
      {"year", {1996, 1, 1, 0, 0, 0}, {1995, 12, 31, 23, 59, 0}},
      {"month", {1995, 7, 1, 0, 0, 0}, {1995, 6, 30, 23, 59, 0}},
      {"day", {1995, 6, 2, 0, 0, 0}, {1995, 6, 1, 23, 59, 0}},
      {"hour", {1995, 6, 1, 13, 0, 0}, {1995, 6, 1, 12, 59, 0}},
      {"minute", {1995, 6, 1, 13, 48, 0}, {1995, 6, 1, 13, 47, 59}},
      // "199513..." against "199601...": twelve digits each.
      {"month 13 reads below the next year", {1996, 1, 1, 0, 0, 0}, {1995, 13, 1, 0, 0, 0}},
      // A three-digit month makes a thirteen-digit number.
      {"a longer text is a larger number", {1995, 100, 1, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}},
      // The number ends at the sign of a negative month: 1995 only.
      {"a negative field ends the number", {1, 1, 1, 0, 0, 0}, {1995, -1, 1, 0, 0, 0}},
      {"a negative year is below zero", {0, 0, 0, 0, 0, 0}, {-5, 1, 1, 0, 0, 0}},
      {"of two negative years the smaller magnitude is newer",
       {-5, 1, 1, 0, 0, 0},
       {-6, 1, 1, 0, 0, 0}},
      // 25 digits, past any 64-bit number, differing only in the last one.
      {"numbers beyond 64 bits",
       {32767, 32767, 32767, 32767, 32767, 0},
       {32767, 32767, 32767, 32767, 32766, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ContentsRecord newer = at("N", c.newer);
    ContentsRecord older = at("O", c.older);
    EXPECT_LT(compare_member_dates(newer, older), 0);
    EXPECT_GT(compare_member_dates(older, newer), 0);
    EXPECT_EQ(0, compare_member_dates(newer, newer));
  }
  ContentsRecord a = at("A", {1995, 6, 1, 13, 47, 1});
  ContentsRecord b = at("B", {1995, 6, 1, 13, 47, 59});
  EXPECT_EQ(0, compare_member_dates(a, b));
}

TEST_F(DateResetTest, PlausibilityTestsRunInOrderAndTheFirstFailureIsReported) {
  struct Case {
    int year, month, day, hour, minute;
    bool plausible;
    const char* debug;
  };
  // Judged against 2024-06-15.
  const Case cases[] = {
      {1900, 1, 1, 0, 0, true, ""},
      {2024, 6, 15, 23, 59, true, ""},
      {2023, 12, 31, 0, 0, true, ""},
      {2024, 5, 31, 0, 0, true, ""},
      {1995, 2, 31, 0, 0, true, ""},  // the day is not held against its month
      {1899, 12, 31, 0, 0, false, "Bad year 1899 (curyear = 2024)\n"},
      {2025, 13, 40, 25, 61, false, "Bad year 2025 (curyear = 2024)\n"},
      {1995, 0, 1, 0, 0, false, "Bad month 0 (curmonth = 6)\n"},
      {1995, 13, 1, 0, 0, false, "Bad month 13 (curmonth = 6)\n"},
      {2024, 7, 1, 0, 0, false, "Bad month 7 (curmonth = 6)\n"},
      {1995, 12, 0, 0, 0, false, "Bad day 0 (curday = 15)\n"},
      {1995, 12, 32, 99, 0, false, "Bad day 32 (curday = 15)\n"},
      {2024, 6, 16, 0, 0, false, "Bad day 16 (curday = 15)\n"},
      {1995, 1, 1, -1, 0, false, "Bad hours -1\n"},
      {1995, 1, 1, 24, 0, false, "Bad hours 24\n"},
      {1995, 1, 1, 0, -1, false, "Bad minutes -1\n"},
      {1995, 1, 1, 0, 60, false, "Bad minutes 60\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute);
    for (int debug : {0, 3}) {
      settings().Debug = debug;
      bool plausible = !c.plausible;
      std::string output = output_of([&] {
        plausible = is_plausible_date({c.year, c.month, c.day, c.hour, c.minute, 0},
                                      {2024, 6, 15, 0, 0, 0}, settings().Debug != 0);
      });
      EXPECT_EQ(c.plausible, plausible);
      EXPECT_EQ(debug != 0 ? c.debug : "", output);
    }
  }
}

}  // namespace
}  // namespace dupsift
