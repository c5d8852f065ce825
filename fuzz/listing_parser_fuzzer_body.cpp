/*
 * Cuts the input into an optional trace letter, a template line and a listing, then parses the
 * listing as a work file with the compiled template. The parse has to succeed whatever the bytes
 * are. The members it yields are then checked for number, name form, and month, day and hour
 * ranges.
 */
#include <string>
#include <string_view>
#include <vector>

#include "config/definitions.h"
#include "config/list_format.h"
#include "db/records.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "listing/listing_parser.h"
#include "util/text.h"

namespace dupsift {

void fuzz_listing_parser(const uint8_t* data, size_t size) {
  fuzz::Input in;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // A leading "D" turns on the parser's trace.
  int debug = 0;
  if (input.starts_with('D')) {
    debug = 4;
    input.remove_prefix(1);
  }
  size_t line_end = input.find('\n');
  std::string_view format = input.substr(0, line_end);
  // Without a line feed the whole input is the template and the listing is empty; npos + 1 would
  // wrap to 0 and use the input a second time as the listing.
  std::string_view listing = line_end == std::string_view::npos ? "" : input.substr(line_end + 1);

  ArchiverDefinition archiver;
  archiver.extension = "ZIP";
  // The configuration keeps at most this much of a template.
  archiver.list_format = std::string(format.substr(0, kListFormatWidth));
  archiver.tokens = compile_list_format(archiver.list_format);

  static const std::string work_file = fuzz::scratch_subdirectory("listing") + "/1.tmp";
  fuzz::write_file(work_file, listing);
  std::vector<ContentsRecord> members;
  fuzz::require(parse_listing(in.env(), archiver, &members, work_file, debug),
                "a work file could not be read");
  // At most one member per line (a long line counts once per piece).
  size_t lines = 0;
  for (char c : listing) lines += c == '\n' ? 1 : 0;
  // The 1 allows for a last line without a line feed, and the division for long lines cut into
  // pieces: 7,000 bytes without a line feed allow 0 + 1 + 2 = 3 members.
  fuzz::require(members.size() <= lines + 1 + listing.size() / 3070,
                "more members than listing lines");
  for (const ContentsRecord& member : members) {
    std::string name = field_text(member.name, kNameFieldSize);
    fuzz::require(name.size() <= 20, "a member name is longer than 20 characters");
    fuzz::require(is_valid_member_name(name) == 1, "an invalid member name was kept");
    fuzz::require(to_upper(name) == name, "a member name is not upper case");
    fuzz::require(member.month >= 1 && member.month <= 12, "a member month is out of range");
    fuzz::require(member.day >= 1 && member.day <= 31, "a member day is out of range");
    fuzz::require(member.hour >= 0 && member.hour <= 23, "a member hour is out of range");
  }
}

}  // namespace dupsift
