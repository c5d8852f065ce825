#include "indexing/build.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "filesbbs/archive_files.h"
#include "filesbbs/files_bbs.h"
#include "log/log.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift {
namespace {

// How many builtin reads per job may be queued ahead of the current turn:
// enough that the workers never wait for the scanner's appends.
constexpr size_t kReadsAheadPerJob = 64;

// The most members an archive record can count.
constexpr size_t kMaxMembers = std::numeric_limits<int16_t>::max();

void print_debug_archive(const ArchiveRecord& record, const std::vector<ContentsRecord>& members) {
  print("Archive=%-12s | %7d | %s, do: %7d co: %7d\n", record.name, record.size,
        format_date_time(record.date_time()).c_str(), record.directory_position,
        record.contents_position);
  for (const ContentsRecord& member : members) {
    print("        %-12s | %7d | %s\n", member.name, member.size,
          format_date_time(member.date_time()).c_str());
  }
}

std::string archive_path(const FileSectionDefinition& section, const std::string& name) {
  return join_path(section.directory, name);
}

bool name_fits(const std::string& name) { return name.size() < kNameFieldSize; }

ListingOptions listing_options(const Settings& settings) {
  ListingOptions options;
  options.debug = settings.Debug;
  options.work_directory = settings.WorkDirectory;
  return options;
}

}  // namespace

SectionScanner::SectionScanner(const Settings& settings, const Configuration& configuration,
                               Database& database)
    : settings_(settings),
      configuration_(configuration),
      database_(database),
      env_(database.env()),
      lister_(database.env(), listing_options(settings)) {}

// Lists one archive and appends it with its members. An archive that cannot
// be indexed is reported and left out; false only when the database could
// not be written. `started` is the archiver already running for it, if any.
bool SectionScanner::add_archive(const std::string& name, const FileSectionDefinition& section,
                                 const ArchiverDefinition& archiver, StartedListing* started,
                                 BuiltinRead* read) {
  ArchiveRecord record;
  std::string path = archive_path(section, name);

  // A builtin archive is read whole before its record is made; a parallel
  // scan has read it ahead.
  BuiltinRead read_now;
  if (archiver.builtin && read == nullptr) {
    read_now = read_builtin(env_, path);
    read = &read_now;
  }
  platform::FileInfo info;
  if (read != nullptr) {
    if (!read->opened) {
      report_archive_query_failure(env_, path, read->error, false);
      ++summary_.file_missing;
      return true;
    }
    info = read->info;
  } else if (!query_archive_file(env_, path, &info)) {
    if (started != nullptr) lister_.abandon_listing(started);
    ++summary_.file_missing;
    return true;
  }

  copy_to_field(record.name, sizeof record.name, name);
  record.size = record_size_of(info.size);
  record.year = static_cast<int16_t>(info.last_write.year);
  record.month = static_cast<int16_t>(info.last_write.month);
  record.day = static_cast<int16_t>(info.last_write.day);
  record.hour = static_cast<int16_t>(info.last_write.hour);
  record.minute = static_cast<int16_t>(info.last_write.minute);
  record.second = static_cast<int16_t>(info.last_write.second);
  record.directory_position = section.record_position;

  // A builtin read's members are used where the read holds them: a worker
  // frees them when it reuses the read's place.
  std::vector<ContentsRecord> listed;
  std::vector<ContentsRecord>* members = &listed;
  if (read != nullptr) {
    if (!check_builtin_read(path, *read)) {
      ++summary_.archiver_failed;
      return true;
    }
    members = &read->result.members;
    record.set_damaged(read->result.status == builtin::ReadStatus::kDamaged);
    record.set_crc_kind(read->result.crc_kind);
  } else if (!lister_.list_archive(path, archiver, &listed, started)) {
    ++summary_.archiver_failed;
    return true;
  } else {
    trace_dropped_lines(path, listed.size());
  }

  if (settings_.Debug >= 3) print_debug_archive(record, *members);

  if (members->size() > kMaxMembers) {
    log_message(kToScreen, kError,
                "Archive '%s' holds more than %d files; only the first %d are kept",
                platform::shown_path(env_, path).c_str(), static_cast<int>(kMaxMembers),
                static_cast<int>(kMaxMembers));
    members->resize(kMaxMembers);
  }
  record.member_count = static_cast<int16_t>(members->size());
  if (members->empty()) {
    log_message(kToScreen, kError,
                "No valid files found in archive '%s'.  Archive is either corrupt, or internal "
                "files have invalid dates.",
                platform::shown_path(env_, path).c_str());
    ++summary_.no_valid_members;
    return true;
  }
  if (!database_.append_archive(&record, *members)) return false;
  count_appended(name, members->size());
  return true;
}

void SectionScanner::count_appended(const std::string& name, size_t members) {
  summary_.members += static_cast<long long>(members);
  auto it = reindexing_.find(name);
  if (it != reindexing_.end() && it->second > 0) {
    --it->second;
    ++summary_.reindexed;
  } else {
    ++summary_.added;
  }
}

void SectionScanner::trace_dropped_lines(const std::string& path, size_t members) {
  size_t dropped = lister_.dropped_member_lines();
  if (settings_.Debug == 0 || dropped == 0 || members == 0) return;
  print(
      "%zu lines of the listing of '%s' had a member's date but a name that is not "
      "accepted; they were dropped\n",
      dropped, platform::shown_path(env_, path).c_str());
}

void SectionScanner::set_held_archives(std::map<std::string, int> held,
                                       std::map<std::string, int> reindexing) {
  held_ = std::move(held);
  reindexing_ = std::move(reindexing);
}

bool SectionScanner::held_already(const std::string& name, const FileSectionDefinition& section,
                                  bool consume) {
  if (!held_) return database_.archive_in_section(name, section, consume);
  auto it = held_->find(name);
  if (it == held_->end() || it->second == 0) return false;
  if (consume) --it->second;
  return true;
}

bool SectionScanner::finish() {
  // The last archives gathered are written before the summary: a write that
  // fails ends the run as one at any other archive does.
  if (!database_.write_appends()) return false;
  report_summary();
  return all_lists_read_;
}

void SectionScanner::report_summary() const {
  const IndexingSummary& s = summary_;
  log_message(kToScreen, kProgress,
              "Archives listed: %d, added: %d, re-indexed: %d, removed: %d, members stored: %lld",
              s.listed, s.added, s.reindexed, s.removed, s.members);
  log_message(kToScreen, kProgress,
              "Archives not added: %d (file missing: %d, archiver failed: %d, no valid members: "
              "%d, name too long: %d)",
              s.file_missing + s.archiver_failed + s.no_valid_members + s.name_too_long,
              s.file_missing, s.archiver_failed, s.no_valid_members, s.name_too_long);
}

// Whether a builtin reader found members, after reporting an archive it
// could not read (false then: the archive is not added) or a damaged one.
bool SectionScanner::check_builtin_read(const std::string& path, const BuiltinRead& read) {
  switch (read.result.status) {
    case builtin::ReadStatus::kNotRead:
      log_message(kToScreen, kError, "File '%s' is not in a format Dupsift reads",
                  platform::shown_path(env_, path).c_str());
      return false;
    case builtin::ReadStatus::kUnreadable:
      log_message(kToScreen, kError, "Archive '%s' may be corrupted",
                  platform::shown_path(env_, path).c_str());
      return false;
    case builtin::ReadStatus::kDamaged:
      // Without members the archive is left out as any other without valid
      // files, and that message says enough.
      if (!read.result.members.empty()) {
        log_message(
            kToScreen, kError, "Archive '%s' is damaged; the %d files before the damage are kept",
            platform::shown_path(env_, path).c_str(), static_cast<int>(read.result.members.size()));
      }
      break;
    case builtin::ReadStatus::kComplete:
      break;
  }
  return true;
}

// One archive's turn: its messages, its progress line and its listing, in
// the order of the list. False only when the database could not be written.
bool SectionScanner::take_turn(const ListedArchive& archive, const FileSectionDefinition& section,
                               bool updating, StartedListing* started, BuiltinRead* read) {
  const std::string& name = archive.name;
  // A stop signal ends the scan between archives: the database then holds
  // every archive appended before it, and UPDATE adds the rest.
  if (env_.stop_signal() != 0) {
    if (started != nullptr) lister_.abandon_listing(started);
    return false;
  }
  // An entry that names a path or a directory names no archive of the
  // section; it is not counted as listed.
  if (!names_section_file(name)) {
    log_message(kToScreen, kError,
                "FILES.BBS entry '%s' names no file of the section's directory -- skipping.",
                name.c_str());
    return true;
  }
  ++summary_.listed;
  if (!name_fits(name)) {
    log_message(kToScreen, kError, "File name '%s' is longer than %d characters -- skipping.",
                name.c_str(), static_cast<int>(kNameFieldSize - 1));
    ++summary_.name_too_long;
    return true;
  }
  if (updating) {
    if (held_already(name, section, true)) {
      if (started != nullptr) lister_.abandon_listing(started);
      return true;
    }
    log_message(kLogOnly, kDetail, "Adding file '%s' to database",
                platform::shown_path(env_, archive_path(section, name)).c_str());
  }
  if (settings_.Quiet == 0 && progress_lines_shown()) {
    print("Adding file %s            \r", name.c_str());
    std::fflush(stdout);
  }
  // Without a work file no archive can be listed: the first archive that
  // needs one finds out, and the stage stops there instead of failing every
  // archive and ending as if it had succeeded. The builtin readers need none.
  const ArchiverDefinition& archiver = configuration_.archiver_definitions[archive.archiver];
  if (!archiver.builtin && !work_file_usable_) {
    if (!lister_.check_work_file()) {
      if (started != nullptr) lister_.abandon_listing(started);
      return false;
    }
    work_file_usable_ = true;
  }
  return add_archive(name, section, archiver, started, read);
}

// The archivers that may run at once: ListJobs, 0 meaning one per processor.
size_t SectionScanner::listing_jobs() {
  int jobs = settings_.ListJobs;
  if (jobs == 0) jobs = env_.processor_count();
  return jobs < 1 ? 1 : static_cast<size_t>(jobs);
}

// Starts the archiver of an archive ahead of its turn when its turn will
// list it; nothing is printed here.
bool SectionScanner::start_ahead(const ListedArchive& archive, const FileSectionDefinition& section,
                                 bool updating, size_t slot, StartedListing* started) {
  if (!will_be_read(archive, section, updating)) return false;
  std::string path = archive_path(section, archive.name);
  if (!env_.is_regular_file(path)) return false;
  return lister_.start_listing(path, configuration_.archiver_definitions[archive.archiver],
                               lister_.work_file_name(slot), started);
}

// Whether the archive's turn will read or list it.
bool SectionScanner::will_be_read(const ListedArchive& archive,
                                  const FileSectionDefinition& section, bool updating) {
  if (!name_fits(archive.name) || !names_section_file(archive.name)) return false;
  return !(updating && held_already(archive.name, section, false));
}

bool SectionScanner::is_builtin(const ListedArchive& archive) const {
  return configuration_.archiver_definitions[archive.archiver].builtin;
}

// Decides the reads of a section's archives from its first undecided one
// on, queuing into `paths` those builtin ones the turns will read, while
// `*room` lasts.
void SectionScanner::queue_reads(SectionTurns* turns, bool updating, size_t* room,
                                 std::vector<std::string>* paths) {
  const std::vector<ListedArchive>& archives = turns->archives;
  for (; turns->next_read < archives.size() && *room > 0; ++turns->next_read) {
    const ListedArchive& archive = archives[turns->next_read];
    if (!is_builtin(archive) || !will_be_read(archive, *turns->section, updating)) continue;
    paths->push_back(archive_path(*turns->section, archive.name));
    turns->reading[turns->next_read] = true;
    --*room;
  }
}

// Queues the builtin reads ahead of the current turn, as far as the pool
// has room, once a quarter of its room is free: the workers then always
// have reads to do. When every read of the section is queued, the reads of
// the next section's first archives follow, so that the workers do not
// wait for its turn. The pool is made for the first read and kept for the
// next sections.
void SectionScanner::read_ahead(SectionTurns* turns, bool updating, size_t jobs) {
  size_t capacity = jobs * kReadsAheadPerJob;
  size_t room = read_pool_ ? read_pool_->room() : capacity;
  if (room < capacity / 4) return;
  std::vector<std::string> paths;
  queue_reads(turns, updating, &room, &paths);
  if (room > 0 && turns->next_section != nullptr && turns->next_read == turns->archives.size()) {
    if (!upcoming_) upcoming_ = read_section_list(*turns->next_section);
    queue_reads(&*upcoming_, updating, &room, &paths);
  }
  if (!paths.empty()) {
    if (!read_pool_) read_pool_ = std::make_unique<BuiltinReadPool>(env_, jobs, capacity);
    read_pool_->submit(std::move(paths));
  }
  // After the last section's last read the workers may end, so that
  // dropping the pool need not wake them.
  if (read_pool_ && turns->last_section && turns->next_read == turns->archives.size()) {
    read_pool_->finish();
  }
}

// Several archivers at once: while one archive takes its turn, the archivers
// of the next ones already run, each into a work file of its own. Every
// message, progress line and append still happens in the list's order, so
// the database and the output are those of a sequential scan.
bool SectionScanner::take_turns_in_parallel(SectionTurns* turns, bool updating, size_t jobs) {
  const std::vector<ListedArchive>& archives = turns->archives;
  const FileSectionDefinition& section = *turns->section;
  std::vector<StartedListing> started(archives.size());
  std::vector<bool> running(archives.size(), false);
  size_t next = 0;
  for (size_t turn = 0; turn < archives.size(); ++turn) {
    for (; next < archives.size() && next < turn + jobs && env_.stop_signal() == 0; ++next) {
      if (is_builtin(archives[next])) continue;
      running[next] = start_ahead(archives[next], section, updating, next % jobs, &started[next]);
    }
    read_ahead(turns, updating, jobs);
    BuiltinRead* read = turns->reading[turn] ? &read_pool_->take() : nullptr;
    if (!take_turn(archives[turn], section, updating, running[turn] ? &started[turn] : nullptr,
                   read)) {
      for (size_t later = turn + 1; later < next; ++later) {
        if (running[later]) lister_.abandon_listing(&started[later]);
      }
      return false;
    }
  }
  return true;
}

bool read_listed_archives(platform::Env& env, const std::vector<ArchiverDefinition>& archivers,
                          const std::string& filesbbs_path, std::vector<ListedArchive>* listed) {
  listed->clear();
  auto list = env.open_file(filesbbs_path, platform::OpenMode::kRead);
  if (!list) return false;
  std::string line;
  while (list->read_line(&line, kLinePiece)) {
    if (!is_entry_line(line)) continue;
    ListedArchive archive;
    archive.name = entry_name(line);
    if (find_archiver(archivers, archive.name, &archive.archiver)) {
      listed->push_back(std::move(archive));
    }
  }
  return true;
}

SectionScanner::SectionTurns SectionScanner::read_section_list(
    const FileSectionDefinition& section) {
  SectionTurns turns;
  turns.section = &section;
  turns.list_read = read_listed_archives(env_, configuration_.archiver_definitions,
                                         section.filesbbs_path, &turns.archives);
  turns.reading.assign(turns.archives.size(), false);
  return turns;
}

bool SectionScanner::scan_section(size_t index, bool updating) {
  const std::vector<FileSectionDefinition>& sections = database_.sections();
  const FileSectionDefinition& section = sections[index];
  // A list read ahead for its first reads is the list of this turn.
  SectionTurns turns;
  if (upcoming_ && upcoming_->section == &section) {
    turns = std::move(*upcoming_);
  } else {
    turns = read_section_list(section);
  }
  upcoming_.reset();
  turns.last_section = index + 1 == sections.size();
  // An UPDATE learns which archives of a section it holds only at that
  // section's turn, so only a BUILD reads ahead into the next section.
  if (!updating && !turns.last_section) turns.next_section = &sections[index + 1];
  if (!turns.list_read) {
    log_message(kToScreen, kError, "Could not open FILES.BBS file '%s' -- skipping.",
                platform::shown_path(env_, section.filesbbs_path).c_str());
    all_lists_read_ = false;
    return true;
  }
  size_t jobs = listing_jobs();
  if (jobs > 1) {
    if (!take_turns_in_parallel(&turns, updating, jobs)) return false;
  } else {
    for (const ListedArchive& archive : turns.archives) {
      if (!take_turn(archive, section, updating, nullptr)) return false;
    }
  }
  if (settings_.Quiet == 0 && progress_lines_shown()) print("\n");
  return true;
}

bool build_database(const Settings& settings, const Configuration& configuration,
                    Database& database) {
  if (!database.write_directory_records()) return false;
  SectionScanner scanner(settings, configuration, database);
  for (size_t i = 0; i < database.sections().size(); ++i) {
    log_message(kToScreen, kProgress, "Adding file section '%s' to database",
                platform::shown_path(database.env(), database.sections()[i].directory).c_str());
    if (!scanner.scan_section(i, false) || database.env().stop_signal() != 0) return false;
  }
  return scanner.finish();
}

}  // namespace dupsift
