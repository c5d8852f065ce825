#include "support/report_capture.h"

#include "driver/settings.h"
#include "platform/platform.h"

namespace dupsift::testing {

ReportCapture::ReportCapture() {
  file_ = platform::open_stream(dir_.path() + "/report.txt", "w");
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

}  // namespace dupsift::testing
