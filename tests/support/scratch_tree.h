// A scratch tree for end-to-end runs of the real binary with Debian's zip:
// a work and a database directory, sections of ZIP archives read by the
// builtin readers, and the configuration of database MAIN over them.
#ifndef DUPSIFT_TESTS_SUPPORT_SCRATCH_TREE_H_
#define DUPSIFT_TESTS_SUPPORT_SCRATCH_TREE_H_

#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/temp_dir.h"

namespace dupsift::testing {

class ScratchTree {
 public:
  ScratchTree();

  const std::string& root() const { return dir_.path(); }
  std::string path(const std::string& relative) const { return root() + "/" + relative; }
  TempDir& dir() { return dir_; }

  // Writes Dupsift.cfg: database MAIN in db/, one FileSection_FILESBBS per
  // list (relative to the root), ZIP read by the builtin readers, then
  // `extra`.
  void write_config(const std::vector<std::string>& lists, const std::string& extra = "");

  // A stored ZIP at `relative` whose one member is `member` (dated 1995-01-01
  // 12:00 UTC), the file dated `stamp` (UTC, as touch -t takes it).
  void zip(const std::string& relative, const std::string& member,
           const std::string& stamp = "199601011200");

  // Runs dupsift in the root with TZ=UTC, through `wrapper` when given.
  RunResult run(const std::vector<std::string>& args, const std::string& wrapper = "") const;

 private:
  TempDir dir_;
};

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_SCRATCH_TREE_H_
