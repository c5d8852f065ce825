/*
 * Writes the input out as a report file, reads it back line by line and runs the marked-name,
 * address, shown-columns and description readers on each line. A value is checked only when its
 * reader reports success, and the shown-columns reader is run without a check on its result.
 */
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "report/report_lines.h"
#include "util/text.h"

namespace dupsift {

void fuzz_report_readback(const uint8_t* data, size_t size) {
  fuzz::Input in;
  // The path is made once per process, and each input overwrites the same file.
  static const std::string path = fuzz::scratch_subdirectory("report_readback") + "/report.txt";
  fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
  auto report = in.env().open_file(path, platform::OpenMode::kRead);
  fuzz::require(report != nullptr, "the report cannot be opened");

  // Lines are read as PURGE reads them, in pieces of at most 3,070.
  std::string line;
  long line_number = 0;
  while (report->read_line(&line, 3070)) {
    ++line_number;
    std::string name;
    if (read_marked_name(line, line_number, &name)) {
      fuzz::require(!name.empty() && name.size() <= line.size(),
                    "a marked name is empty or too long");
      fuzz::require(to_upper(name) == name, "a marked name is not upper case");
      fuzz::require(name.back() != ' ' && name.back() != '\t', "a marked name ends in a blank");
    }
    int64_t position = 0;
    if (read_addr_token(line, line_number, &position)) {
      // The address is extracted by two functions, which must agree.
      fuzz::require(position >= 0 && position == line_address(line),
                    "the address is read two ways");
    }
    ShownColumns shown;
    (void)read_shown_columns(line, &shown);
    // A text must be shorter than the capacity, so 16 allows at most 15 characters. At 1 and 0
    // only an empty text passes.
    for (size_t capacity : {size_t{1024}, size_t{16}, size_t{1}, size_t{0}}) {
      std::string text;
      if (read_desc_token(line, line_number, &text, capacity)) {
        fuzz::require(text.size() < capacity || text.empty(),
                      "a description is longer than its capacity");
      }
    }
  }
}

}  // namespace dupsift
