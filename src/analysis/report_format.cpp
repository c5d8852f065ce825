/*
 * Finishes archive lines with their tag and includes and draws the progress line. Directories come
 * from the database and descriptions from the lookup object; when a list has yet to be opened,
 * pending lines are flushed so that an error message follows them. Progress uses the report's own
 * buffer if both share a stream, else a separate one.
 */
#include "analysis/report_format.h"

#include "util/text.h"

namespace dupsift {

ReportWriter::ReportWriter(const Settings& settings, Database& database, std::FILE* report)
    : settings_(settings),
      database_(database),
      report_(report),
      path_width_(database.longest_directory_length()),
      descriptions_(database.env()),
      out_(report),
      own_screen_(message_stream(), 4096) {}

bool ReportWriter::lookup_description(const ArchiveListEntry& entry,
                                      const DirectoryRecord& directory, std::string* text) {
  return descriptions_.lookup(directory.filesbbs_path_text(), entry.record.name_text(), text);
}

bool ReportWriter::description_after_lines(const ArchiveListEntry& entry,
                                           const DirectoryRecord& directory, std::string* text) {
  // Must precede the lookup, which is what may report a failure.
  if (!descriptions_.opens(directory.filesbbs_path_text())) out_.flush();
  return lookup_description(entry, directory, text);
}

const std::string* ReportWriter::listed_description(const ArchiveListEntry& entry,
                                                    const DirectoryRecord& directory) {
  if (!descriptions_.opens(directory.filesbbs_path_text())) out_.flush();
  return descriptions_.find(directory.filesbbs_path_text(), entry.record.name_text());
}

void ReportWriter::write_archive_includes(const ArchiveListEntry& entry) {
  const Settings& s = settings_;
  append_damage_tag(out_, entry.record);
  if (s.IncludeAddresses != 0) append_address_include(out_, entry.record.record_position);
  // Spares the directory search when neither include needs it.
  if (s.IncludePaths == 0 && s.IncludeDescriptions == 0) return;
  const DirectoryRecord* directory = database_.find_directory_record(entry.record);
  if (s.IncludePaths != 0) {
    append_path_include(out_,
                        directory == nullptr ? std::string_view("???")
                                             : field_view(directory->directory, kPathFieldSize),
                        path_width_);
  }
  if (s.IncludeDescriptions != 0) {
    std::string text = "???";
    if (directory != nullptr) {
      // A missing description leaves "???", which is all the line needs.
      (void)description_after_lines(entry, *directory, &text);
    }
    append_description_include(out_, text);
  }
}

void ReportWriter::show_progress(size_t index, size_t count, const ArchiveRecord& archive) {
  if (settings_.Quiet != 0 || !progress_lines_shown()) return;
  OutputBuffer& line = screen();
  // The report on the terminal and the progress on standard error keep
  // their order on the screen.
  if (&line != &out_ && report_ == stdout) {
    // Two layers hold text back: the first call empties out_ into stdio, the second empties stdio
    // itself.
    out_.flush();
    std::fflush(report_);
  }
  line.append('[');
  // Index 0 of 12 shows as "[   1/  12]".
  line.append_decimal(static_cast<int>(index + 1), 4);
  line.append('/');
  line.append_decimal(static_cast<int>(count), 4);
  line.append("] Analyzing archive ");
  line.append(field_view(archive.name, kNameFieldSize));
  // The blanks cover the tail of a longer name before, and the carriage return lets the next line
  // overwrite this one.
  line.append("            \r");
  line.flush();
  // No newline ends the line, so stdio might otherwise keep it.
  std::fflush(message_stream());
}

void ReportWriter::end_progress() {
  // The same test as in show_progress, so no stray newline appears where progress was not shown.
  if (settings_.Quiet != 0 || !progress_lines_shown()) return;
  screen().append('\n');
  screen().flush();
}

}  // namespace dupsift
