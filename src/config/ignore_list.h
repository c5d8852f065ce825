// The IgnoreFileList: member names that the content comparison and the
// date reset leave out (description files that BBS software and collectors
// add to every upload).
#ifndef DUPSIFT_CONFIG_IGNORE_LIST_H_
#define DUPSIFT_CONFIG_IGNORE_LIST_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dupsift {

class IgnoreList {
 public:
  // Reads the list: one pattern a line, "*" and "?" as wildcards; empty
  // lines and lines starting with ";" are skipped, blanks around a pattern
  // are not part of it. False after reporting a list that cannot be read.
  [[nodiscard]] bool read(platform::Env& env, const std::string& path);
  // Adds one pattern (tests, and the reader).
  void add(std::string_view pattern);

  bool empty() const { return patterns_.empty(); }
  // Whether the member name matches a pattern, without regard to case.
  bool matches(std::string_view name) const;

 private:
  std::vector<std::string> patterns_;  // upper case
};

// Whether `text` matches `pattern` ("*": any run, "?": any one character),
// both already in one case.
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace dupsift

#endif  // DUPSIFT_CONFIG_IGNORE_LIST_H_
