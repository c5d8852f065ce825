/*
 * Creates a randomly named directory, reads and writes files below it, and deletes the tree on
 * destruction. Creating, writing and destroying each end by clearing the platform's directory
 * cache for the test environment, which is shared state outside the object.
 */
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/platform.h"
#include "support/test_env.h"

namespace dupsift::testing {

TempDir::TempDir() {
  static std::mt19937_64 random(std::random_device{}());
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path candidate = base / ("dupsift-test-" + std::to_string(random()));
    // False means that the directory already exists, so another name is tried; other failures
    // throw, which keeps the loop from running forever.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
  platform::clear_directory_cache(test_env());
}

TempDir::~TempDir() {
  std::error_code error;
  // A test may have taken rights away, and without them the tree could not be listed or emptied.
  // The iterator yields a directory before entering it, so the loop restores its rights in time.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, error)) {
    if (entry.is_directory(error)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(path_, error);
  platform::clear_directory_cache(test_env());
}

void TempDir::write_file(const std::string& relative, const std::string& content) const {
  std::filesystem::path full = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  platform::clear_directory_cache(test_env());
}

std::string TempDir::read_file(const std::string& relative) const {
  return read_whole_file((std::filesystem::path(path_) / relative).string());
}

bool TempDir::exists(const std::string& relative) const {
  return std::filesystem::exists(std::filesystem::path(path_) / relative);
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that did not open yields no characters, which gives the empty result without a separate
  // check.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace dupsift::testing
