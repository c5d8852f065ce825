#include "analysis/report_format.h"

#include "util/text.h"

namespace dupsift {

ReportWriter::ReportWriter(const Settings& settings, Database& database, std::FILE* report)
    : settings_(settings),
      database_(database),
      report_(report),
      path_width_(database.longest_directory_length()),
      descriptions_(database.env()) {}

bool ReportWriter::lookup_description(const ArchiveListEntry& entry,
                                      const DirectoryRecord& directory, std::string* text) {
  return descriptions_.lookup(directory.filesbbs_path_text(), entry.record.name_text(), text);
}

void ReportWriter::write_archive_includes(const ArchiveListEntry& entry) {
  const Settings& s = settings_;
  std::FILE* report = report_;
  if (s.IncludeAddresses != 0) {
    std::fprintf(report, " [ADDR:%07ld]", static_cast<long>(entry.record.record_position));
  }
  const DirectoryRecord* directory = nullptr;
  bool directory_looked_up = false;
  if (s.IncludePaths != 0) {
    directory = database_.find_directory_record(entry.record);
    directory_looked_up = true;
    std::fprintf(report, " [%-*s]", path_width_,
                 directory == nullptr ? "???" : directory->directory_text().c_str());
  }
  if (s.IncludeDescriptions != 0) {
    if (!directory_looked_up) directory = database_.find_directory_record(entry.record);
    std::string text = "???";
    // A missing description leaves "???", which is all the line needs.
    if (directory != nullptr) (void)lookup_description(entry, *directory, &text);
    std::fprintf(report, " [DESC: %s]", text.c_str());
  }
}

void ReportWriter::show_progress(size_t index, size_t count, const ArchiveRecord& archive) {
  if (settings_.Quiet != 0) return;
  print("[%4d/%4d] Analyzing archive %s            \r", static_cast<int>(index + 1),
        static_cast<int>(count), archive.name);
  std::fflush(stdout);
}

void ReportWriter::end_progress() {
  if (settings_.Quiet != 0) return;
  print("\n");
}

}  // namespace dupsift
