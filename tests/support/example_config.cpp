/*
 * Cuts one archiver's block of statements out of the example configuration by text search,
 * dropping the leading ";" when a commented-out block is wanted.
 */
#include "support/example_config.h"

#include "support/temp_dir.h"

namespace dupsift::testing {

std::string example_definition(const std::string& extension, const char* lister) {
  std::string text = read_whole_file(DUPSIFT_SOURCE_DIR "/examples/Dupsift.cfg");
  const std::string prefix = lister != nullptr ? ";" : "";
  const std::string opening = "\n" + prefix + "ArchiveExtension " + extension + "\n";
  // The newline at both ends of the search text makes it match whole lines only; at + 1 steps over
  // the first one.
  for (size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
    std::string definition;
    size_t line_start = at + 1;
    for (const char* statement : {"ArchiveExtension ", "ArchiveList ", "ArchiveListFormat "}) {
      size_t line_end = text.find('\n', line_start);
      std::string line = text.substr(line_start, line_end - line_start);
      if (!line.starts_with(prefix + statement)) break;
      definition += line.substr(prefix.size()) + "\n";
      line_start = line_end + 1;
      if (line == prefix + "ArchiveList builtin") break;
    }
    // A block whose list command starts with another program is passed over, and the search goes
    // on to the next block for the same extension.
    bool runs_lister = lister == nullptr || definition.find(std::string("ArchiveList \"") + lister +
                                                            " ") != std::string::npos;
    if (runs_lister) return definition;
  }
  return "";
}

}  // namespace dupsift::testing
