// A report file in a temporary directory for the life of the object, so that
// a test can read back what a report wrote to file().
#ifndef DUPSIFT_TESTS_SUPPORT_REPORT_CAPTURE_H_
#define DUPSIFT_TESTS_SUPPORT_REPORT_CAPTURE_H_

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace dupsift::testing {

class ReportCapture {
 public:
  ReportCapture();
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // Where a report is to be written: the capture's file, or standard output
  // when it could not be made.
  std::FILE* file() const { return file_ != nullptr ? file_ : stdout; }
  // Everything written to file() so far; the capture goes on after it.
  std::string text();
  // Everything written so far; the file is emptied for what follows.
  std::string take();

 private:
  std::string path() const { return dir_.path() + "/report.txt"; }
  TempDir dir_;
  std::FILE* file_ = nullptr;
};

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_REPORT_CAPTURE_H_
