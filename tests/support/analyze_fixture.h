// A fixture for end-to-end tests of ANALYZE DATABASE: a configured database
// MAIN with two sections (area1 with a FILES.BBS, area2 without one), a
// DatabaseBuilder to fill it, and the texts every report run shows.
#ifndef DUPSIFT_TESTS_SUPPORT_ANALYZE_FIXTURE_H_
#define DUPSIFT_TESTS_SUPPORT_ANALYZE_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/database_files.h"
#include "support/e2e.h"
#include "support/temp_dir.h"

namespace dupsift::testing {

class AnalyzeTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes the database and runs "analyze database main /Output=report.txt"
  // with the further arguments; the report is read into report_.
  RunResult analyze(const std::vector<std::string>& args = {});

  // What standard output shows before the reports: the banner and the
  // messages of opening the database.
  std::string opening() const;
  // The progress line of the archive at `position` (from 1) of `count`.
  static std::string progress(int position, int count, const std::string& name);

  static std::string names_header(int basenum);
  static std::string names_trailer(int groups);
  static std::string contents_header(const std::string& percent, bool dates, bool sizes);
  static std::string contents_trailer(int groups, long redundant);
  static const char* separator();

  std::string area1() const { return root_ + "/area1"; }
  std::string area2() const { return root_ + "/area2"; }

  TempDir dir_;
  std::string root_;
  DatabaseBuilder builder_;
  int32_t area1_ = 0;
  int32_t area2_ = 0;
  std::string report_;
};

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_ANALYZE_FIXTURE_H_
