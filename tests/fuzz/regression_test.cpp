// Every seed and every finding of the fuzz targets, fed to the same body the
// fuzzer runs. A body stops the process on a broken property, and the
// sanitizer build catches what it would catch under the fuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_bodies.h"
#include "platform/platform.h"
#include "support/file_lists.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

struct Target {
  const char* name;
  void (*body)(const uint8_t*, size_t);
  bool lists = false;  // the FILES.BBS lists of the tests are seeds too
};

// Test names and failure messages show the target by its name.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const Target kTargets[] = {
    {"qualifier_parser", fuzz_qualifier_parser},
    {"configuration", fuzz_configuration},
    {"listing_parser", fuzz_listing_parser},
    {"files_bbs", fuzz_files_bbs, true},
    {"files_bbs_rewrite", fuzz_files_bbs_rewrite, true},
    {"database", fuzz_database},
    {"report_readback", fuzz_report_readback},
    {"zip_reader", fuzz_zip_reader},
    {"arc_reader", fuzz_arc_reader},
    {"arj_reader", fuzz_arj_reader},
    {"lzh_reader", fuzz_lzh_reader},
    {"lbr_reader", fuzz_lbr_reader},
    {"zoo_reader", fuzz_zoo_reader},
    {"libarchive_reader", fuzz_libarchive_reader},
    {"c64_arc_reader", fuzz_c64_arc_reader},
    {"lynx_reader", fuzz_lynx_reader},
    {"arkive_reader", fuzz_arkive_reader},
    {"builtin_reader", fuzz_builtin_reader},
};

// The files of a directory, as paths; README.md (a description) left out.
std::vector<std::string> inputs_in(const std::string& directory) {
  std::vector<std::string> names;
  EXPECT_TRUE(test_env().list_directory(directory, &names)) << directory;
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    if (name != "README.md") paths.push_back(directory + "/" + name);
  }
  return paths;
}

std::string read_bytes(const std::string& path) {
  std::unique_ptr<platform::File> file = test_env().open_file(path, platform::OpenMode::kRead);
  EXPECT_NE(file, nullptr) << path;
  if (!file) return "";
  std::string bytes;
  char buffer[4096];
  while (size_t count = file->read(buffer, sizeof buffer)) bytes.append(buffer, count);
  return bytes;
}

void run_inputs(const Target& target, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string bytes = read_bytes(path);
    ::testing::internal::CaptureStdout();
    target.body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    (void)::testing::internal::GetCapturedStdout();
  }
}

class FuzzRegressionTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressionTest, EveryCorpusInputRunsCleanly) {
  const Target& target = GetParam();
  std::vector<std::string> paths =
      inputs_in(std::string(DUPSIFT_SOURCE_DIR "/fuzz/corpus/") + target.name);
  ASSERT_FALSE(paths.empty()) << target.name;
  if (target.lists) {
    std::vector<std::string> lists = inputs_in(testing::own_lists_dir());
    ASSERT_FALSE(lists.empty()) << testing::own_lists_dir();
    paths.insert(paths.end(), lists.begin(), lists.end());
  }
  run_inputs(target, paths);
}

// The real lists, for the targets that read lists.
class FuzzRealListsTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRealListsTest, EveryRealListRunsCleanly) {
  const Target& target = GetParam();
  std::string why_not;
  const std::string directory = testing::real_lists_dir(&why_not);
  if (directory.empty()) GTEST_SKIP() << why_not;
  std::vector<std::string> lists = inputs_in(directory);
  ASSERT_FALSE(lists.empty()) << directory;
  run_inputs(target, lists);
}

std::string target_name(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzRegressionTest, ::testing::ValuesIn(kTargets), target_name);
std::vector<Target> list_targets() {
  std::vector<Target> targets;
  for (const Target& target : kTargets) {
    if (target.lists) targets.push_back(target);
  }
  return targets;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzRealListsTest, ::testing::ValuesIn(list_targets()),
                         target_name);

}  // namespace
}  // namespace dupsift
