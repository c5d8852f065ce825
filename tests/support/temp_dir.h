// A temporary directory for one test, removed with everything in it.
#ifndef DUPSIFT_TESTS_SUPPORT_TEMP_DIR_H_
#define DUPSIFT_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>

namespace dupsift::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to path()/relative, creating directories on the way.
  void write_file(const std::string& relative, const std::string& content) const;
  // The bytes of path()/relative, or "" when it cannot be read.
  std::string read_file(const std::string& relative) const;
  bool exists(const std::string& relative) const;

 private:
  std::string path_;
};

// The bytes of a file, or "" when it cannot be read.
std::string read_whole_file(const std::string& path);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_TEMP_DIR_H_
