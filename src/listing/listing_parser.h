// The listing parser: turns an archiver's listing into member entries.
//
// Every line of the work file is cut into fields at the columns of the
// archiver's compiled tokens and converted into a ContentsRecord. The parser
// does not look for the member table: banner, heading, separator and total
// lines drop out because they do not make a valid entry (month, day and hour
// in range, and a plain member name).
#ifndef DUPSIFT_LISTING_LISTING_PARSER_H_
#define DUPSIFT_LISTING_LISTING_PARSER_H_

#include <string>
#include <string_view>
#include <vector>

#include "config/definitions.h"
#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// Reads the work file and returns the valid member entries in order.
// A listing without a valid line is success with no entries; false (after
// reporting it) when the work file cannot be read, *members then untouched.
// A Debug level of 4 or more traces every line on standard output. With
// `dropped`, it receives how many lines had a member's date but a name the
// rules refuse (two dots, a blank), lost though they named members.
[[nodiscard]] bool parse_listing(platform::Env& env, const ArchiverDefinition& archiver,
                                 std::vector<ContentsRecord>* members, const std::string& work_file,
                                 int debug = 0, size_t* dropped = nullptr);

// Cuts one listing line into an entry; true when the entry is valid.
bool parse_listing_line(const ArchiverDefinition& archiver, const std::string& line,
                        ContentsRecord* entry, int debug = 0);

// 1 when the name is acceptable as a member name: not blank, only printable
// 7-bit characters other than the blank, and at most one ".".
int is_valid_member_name(std::string_view name);

}  // namespace dupsift

#endif  // DUPSIFT_LISTING_LISTING_PARSER_H_
