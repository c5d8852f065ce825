// The walk of a marked report.
//
// The report is read whole before anything is done, each line with the byte
// position of its start, so that a "*" can later be written over the mark
// of a line that was carried out. Positions are byte offsets of the file as
// it lies on disk, whatever its line ends.
#include "purge/purge_report.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "filesbbs/list_edit.h"
#include "log/log.h"
#include "platform/platform.h"
#include "report/report_lines.h"
#include "util/text.h"

namespace dupsift {
namespace {

struct ReportLine {
  std::string text;
  int64_t start = 0;
};

}  // namespace

bool purge_database(const Settings& settings, const Configuration& configuration,
                    Database& database) {
  ReportPurge purge(settings, configuration, database);
  return purge.run(settings.InputFile);
}

ReportPurge::ReportPurge(const Settings& settings, const Configuration& configuration,
                         Database& database)
    : settings_(settings),
      configuration_(configuration),
      database_(database),
      spellings_(database.env()),
      quarantine_log_(database.env()) {}

ReportPurge::~ReportPurge() = default;

bool ReportPurge::run(const std::string& input_path) {
  PurgeCounts& counts = counts_;
  counts = PurgeCounts{};
  removed_at_.clear();
  described_at_.clear();
  findings_done_.clear();
  backups_.clear();
  kept_sources_.clear();
  stopped_ = false;
  const bool dry_run = settings_.DryRun != 0;
  const char* path = input_path.c_str();
  // A dry run only reads the report.
  std::unique_ptr<platform::File> report = database_.env().open_file(
      input_path, dry_run ? platform::OpenMode::kRead : platform::OpenMode::kReadWrite);
  if (!report) {
    log_message(kToScreen, kError, "Could not open input report '%s'",
                platform::shown_path(database_.env(), path).c_str());
    return false;
  }
  std::vector<ReportLine> lines;
  for (;;) {
    ReportLine line;
    line.start = report->tell();
    if (line.start < 0) {
      log_message(kToScreen, kError, "Could not get address in input file '%s'",
                  platform::shown_path(database_.env(), path).c_str());
      return false;
    }
    if (!report->read_line(&line.text, kLinePiece)) break;
    lines.push_back(std::move(line));
  }

  // Every archive marked "-" anywhere in the report, by its address.
  std::set<int64_t> marked;
  for (const ReportLine& line : lines) {
    if (!line.text.empty() && line.text[0] == '-') {
      int64_t address = line_address(line.text);
      if (address >= 0) marked.insert(address);
    }
  }
  // A DUPCONTENTS group whose every archive would go keeps its source.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!is_source_line(lines[i].text)) continue;
    int64_t source = line_address(lines[i].text);
    bool all_marked = source >= 0 && marked.count(source) != 0;
    size_t k = i + 1;
    for (; k < lines.size() && is_match_line(lines[k].text); ++k) {
      int64_t address = line_address(lines[k].text);
      if (address < 0 || marked.count(address) == 0) all_marked = false;
    }
    if (all_marked && k > i + 1) kept_sources_.insert(source);
    i = k - 1;
  }

  // The log takes every move before its file moves: a log that cannot be
  // written stops the run before anything is done.
  const bool quarantine = !settings_.QuarantineDirectory.empty();
  const bool removes = std::any_of(lines.begin(), lines.end(), [](const ReportLine& line) {
    return !line.text.empty() && line.text[0] == '-';
  });
  if (quarantine && removes && !dry_run &&
      !quarantine_log_.open(QuarantineLog::path_in(settings_.QuarantineDirectory))) {
    return false;
  }
  // What a run that was killed prepared and left is no list of anyone's.
  if (!dry_run) {
    for (const DirectoryRecord& directory : database_.directory_list()) {
      ListEdit::remove_leftovers(database_.env(), directory.filesbbs_path_text());
    }
  }

  for (size_t i = 0; i < lines.size() && !stopped_; ++i) {
    // A stop signal ends the walk between lines: each marked line is purged
    // and marked whole, and a later PURGE of the same report goes on with
    // the lines not marked yet.
    if (database_.env().stop_signal() != 0) break;
    const std::string& line = lines[i].text;
    counts.line_number = static_cast<long>(i + 1);
    if (line.empty() || (line[0] != '-' && line[0] != '+')) continue;
    ++counts.marks_read;
    MarkOutcome outcome = is_finding_line(line) ? act_on_finding(line, line[0])
                          : line[0] == '-'      ? purge_archive(line)
                                                : change_description(line);
    switch (outcome) {
      case MarkOutcome::kDone:
        ++counts.carried_out;
        break;
      case MarkOutcome::kGone:
        ++counts.already_gone;
        break;
      case MarkOutcome::kRefused:
        ++counts.refused;
        continue;
      case MarkOutcome::kFailed:
        ++counts.failed;
        continue;
    }
    if (dry_run) continue;
    // When the line start cannot be reached the mark stays, and the walk
    // goes on.
    if (report->seek(lines[i].start)) {
      // The byte reaches the file when the stream moves on, so a write that
      // fails shows no later than the move back to the line end.
      int64_t line_end = i + 1 < lines.size() ? lines[i + 1].start : report->size();
      if (!report->write("*") || line_end < 0 || !report->seek(line_end)) {
        log_message(kToScreen, kError, "Could not seek back to current position in input file '%s'",
                    platform::shown_path(database_.env(), path).c_str());
        return false;
      }
    }
  }
  if (!dry_run && !report->flush()) {
    log_message(kToScreen, kError, "Could not seek back to current position in input file '%s'",
                platform::shown_path(database_.env(), path).c_str());
    return false;
  }
  report.reset();

  long bytes = static_cast<long>(counts.total_bytes_purged);
  const std::string quarantine_shown =
      quarantine ? platform::shown_path(database_.env(), settings_.QuarantineDirectory) : "";
  if (dry_run) {
    if (!quarantine) {
      log_message(kToScreen, kProgress,
                  "Deletions cannot be undone: no QuarantineDirectory is configured");
      log_message(kToScreen, kProgress,
                  "Dry run, nothing changed: %d marks read, %d would be carried out, %d already "
                  "gone, %d refused, %d failed; %ld bytes would be freed",
                  counts.marks_read, counts.carried_out, counts.already_gone, counts.refused,
                  counts.failed, bytes);
    } else {
      log_message(kToScreen, kProgress,
                  "Dry run, nothing changed: %d marks read, %d would be carried out, %d already "
                  "gone, %d refused, %d failed; %ld bytes would be moved to '%s'",
                  counts.marks_read, counts.carried_out, counts.already_gone, counts.refused,
                  counts.failed, bytes, quarantine_shown.c_str());
    }
    return counts.failed == 0;
  }
  if (bytes != 0) {
    log_message(kToScreen, kProgress, "Total bytes purged from file collection: %ld", bytes);
  }
  if (!quarantine) {
    log_message(kToScreen, kProgress,
                "Marks read: %d, carried out: %d, already gone: %d, refused: %d, failed: %d; "
                "bytes freed: %ld",
                counts.marks_read, counts.carried_out, counts.already_gone, counts.refused,
                counts.failed, bytes);
  } else {
    log_message(kToScreen, kProgress,
                "Marks read: %d, carried out: %d, already gone: %d, refused: %d, failed: %d; "
                "bytes moved to '%s': %ld",
                counts.marks_read, counts.carried_out, counts.already_gone, counts.refused,
                counts.failed, quarantine_shown.c_str(), bytes);
  }
  return counts.failed == 0;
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
  if (!shows_record(line, *resolved)) {
    log_message(kToScreen, kError,
                "'%s' at line %ld does not match its database record; run ANALYZE again",
                resolved->name.c_str(), line_number);
    return false;
  }
  return true;
}

bool ReportPurge::shows_record(const std::string& line, const ResolvedLine& resolved) {
  ShownColumns shown;
  if (!read_shown_columns(line, &shown)) return false;
  const ArchiveRecord& archive = resolved.archive;
  if (shown.size != archive.size || !(shown.date_time == archive.date_time())) return false;
  if (shown.has_path && shown.path != resolved.directory.directory_text()) return false;
  // A DUPCONTENTS line counts the members that are not on the
  // IgnoreFileList.
  return shown.members == archive.member_count || shown.members == counted_members(archive);
}

int64_t ReportPurge::counted_members(const ArchiveRecord& record) {
  if (configuration_.ignored_members.empty()) return record.member_count;
  ArchiveListEntry entry;
  entry.record = record;
  std::vector<ContentsRecord> members;
  if (!database_.read_archive_members(entry, &members)) return -1;
  return std::count_if(members.begin(), members.end(), [this](const ContentsRecord& member) {
    return !configuration_.ignored_members.matches(member.name_text());
  });
}

}  // namespace dupsift
