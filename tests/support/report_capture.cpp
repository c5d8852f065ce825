/*
 * Keeps one stream open for writing and reads the file back by its path, flushing first so that
 * buffered output is included.
 */
#include "support/report_capture.h"

#include "support/test_env.h"

namespace dupsift::testing {

ReportCapture::ReportCapture() { file_ = test_env().open_stream(path(), "w"); }

ReportCapture::~ReportCapture() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string ReportCapture::text() {
  if (file_ != nullptr) std::fflush(file_);
  return dir_.read_file("report.txt");
}

std::string ReportCapture::take() {
  std::string written = text();
  if (file_ != nullptr) {
    // Mode "w" empties the file; if reopening fails, file_ becomes null and file() falls back to
    // standard output.
    file_ = std::freopen(path().c_str(), "w", file_);
  }
  return written;
}

}  // namespace dupsift::testing
