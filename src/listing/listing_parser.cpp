/*
 * Turns an archiver's text listing into member records. parse_listing reads the work file piece by
 * piece and hands each piece to parse_listing_line, which walks the archiver's tokens, cuts a
 * field for each and converts it into the record. The date ranges and the name rules then decide
 * whether the record is a member. Accepted records are gathered in a local vector and reach the
 * caller only once the whole file has been read.
 */
#include "listing/listing_parser.h"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "log/log.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The widest name field that is looked at; the rest of a wider column is cut.
constexpr size_t kNameColumnWidth = 79;
// Applied after the directory has been cut off, so a long path does not use up the name's own 20
// characters.
constexpr size_t kMemberNameWidth = 20;

// In upper case because set_month_by_name folds the field first; the whole field must equal an
// entry, so a column wider than three characters does not match.
constexpr const char* kMonthAbbreviations[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                               "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The text of the line at the token's columns; columns past the end read as
// empty.
std::string_view cut_field(const std::string& line, const ListFormatToken& token) {
  if (token.position < 0 || token.length <= 0) return {};
  size_t position = static_cast<size_t>(token.position);
  // substr throws when the position lies beyond the end, so short lines are turned away here; a
  // length that runs past the end is merely shortened. The view returned points into `line` and
  // must not outlive it.
  if (position >= line.size()) return {};
  return std::string_view(line).substr(position, static_cast<size_t>(token.length));
}

// Clamps instead of wrapping, so that a nonsense number cannot turn into a plausible one: 65537
// cast to int16_t would be month 1, but here it becomes 32767 and fails the range check.
template <typename T>
T saturate(long long value) {
  if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

int16_t field_int16(std::string_view field) { return saturate<int16_t>(decimal_value(field)); }

// A field that matches no month leaves entry->month as it was.
void set_month_by_name(std::string_view field, ContentsRecord* entry) {
  std::string folded = to_upper(field);
  for (int month = 1; month <= 12; ++month) {
    if (folded == kMonthAbbreviations[month - 1]) {
      entry->month = static_cast<int16_t>(month);
      return;
    }
  }
}

// The order of the cuts matters: the column is cut to 79 characters, then the directory goes, then
// the name is cut to 20, trimmed and folded. "ARC\SUB\file.txt  " becomes "FILE.TXT"; a field
// ending in a backslash gives an empty name.
void set_name(std::string_view field, ContentsRecord* entry) {
  if (field.size() > kNameColumnWidth) field = field.substr(0, kNameColumnWidth);
  // Only the backslash separates a directory in a listing; a slash is part
  // of the name.
  size_t separator = field.rfind('\\');
  if (separator != std::string_view::npos) field = field.substr(separator + 1);
  std::string name(field.substr(0, kMemberNameWidth));
  trim_trailing(&name);
  copy_to_field(entry->name, kNameFieldSize, to_upper(name));
}

// The pivot is 60: 60 gives 2060, 61 gives 1961 and 99 gives 1999. Clamping to 32 bits first keeps
// the addition from overflowing.
int16_t year_from_two_digits(std::string_view field) {
  long long value = saturate<int32_t>(decimal_value(field));
  return saturate<int16_t>(value <= 60 ? 2000 + value : 1900 + value);
}

// Memory for the member array is the one thing the standard library can
// refuse here; it is reported like any other failed allocation.
bool append_member(const ContentsRecord& entry, std::vector<ContentsRecord>* members) {
  try {
    members->push_back(entry);
  } catch (const std::bad_alloc&) {
    log_message(kToScreen, kError, "Memory allocation error on Archive Listing Contents");
    log_os_error(ENOMEM);
    return false;
  }
  return true;
}

// Year, minute and second are not looked at, and the day is held to 31 whatever the month.
// parse_listing uses the same test to recognise lines refused for their name alone.
bool has_member_date(const ContentsRecord& entry) {
  return entry.month >= 1 && entry.month <= 12 && entry.hour >= 0 && entry.hour <= 23 &&
         entry.day >= 1 && entry.day <= 31;
}

}  // namespace

// *entry is filled even when the answer is false; parse_listing relies on that to count refused
// names.
bool parse_listing_line(const ArchiverDefinition& archiver, const std::string& line,
                        ContentsRecord* entry, int debug) {
  const bool trace = debug >= 4;
  if (trace) print(">> %s\n", line.c_str());

  *entry = ContentsRecord{};
  // The marker column may come before or after the hour among the tokens, so both flags are only
  // noted in the loop and applied after it.
  bool afternoon = false;
  bool twelve_hour_clock = false;
  for (const ListFormatToken& token : archiver.tokens) {
    std::string_view field = cut_field(line, token);
    switch (token.type) {
      case kMonthName:
        set_month_by_name(field, entry);
        break;
      case kMonthNumber:
        entry->month = field_int16(field);
        break;
      case kDay:
        entry->day = field_int16(field);
        break;
      case kHour:
      case kHour24:
        entry->hour = field_int16(field);
        break;
      case kMinute:
        entry->minute = field_int16(field);
        break;
      case kSecond:
        entry->second = field_int16(field);
        break;
      case kAfternoonMarker:
        twelve_hour_clock = true;
        // An empty or unknown marker counts as morning.
        afternoon = !field.empty() && (field[0] == 'P' || field[0] == 'p');
        break;
      case kSize:
        entry->size = saturate<int32_t>(decimal_value(field));
        break;
      case kFileName:
        set_name(field, entry);
        break;
      case kYear:
        entry->year = year_from_two_digits(field);
        break;
      default:
        break;
    }
  }

  // Only a format with a marker column lists a 12-hour clock; without one
  // the hour is taken as it stands, so 12:30 stays half past noon.
  if (twelve_hour_clock) {
    // 1 PM becomes 13, 12 PM stays 12 and 12 AM becomes 0. An hour of 13 marked PM becomes 25,
    // which the range check then refuses.
    if (afternoon) {
      if (entry->hour != 12) entry->hour = saturate<int16_t>(entry->hour + 12LL);
    } else if (entry->hour == 12) {
      entry->hour = 0;
    }
  }

  std::string name = field_text(entry->name, kNameFieldSize);
  if (trace) {
    print("\nTesting entry for validity: '%s', %d/%d/%d %d:%d:%d\n", name.c_str(), entry->month,
          entry->day, entry->year, entry->hour, entry->minute, entry->second);
  }
  bool valid = has_member_date(*entry) && is_valid_member_name(name) != 0;
  if (trace) print(valid ? "    VALID!\n\n" : "    NOT VALID!\n\n");
  return valid;
}

bool parse_listing(platform::Env& env, const ArchiverDefinition& archiver,
                   std::vector<ContentsRecord>* members, const std::string& work_file, int debug,
                   size_t* dropped) {
  std::unique_ptr<platform::File> file = env.open_file(work_file, platform::OpenMode::kRead);
  if (!file) {
    log_message(kToScreen, kError,
                "No list file '%s' from Archiver type %s.  Archiver program did not execute",
                platform::shown_path(env, work_file).c_str(), archiver.extension.c_str());
    return false;
  }
  if (debug >= 4)
    print("\nParsing work file '%s'\n\n", platform::shown_path(env, work_file).c_str());

  std::vector<ContentsRecord> accepted;
  size_t refused_names = 0;
  std::string line;
  // A line longer than kLinePiece arrives in several pieces, each parsed as a line of its own.
  while (file->read_line(&line, kLinePiece)) {
    ContentsRecord entry;
    if (!parse_listing_line(archiver, line, &entry, debug)) {
      // Banner and total lines fail the date test and are dropped silently; a line with a good
      // date and a non-blank name can only have failed on its name.
      if (has_member_date(entry) && !is_blank(field_text(entry.name, kNameFieldSize))) {
        ++refused_names;
      }
      continue;
    }
    // Returning here leaves *members untouched, since the move comes after the loop.
    if (!append_member(entry, &accepted)) return false;
  }
  *members = std::move(accepted);
  if (dropped != nullptr) *dropped = refused_names;
  return true;
}

int is_valid_member_name(std::string_view name) {
  if (is_blank(name)) return 0;
  int dots = 0;
  for (char c : name) {
    unsigned char code = static_cast<unsigned char>(c);
    // Refuses control characters, the blank (32), DEL (127) and bytes above it.
    if (code < 33 || code > 126) return 0;
    // "A.B" passes; the second dot of "A.B.C" refuses the name.
    if (c == '.' && ++dots > 1) return 0;
  }
  return 1;
}

}  // namespace dupsift
