// The analysis report as a text file: the tag and includes at the end of an
// archive line and the report's progress lines. The layout of the lines,
// which PURGE reads back, is in report/report_lines.h.
#ifndef DUPSIFT_ANALYSIS_REPORT_FORMAT_H_
#define DUPSIFT_ANALYSIS_REPORT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "filesbbs/descriptions.h"
#include "log/log.h"
#include "report/report_lines.h"
#include "util/format.h"

namespace dupsift {

// What one report writes besides its own lines: the includes of its archive
// lines and its progress lines. Each report makes its own writer, so that it
// reads every FILES.BBS at most once and still sees a list changed since an
// earlier report.
//
// The lines go through an output buffer; the progress lines share it when
// the report goes to standard output, so that their bytes keep their order.
class ReportWriter {
 public:
  ReportWriter(const Settings& settings, Database& database, std::FILE* report);

  std::FILE* file() const { return report_; }
  // The report's buffer; flushed before any other write to the report.
  OutputBuffer& out() { return out_; }
  const Settings& settings() const { return settings_; }
  int path_width() const { return path_width_; }

  // Appends, after the columns of an archive line, its damage tag and the
  // includes that the settings ask for (address, path, description). Every
  // path include is padded to the longest directory of the master
  // Directory List, or 2.
  void write_archive_includes(const ArchiveListEntry& entry);

  // Sets *text to the description of the archive's first entry line in its
  // section's FILES.BBS, or to "???" when the list has no entry for it.
  // False (with "???") when the list cannot be opened, which is reported,
  // or when nothing follows the name on the entry line.
  bool lookup_description(const ArchiveListEntry& entry, const DirectoryRecord& directory,
                          std::string* text);
  // As lookup_description, the lines before it written first when the list
  // is read now, so that a fault opening it follows them.
  bool description_after_lines(const ArchiveListEntry& entry, const DirectoryRecord& directory,
                               std::string* text);
  // The description of the archive's first entry line, or nullptr when
  // its list has none (no entry, nothing after the name, or a list that
  // cannot be opened, which is reported after the lines before).
  const std::string* listed_description(const ArchiveListEntry& entry,
                                        const DirectoryRecord& directory);

  // Shows "[%4d/%4d] Analyzing archive %s" for the archive at `index` (from
  // 0) of `count` with the messages, unless Quiet or progress lines are not
  // shown.
  void show_progress(size_t index, size_t count, const ArchiveRecord& archive);
  // Ends the progress lines of a report with a newline, unless Quiet.
  void end_progress();

 private:
  OutputBuffer& screen() { return report_ == message_stream() ? out_ : own_screen_; }

  const Settings& settings_;
  Database& database_;
  std::FILE* report_;
  int path_width_;
  DescriptionLookup descriptions_;
  OutputBuffer out_;
  OutputBuffer own_screen_;
};

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_REPORT_FORMAT_H_
