// How a FILES.BBS list is read: which lines are entries, the entry's file
// name and its description. The build, the description lookup of the
// reports and the purge rewrite all follow these rules.
#ifndef DUPSIFT_FILESBBS_FILES_BBS_H_
#define DUPSIFT_FILESBBS_FILES_BBS_H_

#include <string>
#include <string_view>

namespace dupsift {

// An entry line starts with a printable ASCII character other than a blank
// and a hyphen; every other line (continued descriptions, headings,
// separators, empty lines) is passed over.
bool is_entry_line(std::string_view line);

// The entry's file name: its first word (up to a blank, tab or newline),
// folded to upper case.
std::string entry_name(std::string_view line);

// The entry's file name as the list spells it, case kept.
std::string_view entry_spelling(std::string_view line);

// The rest of the line after the file name, leading blanks and tabs removed.
// *anything_follows is false when nothing at all follows the name.
std::string entry_description(std::string_view line, bool* anything_follows = nullptr);

// True when an entry name can name a file of the section's own directory:
// not "." or "..", and without a slash or backslash (which would reach into
// another directory, or out of the section through a link).
bool names_section_file(std::string_view name);

}  // namespace dupsift

#endif  // DUPSIFT_FILESBBS_FILES_BBS_H_
