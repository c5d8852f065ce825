/*
 * Prepares a directory for an end-to-end test, fills it with archives and a configuration that
 * names them through lists, then runs the binary there. Archive dates and the run both use UTC, so
 * results do not depend on the local time zone.
 */
#include "support/scratch_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace dupsift::testing {

ScratchTree::ScratchTree() {
  dir_.write_file("db/.keep", "");
  dir_.write_file("work/.keep", "");
}

void ScratchTree::write_config(const std::vector<std::string>& lists, const std::string& extra) {
  std::string config = "WorkDirectory " + path("work") + "\nDatabaseName MAIN\nDatabaseDirectory " +
                       path("db") + "\n";
  for (const std::string& list : lists) config += "FileSection_FILESBBS " + path(list) + "\n";
  // `extra` comes last and is added as it stands, without a line end.
  config += "ArchiveExtension ZIP\nArchiveList builtin\n" + extra;
  dir_.write_file("Dupsift.cfg", config);
}

void ScratchTree::zip(const std::string& relative, const std::string& member,
                      const std::string& stamp) {
  dir_.write_file("tmp/" + member, "the data of " + member + "\n");
  // zip records the member's date, so its touch comes first; the archive is dated last because
  // writing it resets its date. A failure ends only this method, not the calling test.
  ASSERT_EQ(
      0, run_shell("mkdir -p " + shell_quote(std::filesystem::path(path(relative)).parent_path()) +
                   " && cd " + shell_quote(path("tmp")) + " && TZ=UTC touch -t 199501011200 " +
                   shell_quote(member) + " && zip -q -X -0 " + shell_quote(path(relative)) + " " +
                   shell_quote(member) + " && TZ=UTC touch -t " + stamp + " " +
                   shell_quote(path(relative))));
}

RunResult ScratchTree::run(const std::vector<std::string>& args, const std::string& wrapper) const {
  return run_wrapped_dupsift(wrapper, root(), args, {{"TZ", "UTC"}});
}

}  // namespace dupsift::testing
