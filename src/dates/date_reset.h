// RESETDATES DATABASE: each archive gets the date of its newest plausible
// member, on the file and in its archive record.
#ifndef DUPSIFT_DATES_DATE_RESET_H_
#define DUPSIFT_DATES_DATE_RESET_H_

#include <cstddef>
#include <string>
#include <vector>

#include "config/ignore_list.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// The stage of RESETDATES DATABASE, over every archive of the master Archive
// List. Always completes and returns true; single archives that fail are
// reported and left as they were.
// Members whose names `ignored` matches take no part in the choice of an
// archive's newest member.
bool reset_dates(const Settings& settings, Database& database,
                 const IgnoreList& ignored = IgnoreList());

// Sorts the members newest first (stable: members of the same minute keep
// their order) and sets *chosen to the index of the first whose date is
// plausible against `today`. False when none is. With `debug` set, the
// test that rules a member out writes its line.
[[nodiscard]] bool choose_member_date(std::vector<ContentsRecord>& members,
                                      const platform::DateTime& today, int debug, size_t* chosen);

// The sort order of members: negative when `a` is newer, positive when it
// is older, 0 when both fall on the same key. The key is the decimal number
// written by "%d%02d%02d%02d%02d" from year, month, day, hour and minute.
int compare_member_dates(const ContentsRecord& a, const ContentsRecord& b);

// Whether a member's date can be true on the current date; the first test
// that fails writes its line to standard output when `debug` is on.
bool is_plausible_date(const platform::DateTime& date, const platform::DateTime& today, bool debug);

// Sets the dates that `which` selects (platform::kSetCreation,
// platform::kSetLastWrite) to `when`, whose seconds a caller gives as 0 (a
// file date takes whole minutes). False after reporting why the dates could
// not be set; the file is then unchanged.
[[nodiscard]] bool set_file_date(platform::Env& env, const std::string& path, int which,
                                 const platform::DateTime& when);

}  // namespace dupsift

#endif  // DUPSIFT_DATES_DATE_RESET_H_
