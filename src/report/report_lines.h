// The parts of a marked report line that PURGE reads back: the archive's
// name, its address include and its description include.
#ifndef DUPSIFT_REPORT_REPORT_LINES_H_
#define DUPSIFT_REPORT_REPORT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace dupsift {

// The archive name of a marked report line, upper case, at most 12
// characters. False after a message when the name column is empty.
[[nodiscard]] bool read_marked_name(const std::string& line, long line_number, std::string* name);

// The record position written in the line's address include. False after a
// message when the line has no address include or it holds no number.
[[nodiscard]] bool read_addr_token(const std::string& line, long line_number, int64_t* position);

// The text of the line's description include without its closing bracket
// and trailing blanks, at most capacity - 1 characters. False after a
// message when the line has no description include.
[[nodiscard]] bool read_desc_token(const std::string& line, long line_number, std::string* text,
                                   size_t capacity);

}  // namespace dupsift

#endif  // DUPSIFT_REPORT_REPORT_LINES_H_
