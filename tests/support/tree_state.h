// What a directory tree holds, entry by entry, so that a test can show that
// a run changed nothing it should not have.
#ifndef DUPSIFT_TESTS_SUPPORT_TREE_STATE_H_
#define DUPSIFT_TESTS_SUPPORT_TREE_STATE_H_

#include <functional>
#include <map>
#include <string>

namespace dupsift::testing {

// Every entry below `root` (links not followed) by its path relative to
// root: a file with its bytes, mode and last write time to the nanosecond,
// a link with what it holds, a directory and any other kind with its mode.
// Entries for which `skip` (given the relative path) is true are left out,
// and so is everything below a directory left out.
using TreeState = std::map<std::string, std::string>;
TreeState tree_state(const std::string& root,
                     const std::function<bool(const std::string&)>& skip = nullptr);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_TREE_STATE_H_
