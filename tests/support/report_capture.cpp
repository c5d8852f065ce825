#include "support/report_capture.h"

#include "driver/settings.h"
#include "platform/platform.h"

namespace dupsift::testing {

ReportCapture::ReportCapture() {
  file_ = platform::open_stream(path(), "w");
  settings().ReportFile = file_ != nullptr ? file_ : stdout;
}

ReportCapture::~ReportCapture() {
  if (settings().ReportFile == file_) settings().ReportFile = stdout;
  if (file_ != nullptr) std::fclose(file_);
}

std::string ReportCapture::text() {
  if (file_ != nullptr) std::fflush(file_);
  return dir_.read_file("report.txt");
}

std::string ReportCapture::take() {
  std::string written = text();
  if (file_ != nullptr) {
    file_ = std::freopen(path().c_str(), "w", file_);
    settings().ReportFile = file_ != nullptr ? file_ : stdout;
  }
  return written;
}

}  // namespace dupsift::testing
