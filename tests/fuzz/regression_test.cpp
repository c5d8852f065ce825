// Every seed and every finding of the fuzz targets, fed to the same body the
// fuzzer runs. A body stops the process on a broken property, and the
// sanitizer build catches what it would catch under the fuzzer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_bodies.h"
#include "platform/platform.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

struct Target {
  const char* name;
  void (*body)(const uint8_t*, size_t);
  bool real_lists = false;  // the real FILES.BBS lists are seeds too
};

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
    {"libarchive_reader", fuzz_libarchive_reader},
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

class FuzzRegressionTest : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegressionTest, EveryCorpusInputRunsCleanly) {
  const Target& target = GetParam();
  std::vector<std::string> paths =
      inputs_in(std::string(DUPSIFT_SOURCE_DIR "/fuzz/corpus/") + target.name);
  ASSERT_FALSE(paths.empty()) << target.name;
  if (target.real_lists) {
    std::vector<std::string> lists = inputs_in(DUPSIFT_SHARED_DIR "/fixtures/real");
    ASSERT_FALSE(lists.empty()) << "the shared fixtures must lie beside the project";
    paths.insert(paths.end(), lists.begin(), lists.end());
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string bytes = read_bytes(path);
    ::testing::internal::CaptureStdout();
    target.body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    (void)::testing::internal::GetCapturedStdout();
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzRegressionTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dupsift
