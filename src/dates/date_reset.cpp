// The date reset works from the database alone: each archive's members, as
// stored when it was listed, are sorted newest first by a key made of their
// date and time, and the first member whose date could be true today gives
// the archive its date, on the file and in the archive record.
//
// The key is the decimal number that "%d%02d%02d%02d%02d" writes from year,
// month, day, hour and minute. A member with fields outside their ranges
// (a negative month, a five-digit year) gives a key text that is not a plain
// date, and the number it reads as (the leading sign and digits, stopping at
// the first other character) can have more digits than any integer type
// holds. So the key is kept as its sign and digits and compared as a number
// of any length: the order is exactly the one its text reads as.
#include "dates/date_reset.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "filesbbs/archive_files.h"
#include "log/log.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The longest archive path the stage handles.
constexpr size_t kMaxArchivePath = 79;

// The years that a file date holds: 1980 plus seven bits.
constexpr int kFirstFileYear = 1980;
constexpr int kLastFileYear = 2107;

// A member's sort key: a decimal number of any length.
struct DateKey {
  bool negative = false;
  std::string digits;  // without leading zeros; "0" for zero
};

DateKey date_key(const ContentsRecord& member) {
  std::string text = str_printf("%d%02d%02d%02d%02d", member.year, member.month, member.day,
                                member.hour, member.minute);
  DateKey key;
  size_t at = 0;
  if (at < text.size() && text[at] == '-') {
    key.negative = true;
    ++at;
  }
  while (at < text.size() && text[at] == '0') ++at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') key.digits += text[at++];
  if (key.digits.empty()) {
    key.digits = "0";
    key.negative = false;
  }
  return key;
}

// Negative when a < b, positive when a > b, 0 when equal.
int compare_keys(const DateKey& a, const DateKey& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = 0;
  if (a.digits.size() != b.digits.size()) {
    magnitude = a.digits.size() < b.digits.size() ? -1 : 1;
  } else {
    int order = a.digits.compare(b.digits);
    magnitude = order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return a.negative ? -magnitude : magnitude;
}

void reset_archive_date(const Settings& s, Database& database, const IgnoreList& ignored,
                        ListedSpellings& spellings, ArchiveListEntry& entry, int number,
                        int total) {
  ArchiveRecord& record = entry.record;
  std::string name = record.name_text();

  const DirectoryRecord* directory = database.find_directory_record(record);
  if (directory == nullptr) {
    log_message(kToScreen, kError, "Could not find directory entry for file '%s'", name.c_str());
    return;
  }
  // The file as its list spells it, the database holding names upper-cased.
  std::string spelling = spellings.spelling(directory->filesbbs_path_text(), name);
  ListedFile listed = find_listed_file(database.env(), directory->directory_text(), spelling);
  if (listed.match == ListedFileMatch::kSeveral) {
    log_message(kToScreen, kError,
                "'%s' matches several files that differ only in case; dates not changed",
                shown_listed_path(database.env(), directory->directory_text(), spelling).c_str());
    return;
  }
  std::string path = listed.path;
  if (path.size() > kMaxArchivePath) {
    log_message(kToScreen, kError, "Archive path '%s' is longer than 79 characters",
                platform::shown_path(database.env(), path).c_str());
    return;
  }

  const std::vector<ContentsRecord>* loaded = nullptr;
  if (!database.get_archive_members(entry, &loaded)) return;
  std::vector<ContentsRecord> members;
  members.reserve(loaded->size());
  for (const ContentsRecord& member : *loaded) {
    if (!ignored.matches(member.name_text())) members.push_back(member);
  }
  size_t chosen = 0;
  if (!choose_member_date(members, database.env().local_now(), s.Debug, &chosen)) {
    log_message(kToScreen, kError, "All dates within the archive '%s' are invalid",
                platform::shown_path(database.env(), path).c_str());
    return;
  }
  const ContentsRecord& member = members[chosen];

  int which = 0;
  if (s.Creation != 0) which |= platform::kSetCreation;
  if (s.LastWrite != 0) which |= platform::kSetLastWrite;

  // The lines come before the date is set, so a failure below follows the
  // archive it belongs to.
  if (s.Quiet == 0) {
    print("[%4d/%4d] %-12s | Changing date from %s\n", number, total, name.c_str(),
          format_date_time(record.date_time()).c_str());
    print("%43sto %s\n", "", format_date_time(member.date_time()).c_str());
  }

  if (member.year < kFirstFileYear || member.year > kLastFileYear) {
    log_message(kToScreen, kError,
                "Date %02d/%02d/%04d of archive '%s' cannot be stored in a file date", member.month,
                member.day, member.year, platform::shown_path(database.env(), path).c_str());
    return;
  }
  // Only a file of the section's own directory, once both are resolved; a
  // missing file is reported by the date setting itself.
  if (place_of_archive_file(database.env(), directory->directory_text(), path) ==
      FilePlace::kOutside) {
    log_message(kToScreen, kError,
                "'%s' lies outside its section's directory '%s'; dates not changed",
                platform::shown_path(database.env(), path).c_str(),
                platform::shown_path(database.env(), directory->directory_text()).c_str());
    return;
  }
  if (!set_file_date(database.env(), path, which,
                     {member.year, member.month, member.day, member.hour, member.minute, 0})) {
    return;
  }

  // The record keeps the member's seconds, which the file date cannot hold.
  record.year = member.year;
  record.month = member.month;
  record.day = member.day;
  record.hour = member.hour;
  record.minute = member.minute;
  record.second = member.second;
  // A failed rewrite has been reported; the next archive goes on regardless.
  (void)database.rewrite_archive_record(record);
}

}  // namespace

int compare_member_dates(const ContentsRecord& a, const ContentsRecord& b) {
  return compare_keys(date_key(b), date_key(a));
}

bool is_plausible_date(const platform::DateTime& date, const platform::DateTime& today,
                       bool debug) {
  const int year = date.year, month = date.month, day = date.day;
  const int hour = date.hour, minute = date.minute;
  const int current_year = today.year, current_month = today.month, current_day = today.day;
  if (year < 1900 || year > current_year) {
    if (debug) print("Bad year %d (curyear = %d)\n", year, current_year);
    return false;
  }
  if (month < 1 || month > 12 || (year == current_year && month > current_month)) {
    if (debug) print("Bad month %d (curmonth = %d)\n", month, current_month);
    return false;
  }
  if (day < 1 || day > 31 ||
      (year == current_year && month == current_month && day > current_day)) {
    if (debug) print("Bad day %d (curday = %d)\n", day, current_day);
    return false;
  }
  if (hour < 0 || hour > 23) {
    if (debug) print("Bad hours %d\n", hour);
    return false;
  }
  if (minute < 0 || minute > 59) {
    if (debug) print("Bad minutes %d\n", minute);
    return false;
  }
  return true;
}

bool choose_member_date(std::vector<ContentsRecord>& members, const platform::DateTime& today,
                        int debug, size_t* chosen) {
  // Each key is made once, not once per comparison.
  std::vector<std::pair<DateKey, ContentsRecord>> keyed;
  keyed.reserve(members.size());
  for (const ContentsRecord& member : members) keyed.emplace_back(date_key(member), member);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return compare_keys(a.first, b.first) > 0; });
  for (size_t i = 0; i < keyed.size(); ++i) members[i] = keyed[i].second;

  for (size_t i = 0; i < members.size(); ++i) {
    const ContentsRecord& m = members[i];
    if (is_plausible_date(m.date_time(), today, debug != 0)) {
      *chosen = i;
      return true;
    }
  }
  return false;
}

bool set_file_date(platform::Env& env, const std::string& path, int which,
                   const platform::DateTime& when) {
  platform::FileInfo info;
  if (!query_archive_file(env, path, &info)) return false;
  int error = 0;
  switch (env.set_file_dates(path, which, when, &error)) {
    case platform::SetDatesResult::kDone:
      return true;
    case platform::SetDatesResult::kNotAccessible:
      log_message(kToScreen, kError, "File '%s' does not exist or is not accessible",
                  platform::shown_path(env, path).c_str());
      return false;
    case platform::SetDatesResult::kFailed:
      log_message(kToScreen, kError, "Could not set date for file '%s'",
                  platform::shown_path(env, path).c_str());
      log_os_error(error);
      return false;
  }
  return false;
}

bool reset_dates(const Settings& settings, Database& database, const IgnoreList& ignored) {
  std::vector<ArchiveListEntry>& archives = database.changeable_archive_list();
  const int total = static_cast<int>(archives.size());
  int number = 0;
  ListedSpellings spellings(database.env());
  for (ArchiveListEntry& entry : archives) {
    // A stop signal ends the run between archives.
    if (database.env().stop_signal() != 0) return false;
    reset_archive_date(settings, database, ignored, spellings, entry, ++number, total);
  }
  return true;
}

}  // namespace dupsift
