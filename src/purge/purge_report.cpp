// The walk of a marked report.
//
// The report is open for reading and writing at once. Before each line the
// walk takes the byte position of its start, after it the position of the
// next line, so that a "*" can be written over the mark and reading go on
// where it stopped; moving the stream between the write and the next read is
// also what a stream that alternates the two needs. Positions are byte
// offsets of the file as it lies on disk, whatever its line ends.
#include "purge/purge_report.h"

#include <memory>

#include "log/log.h"
#include "platform/platform.h"
#include "report/report_lines.h"
#include "util/text.h"

namespace dupsift {

bool purge_database(Database& database, const std::string& input_path) {
  ReportPurge purge(database);
  return purge.run(input_path);
}

bool ReportPurge::run(const std::string& input_path) {
  PurgeCounts& counts = counts_;
  counts = PurgeCounts{};
  const char* path = input_path.c_str();
  std::unique_ptr<platform::File> report =
      database_.env().open_file(input_path, platform::OpenMode::kReadWrite);
  if (!report) {
    log_message(kToScreen, kError, "Could not open input report '%s'", path);
    return false;
  }
  int64_t line_start = report->tell();
  if (line_start < 0) {
    log_message(kToScreen, kError, "Could not get address in input file '%s'", path);
    return false;
  }
  std::string line;
  // A stop signal ends the walk between lines: each marked line is purged
  // and marked whole, and a later PURGE of the same report goes on with the
  // lines not marked yet.
  while (database_.env().stop_signal() == 0 && report->read_line(&line, kLinePiece)) {
    int64_t line_end = report->tell();
    if (line_end < 0) {
      log_message(kToScreen, kError, "Could not get address in input file '%s'", path);
      return false;
    }
    ++counts.line_number;
    bool done = false;
    if (!line.empty() && line[0] == '-') {
      done = purge_archive(line);
    } else if (!line.empty() && line[0] == '+') {
      done = change_description(line);
    }
    // When the line start cannot be reached the mark stays, and the walk
    // goes on from where the stream is.
    if (done && report->seek(line_start)) {
      // The byte reaches the file when the stream moves on, so a write that
      // fails shows no later than the move back to the line end.
      if (!report->write("*") || !report->seek(line_end)) {
        log_message(kToScreen, kError, "Could not seek back to current position in input file '%s'",
                    path);
        return false;
      }
    }
    line_start = report->tell();
    if (line_start < 0) {
      log_message(kToScreen, kError, "Could not get address in input file '%s'", path);
      return false;
    }
  }
  report.reset();
  if (counts.total_bytes_purged != 0) {
    log_message(kToScreen, kProgress, "Total bytes purged from file collection: %ld",
                static_cast<long>(counts.total_bytes_purged));
  }
  return true;
}

bool ReportPurge::resolve_marked_line(const std::string& line, bool want_description,
                                      ResolvedLine* resolved) {
  long line_number = counts_.line_number;
  if (!read_marked_name(line, line_number, &resolved->name)) return false;
  int64_t position = 0;
  if (!read_addr_token(line, line_number, &position)) return false;
  if (want_description &&
      !read_desc_token(line, line_number, &resolved->description, kNewDescriptionCapacity)) {
    return false;
  }
  if (!database_.read_archive_record(&resolved->archive, position)) return false;
  const DirectoryRecord* directory = database_.find_directory_record(resolved->archive);
  if (directory == nullptr) {
    log_message(kToScreen, kError, "Could not find directory information for archive '%s'",
                resolved->archive.name_text().c_str());
    return false;
  }
  resolved->directory = *directory;
  std::string record_name = resolved->archive.name_text();
  if (record_name != resolved->name) {
    // clang-format off
    log_message(kToScreen, kError, "File name '%s' at line %ld does not match database entry name '%s'.  Database is out-of-sync and must be re-built.",
                resolved->name.c_str(), line_number, record_name.c_str());
    // clang-format on
    return false;
  }
  return true;
}

}  // namespace dupsift
