/*
 * Walks a tree once and turns each entry's lstat data, plus file bytes or link target, into one
 * string, so two snapshots compare as plain maps.
 */
#include "support/tree_state.h"

#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "util/text.h"

namespace dupsift::testing {

TreeState tree_state(const std::string& root, const std::function<bool(const std::string&)>& skip) {
  namespace fs = std::filesystem;
  TreeState state;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    std::string relative = path.lexically_relative(root).string();
    if (skip && skip(relative)) {
      // is_directory() follows links, hence the second test; the call stops the next increment
      // from descending.
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      state[relative] = "vanished";
      continue;
    }
    // The mask drops the file type bits: 0100644 gives " mode 644".
    std::string mode = str_printf(" mode %o", st.st_mode & 07777);
    if (S_ISLNK(st.st_mode)) {
      state[relative] = "link to " + fs::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      // Nanoseconds are zero-padded to nine digits, so 5 ns reads .000000005.
      state[relative] = "file " + read_whole_file(path.string()) + mode +
                        str_printf(" mtime %lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec),
                                   st.st_mtim.tv_nsec);
    } else if (S_ISDIR(st.st_mode)) {
      // No time here: adding or removing an entry would change it.
      state[relative] = "directory" + mode;
    } else {
      state[relative] = "other" + mode;
    }
  }
  return state;
}

}  // namespace dupsift::testing
