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

namespace dupsift {
namespace {

struct Target {
  const char* name;
  void (*body)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"qualifier_parser", fuzz_qualifier_parser},   {"configuration", fuzz_configuration},
    {"listing_parser", fuzz_listing_parser},       {"files_bbs", fuzz_files_bbs},
    {"files_bbs_rewrite", fuzz_files_bbs_rewrite}, {"database", fuzz_database},
    {"report_readback", fuzz_report_readback},
};

std::string read_bytes(const std::string& path) {
  std::unique_ptr<platform::File> file = platform::File::open(path, platform::OpenMode::kRead);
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
  std::string directory = std::string(DUPSIFT_SOURCE_DIR "/fuzz/corpus/") + target.name;
  std::vector<std::string> names;
  ASSERT_TRUE(platform::list_directory(directory, &names)) << directory;
  ASSERT_FALSE(names.empty()) << directory;
  for (const std::string& name : names) {
    SCOPED_TRACE(directory + "/" + name);
    std::string bytes = read_bytes(directory + "/" + name);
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
