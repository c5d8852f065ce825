#include "indexing/build.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "filesbbs/archive_files.h"
#include "filesbbs/files_bbs.h"
#include "log/log.h"
#include "util/format.h"
#include "util/release.h"
#include "util/text.h"

namespace dupsift {
namespace {

// How many builtin reads per job may be queued ahead of the current turn:
// enough that the workers never wait for the scanner's appends.
constexpr size_t kReadsAheadPerJob = 256;

const char* crc_kind_text(CrcKind kind) {
  switch (kind) {
    case CrcKind::kCrc32:
      return "CRC-32";
    case CrcKind::kCrc16:
      return "CRC-16";
    case CrcKind::kNone:
      break;
  }
  return "none";
}

void print_debug_archive(const ArchiveRecord& record, const std::vector<ContentsRecord>& members) {
  print("Archive=%-12s | %7d | %s, do: %7d co: %7d\n", record.name, record.size,
        format_date_time(record.date_time()).c_str(), record.directory_position,
        record.contents_position);
  // Where the reader kept each member's CRC, it is shown after the member,
  // with its kind (CRC-16 in the low half).
  CrcKind kind = record.crc_kind();
  for (const ContentsRecord& member : members) {
    if (kind == CrcKind::kNone) {
      print("        %-12s | %7d | %s\n", member.name, member.size,
            format_date_time(member.date_time()).c_str());
    } else {
      print("        %-12s | %7d | %s | %s %0*X\n", member.name, member.size,
            format_date_time(member.date_time()).c_str(), crc_kind_text(kind),
            kind == CrcKind::kCrc16 ? 4 : 8, static_cast<unsigned>(member.crc));
    }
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

std::pair<int32_t, std::string> unreadable_key(int32_t directory_position,
                                               const std::string& name) {
  return {directory_position, name.substr(0, kPathFieldSize - 1)};
}

// The record's date and time fields from a file's date.
template <typename Record>
void set_date_time(const platform::DateTime& when, Record* record) {
  record->year = static_cast<int16_t>(when.year);
  record->month = static_cast<int16_t>(when.month);
  record->day = static_cast<int16_t>(when.day);
  record->hour = static_cast<int16_t>(when.hour);
  record->minute = static_cast<int16_t>(when.minute);
  record->second = static_cast<int16_t>(when.second);
}

UnreadableRecord unreadable_record(const std::string& name, const FileSectionDefinition& section,
                                   const platform::FileInfo& info, UnreadableCause cause) {
  UnreadableRecord record;
  copy_to_field(record.name, sizeof record.name, name);
  record.size = record_size_of(info.size);
  set_date_time(info.last_write, &record);
  record.directory_position = section.record_position;
  record.cause = cause;
  return record;
}

bool same_file_state(const UnreadableRecord& record, const platform::FileInfo& info) {
  return record.size == record_size_of(info.size) && record.date_time() == info.last_write;
}

}  // namespace

void read_listed_archive(platform::Env& env, const ArchiveReadJob& job, ArchiveRead* result) {
  // An archive whose members do not fit in memory is one that cannot be
  // read: the run goes on with the next.
  result->read = BuiltinRead{};
  try {
    // A file that opens as the list spells it is the one the entry names,
    // and no listing of its directory is needed; only one that does not is
    // looked for among the names that differ in case.
    result->file = ListedFile{
        ListedFileMatch::kExact, join_path(*job.directory, *job.spelling), *job.spelling, {}};
    result->read = read_builtin(env, result->file.path, platform::PathMatch::kAsWritten);
    if (!result->read.opened) {
      result->file = find_listed_file_in_listing(env, *job.directory, *job.spelling);
      result->read = read_builtin(env, result->file.path);
    }
    std::vector<ContentsRecord>& members = result->read.result.members;
    result->member_count = members.size();
    size_t count = std::min(members.size(), kMaxArchiveMembers);
    result->encoded.resize(count * kContentsRecordSize);
    for (size_t i = 0; i < count; ++i) {
      encode_contents_record(members[i], result->encoded.data() + i * kContentsRecordSize);
    }
    // Freed where they were made: memory one thread takes and another
    // gives back costs both.
    if (!job.keep_members) release(members);
  } catch (const std::bad_alloc&) {
    // Opened or not, as far as the read came; without members.
    result->read.result = builtin::ReadResult{};
    result->read.result.status = builtin::ReadStatus::kUnreadable;
    result->member_count = 0;
    release(result->encoded);
  }
}

SectionList read_section_list(platform::Env& env, const std::vector<ArchiverDefinition>& archivers,
                              const std::string& filesbbs_path) {
  SectionList list;
  list.read = read_entry_lines(env, filesbbs_path, [&](std::string_view line) {
    ListedArchive archive;
    archive.spelling = std::string(entry_spelling(line));
    archive.name = to_upper(archive.spelling);
    if (find_archiver(archivers, archive.name, &archive.archiver)) {
      list.archives.push_back(std::move(archive));
    }
  });
  return list;
}

SectionLists read_section_lists(platform::Env& env,
                                const std::vector<ArchiverDefinition>& archivers,
                                const std::vector<FileSectionDefinition>& sections) {
  SectionLists lists;
  lists.sections.reserve(sections.size());
  for (const FileSectionDefinition& section : sections) {
    lists.sections.push_back(read_section_list(env, archivers, section.filesbbs_path));
  }
  return lists;
}

SectionScanner::SectionScanner(const Settings& settings, const Configuration& configuration,
                               Database& database, SectionLists lists)
    : settings_(settings),
      configuration_(configuration),
      database_(database),
      env_(database.env()),
      lister_(database.env(), listing_options(settings)),
      lists_(std::move(lists)) {
  directories_.resize(database.sections().size());
  // Lists not given (or given for other sections than the database's) are
  // read at their sections' turns.
  if (lists_.sections.size() != database.sections().size()) {
    lists_.sections.assign(database.sections().size(), SectionList{});
    lists_loaded_.assign(database.sections().size(), false);
  }
  for (const UnreadableRecord& record : database.unreadable_archives()) {
    remembered_[unreadable_key(record.directory_position, record.name_text())].push_back(record);
  }
}

const SectionList& SectionScanner::section_list(size_t index) {
  if (!lists_loaded_.empty() && !lists_loaded_[index]) {
    lists_.sections[index] = read_section_list(env_, configuration_.archiver_definitions,
                                               database_.sections()[index].filesbbs_path);
    lists_loaded_[index] = true;
  }
  return lists_.sections[index];
}

void SectionScanner::remember_unreadable(const std::string& name,
                                         const FileSectionDefinition& section,
                                         const platform::FileInfo& info, UnreadableCause cause) {
  unreadable_.push_back(unreadable_record(name, section, info, cause));
}

// Lists one archive and appends it with its members. An archive that cannot
// be indexed is reported, remembered and left out; false only when the
// database could not be written. `started` is the archiver already running
// for it, if any; `read` the builtin read made ahead of its turn.
bool SectionScanner::add_archive(const Turn& turn, const SectionTurns& turns,
                                 const ArchiverDefinition& archiver, StartedListing* started,
                                 ArchiveRead* read) {
  const FileSectionDefinition& section = *turns.section;
  const std::string& name = turn.entry->name;
  // A builtin archive is found and read whole before its record is made.
  ArchiveRead read_now;
  if (archiver.builtin && read == nullptr) {
    read_listed_archive(env_, read_job(turns, turn), &read_now);
    read = &read_now;
  }
  const ListedFile& file = read != nullptr ? read->file : turn.file;
  const std::string& path = file.path;
  report_case_match(turn, section, file);

  platform::FileInfo info;
  if (read != nullptr) {
    if (!read->read.opened) {
      report_archive_query_failure(env_, path, read->read.error, false);
      ++summary_.file_missing;
      return true;
    }
    info = read->read.info;
  } else if (!query_archive_file(env_, path, &info)) {
    if (started != nullptr) lister_.abandon_listing(started);
    ++summary_.file_missing;
    return true;
  }

  ArchiveRecord record;
  copy_to_field(record.name, sizeof record.name, name);
  record.size = record_size_of(info.size);
  set_date_time(info.last_write, &record);
  record.directory_position = section.record_position;

  // A builtin read's members are used where the read holds them, encoded
  // already: a worker frees them when it reuses the read's place.
  std::vector<ContentsRecord> listed;
  const std::vector<ContentsRecord>* members = &listed;
  size_t found = 0;
  if (read != nullptr) {
    if (!check_builtin_read(path, *read)) {
      bool not_in_format = read->read.result.status == builtin::ReadStatus::kNotRead;
      ++(not_in_format ? summary_.not_in_format : summary_.corrupted);
      remember_unreadable(
          name, section, info,
          not_in_format ? UnreadableCause::kNotInFormat : UnreadableCause::kCorrupted);
      return true;
    }
    members = &read->read.result.members;
    found = read->member_count;
    record.set_damaged(read->read.result.status == builtin::ReadStatus::kDamaged);
    record.set_crc_kind(read->read.result.crc_kind);
  } else if (!lister_.list_archive(path, archiver, &listed, started)) {
    ++summary_.archiver_failed;
    // A stop signal ends the scan here; what it cut short is no fault of
    // the archive's.
    if (env_.stop_signal() == 0) {
      remember_unreadable(name, section, info, UnreadableCause::kArchiverFailed);
    }
    return true;
  } else {
    trace_dropped_lines(path, listed.size());
    found = listed.size();
  }

  if (settings_.Debug >= 3) print_debug_archive(record, *members);

  size_t kept = found;
  if (kept > kMaxArchiveMembers) {
    log_message(kToScreen, kError,
                "Archive '%s' holds more than %d files; only the first %d are kept",
                platform::shown_path(env_, path).c_str(), static_cast<int>(kMaxArchiveMembers),
                static_cast<int>(kMaxArchiveMembers));
    kept = kMaxArchiveMembers;
  }
  record.member_count = static_cast<int16_t>(kept);
  if (kept == 0) {
    log_message(kToScreen, kError,
                "No valid files found in archive '%s'.  Archive is either corrupt, or internal "
                "files have invalid dates.",
                platform::shown_path(env_, path).c_str());
    ++summary_.no_valid_members;
    remember_unreadable(name, section, info, UnreadableCause::kNoValidMembers);
    return true;
  }
  bool appended = read != nullptr
                      ? database_.append_encoded_archive(&record, read->encoded.data(), kept)
                      : database_.append_archive(&record, *members);
  if (!appended) return false;
  count_appended(name, kept);
  return true;
}

// The warning for an entry that only several names differing in case
// match, once per archive.
void SectionScanner::report_case_match(const Turn& turn, const FileSectionDefinition& section,
                                       const ListedFile& file) {
  if (file.match != ListedFileMatch::kSeveral) return;
  log_message(
      kToScreen, kError, "'%s' matches several files that differ only in case; indexed '%s'",
      shown_listed_path(env_, section.directory, turn.entry->spelling).c_str(), file.name.c_str());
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

bool SectionScanner::held_already(const std::string& name, const FileSectionDefinition& section) {
  if (!held_) return database_.archive_in_section(name, section, true);
  auto it = held_->find(name);
  if (it == held_->end() || it->second == 0) return false;
  --it->second;
  return true;
}

bool SectionScanner::finish() {
  // The last archives gathered are written before the summary: a write that
  // fails ends the run as one at any other archive does.
  if (!database_.write_appends()) return false;
  if (!database_.write_unreadable_archives(std::move(unreadable_))) return false;
  unreadable_.clear();
  report_summary();
  return all_lists_read_;
}

void SectionScanner::report_summary() const {
  const IndexingSummary& s = summary_;
  log_message(kToScreen, kProgress,
              "Archives listed: %d, added: %d, re-indexed: %d, removed: %d, members stored: %lld",
              s.listed, s.added, s.reindexed, s.removed, s.members);
  log_message(kToScreen, kProgress,
              "Archives not added: %d (file missing: %d, not in a format Dupsift reads: %d, may "
              "be corrupted: %d, archiver failed: %d, no valid members: %d, name too long: %d)",
              s.file_missing + s.not_in_format + s.corrupted + s.archiver_failed +
                  s.no_valid_members + s.name_too_long,
              s.file_missing, s.not_in_format, s.corrupted, s.archiver_failed, s.no_valid_members,
              s.name_too_long);
  if (s.unchanged_unreadable > 0) {
    log_message(kToScreen, kProgress,
                "Unreadable archives unchanged since the last run: %d (not listed again; /Debug "
                "names them)",
                s.unchanged_unreadable);
  }
}

// Whether a builtin reader found members, after reporting an archive it
// could not read (false then: the archive is not added) or a damaged one.
bool SectionScanner::check_builtin_read(const std::string& path, const ArchiveRead& archive) {
  const BuiltinRead& read = archive.read;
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
      if (archive.member_count != 0) {
        log_message(
            kToScreen, kError, "Archive '%s' is damaged; the %d files before the damage are kept",
            platform::shown_path(env_, path).c_str(), static_cast<int>(archive.member_count));
      }
      break;
    case builtin::ReadStatus::kComplete:
      break;
  }
  return true;
}

// The record the last run kept for an entry it could not index, when the
// file has the size and date it had then. Each entry takes the oldest
// record of its name, so that a name listed twice is judged twice.
std::optional<UnreadableRecord> SectionScanner::unchanged_unreadable(const ListedArchive& entry,
                                                                     const SectionTurns& turns) {
  auto it = remembered_.find(unreadable_key(turns.section->record_position, entry.name));
  if (it == remembered_.end() || it->second.empty()) return std::nullopt;
  UnreadableRecord record = it->second.front();
  it->second.pop_front();
  platform::FileInfo info;
  int error = 0;
  if (!stat_listed_file(env_, *turns.directory, entry.spelling, &info, &error) ||
      !same_file_state(record, info)) {
    return std::nullopt;
  }
  return record;
}

SectionScanner::Turn SectionScanner::plan_turn(const ListedArchive& entry,
                                               const SectionTurns& turns, bool updating) {
  Turn turn;
  turn.entry = &entry;
  if (!names_section_file(entry.name)) {
    turn.kind = TurnKind::kNoSectionFile;
    return turn;
  }
  const FileSectionDefinition& section = *turns.section;
  if (updating && name_fits(entry.name) && held_already(entry.name, section)) {
    turn.kind = TurnKind::kHeld;
    return turn;
  }
  if (updating) {
    turn.unreadable = unchanged_unreadable(entry, turns);
    if (turn.unreadable) {
      turn.kind = TurnKind::kUnchangedUnreadable;
      return turn;
    }
  }
  if (!name_fits(entry.name)) {
    turn.kind = TurnKind::kNameTooLong;
    platform::FileInfo info;
    int error = 0;
    if (stat_listed_file(env_, *turns.directory, entry.spelling, &info, &error)) {
      turn.unreadable = unreadable_record(entry.name, section, info, UnreadableCause::kNameTooLong);
    }
    return turn;
  }
  turn.kind = TurnKind::kIndex;
  // A builtin read finds its file itself, on the thread that reads it.
  if (!configuration_.archiver_definitions[entry.archiver].builtin) {
    turn.file = find_listed_file_in_listing(env_, *turns.directory, entry.spelling);
  }
  return turn;
}

// Decides every turn of the section at `index` before any of its reads runs.
SectionScanner::SectionTurns SectionScanner::plan_section(size_t index, bool updating) {
  const std::vector<FileSectionDefinition>& sections = database_.sections();
  SectionTurns turns;
  turns.index = index;
  turns.section = &sections[index];
  turns.last_section = index + 1 == sections.size();
  const SectionList& list = section_list(index);
  turns.list_read = list.read;
  if (!list.read) return turns;
  std::string& directory = directories_[index];
  directory = env_.resolve(turns.section->directory);
  turns.directory = &directory;
  turns.turns.reserve(list.archives.size());
  for (const ListedArchive& entry : list.archives) {
    turns.turns.push_back(plan_turn(entry, turns, updating));
  }
  return turns;
}

// One archive's turn: its messages, its progress line and its listing, in
// the order of the list. False only when the database could not be written.
bool SectionScanner::take_turn(const Turn& turn, const SectionTurns& turns, bool updating,
                               StartedListing* started, ArchiveRead* read) {
  const std::string& name = turn.entry->name;
  const FileSectionDefinition& section = *turns.section;
  // A stop signal ends the scan between archives: the database then holds
  // every archive appended before it, and UPDATE adds the rest.
  if (env_.stop_signal() != 0) {
    if (started != nullptr) lister_.abandon_listing(started);
    return false;
  }
  switch (turn.kind) {
    case TurnKind::kNoSectionFile:
      // An entry that names a path or a directory names no archive of the
      // section; it is not counted as listed.
      log_message(kToScreen, kError,
                  "FILES.BBS entry '%s' names no file of the section's directory -- skipping.",
                  name.c_str());
      return true;
    case TurnKind::kNameTooLong:
      ++summary_.listed;
      log_message(kToScreen, kError, "File name '%s' is longer than %d characters -- skipping.",
                  name.c_str(), static_cast<int>(kNameFieldSize - 1));
      ++summary_.name_too_long;
      if (turn.unreadable) unreadable_.push_back(*turn.unreadable);
      return true;
    case TurnKind::kHeld:
      ++summary_.listed;
      if (started != nullptr) lister_.abandon_listing(started);
      return true;
    case TurnKind::kUnchangedUnreadable:
      ++summary_.listed;
      ++summary_.unchanged_unreadable;
      unreadable_.push_back(*turn.unreadable);
      if (settings_.Debug != 0) {
        print("Not listed again, unreadable and unchanged since the last run: '%s'\n",
              platform::shown_path(env_, archive_path(section, name)).c_str());
      }
      return true;
    case TurnKind::kIndex:
      break;
  }
  ++summary_.listed;
  if (updating) {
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
  const ArchiverDefinition& archiver = configuration_.archiver_definitions[turn.entry->archiver];
  if (!archiver.builtin && !work_file_usable_) {
    if (!lister_.check_work_file()) {
      if (started != nullptr) lister_.abandon_listing(started);
      return false;
    }
    work_file_usable_ = true;
  }
  return add_archive(turn, turns, archiver, started, read);
}

// The archivers that may run at once: ListJobs, 0 meaning one per processor.
size_t SectionScanner::listing_jobs() {
  int jobs = settings_.ListJobs;
  if (jobs == 0) jobs = env_.processor_count();
  return jobs < 1 ? 1 : static_cast<size_t>(jobs);
}

// Starts the archiver of an archive ahead of its turn when its turn will
// list it; nothing is printed here.
bool SectionScanner::start_ahead(const Turn& turn, size_t slot, StartedListing* started) {
  if (turn.kind != TurnKind::kIndex) return false;
  if (!env_.is_regular_file(turn.file.path)) return false;
  return lister_.start_listing(turn.file.path,
                               configuration_.archiver_definitions[turn.entry->archiver],
                               lister_.work_file_name(slot), started);
}

ArchiveReadJob SectionScanner::read_job(const SectionTurns& turns, const Turn& turn) const {
  return ArchiveReadJob{turns.directory, &turn.entry->spelling, settings_.Debug >= 3};
}

bool SectionScanner::is_builtin(const Turn& turn) const {
  return configuration_.archiver_definitions[turn.entry->archiver].builtin;
}

// Queues into `jobs` the builtin reads of a section's turns from its first
// undecided one on, while `*room` lasts.
void SectionScanner::queue_reads(SectionTurns* turns, size_t* room,
                                 std::vector<ArchiveReadJob>* jobs) {
  for (; turns->next_read < turns->turns.size() && *room > 0; ++turns->next_read) {
    Turn& turn = turns->turns[turns->next_read];
    if (turn.kind != TurnKind::kIndex || !is_builtin(turn)) continue;
    jobs->push_back(read_job(*turns, turn));
    turn.reading = true;
    --*room;
  }
}

// Starts the workers of the builtin reads: as many as the jobs when the
// system starts them, else those it started (none: the scanning thread
// reads each archive at its turn). When threads ran short and an external
// archiver may have to run, one fewer is kept, so that the process the
// archiver needs can still be started. Each worker opens and closes its
// archives in a file table of its own: on a shared one every open and
// close of every thread waits for the same lock.
void SectionScanner::start_reads(size_t jobs, size_t capacity) {
  auto make = [&](size_t threads) {
    return std::make_unique<ArchiveReads>(
        [this](ArchiveReadJob& job, ArchiveRead& read) { read_listed_archive(env_, job, &read); },
        threads, capacity,
        [this](std::function<void()> body) {
          return env_.start_thread([this, body = std::move(body)] {
            env_.own_file_table();
            body();
          });
        });
  };
  reads_ = make(jobs);
  size_t started = reads_->threads();
  if (started < jobs && started > 0 && runs_programs()) {
    reads_.reset();
    reads_ = make(started - 1);
  }
}

bool SectionScanner::runs_programs() const {
  for (const ArchiverDefinition& archiver : configuration_.archiver_definitions) {
    if (!archiver.builtin) return true;
  }
  return false;
}

// Queues the builtin reads ahead of the current turn, as far as the work
// has room, once a quarter of its room is free: the workers then always
// have reads to do. When every read of the section is queued, the reads of
// the next section's first archives follow, so that the workers do not
// wait for its turn. The workers are started for the first read and kept
// for the next sections.
void SectionScanner::read_ahead(SectionTurns* turns, size_t jobs) {
  size_t capacity = jobs * kReadsAheadPerJob;
  size_t room = reads_ ? reads_->room() : capacity;
  if (room < capacity / 4) return;
  std::vector<ArchiveReadJob> queued;
  queue_reads(turns, &room, &queued);
  if (room > 0 && turns->read_into_next && turns->next_read == turns->turns.size()) {
    if (!upcoming_) upcoming_ = plan_section(turns->index + 1, false);
    queue_reads(&*upcoming_, &room, &queued);
  }
  if (!queued.empty()) {
    if (!reads_) start_reads(jobs, capacity);
    reads_->submit(queued.begin(), queued.end());
  }
  // After the last section's last read the workers may end, so that
  // dropping the work need not wake them.
  if (reads_ && turns->last_section && turns->next_read == turns->turns.size()) {
    reads_->finish();
  }
}

// Several archivers at once: while one archive takes its turn, the archivers
// of the next ones already run, each into a work file of its own. Every
// message, progress line and append still happens in the list's order, so
// the database and the output are those of a sequential scan. An archiver
// that the system cannot start for lack of resources lowers how many run
// at once to those running then, and is started again at its turn once one
// of them has ended; only when none runs is its failure reported.
bool SectionScanner::take_turns_in_parallel(SectionTurns* turns, bool updating, size_t jobs) {
  std::vector<Turn>& list = turns->turns;
  std::vector<StartedListing> started(list.size());
  std::vector<bool> running(list.size(), false);
  std::vector<bool> short_of_resources(list.size(), false);
  size_t next = 0;
  for (size_t turn = 0; turn < list.size(); ++turn) {
    size_t at_once = std::min(archivers_at_once_, jobs);
    for (; next < list.size() && next < turn + at_once && env_.stop_signal() == 0; ++next) {
      if (is_builtin(list[next])) continue;
      running[next] = start_ahead(list[next], next % jobs, &started[next]);
      if (!running[next] && platform::is_resource_shortage(started[next].child.start_error)) {
        short_of_resources[next] = true;
        archivers_at_once_ =
            std::max<size_t>(1, static_cast<size_t>(std::count(
                                    running.begin() + static_cast<std::ptrdiff_t>(turn),
                                    running.begin() + static_cast<std::ptrdiff_t>(next), true)));
        ++next;
        break;
      }
    }
    if (short_of_resources[turn]) {
      running[turn] = start_when_one_ends(list, turn, next, jobs, &started, running);
    }
    read_ahead(turns, jobs);
    ArchiveRead* read = list[turn].reading ? &reads_->take() : nullptr;
    if (!take_turn(list[turn], *turns, updating, running[turn] ? &started[turn] : nullptr, read)) {
      for (size_t later = turn + 1; later < next; ++later) {
        if (running[later]) lister_.abandon_listing(&started[later]);
      }
      return false;
    }
  }
  return true;
}

// Starts the archiver of the archive at `turn` again after the system had
// no room for its process: each time it cannot, the first archiver started
// ahead that still runs is waited for. False when none runs any more and it
// still cannot start; its turn then runs it once more and reports it.
bool SectionScanner::start_when_one_ends(std::vector<Turn>& list, size_t turn, size_t next,
                                         size_t jobs, std::vector<StartedListing>* started,
                                         const std::vector<bool>& running) {
  size_t later = turn + 1;
  while (env_.stop_signal() == 0) {
    (*started)[turn] = StartedListing{};
    if (start_ahead(list[turn], turn % jobs, &(*started)[turn])) return true;
    if (!platform::is_resource_shortage((*started)[turn].child.start_error)) return false;
    while (later < next && (!running[later] || (*started)[later].ended)) ++later;
    if (later == next) return false;
    lister_.wait_listing(&(*started)[later]);
  }
  return false;
}

bool SectionScanner::scan_section(size_t index, bool updating) {
  const FileSectionDefinition& section = database_.sections()[index];
  // A section planned ahead for its first reads keeps that plan.
  SectionTurns turns;
  if (upcoming_ && upcoming_->index == index) {
    turns = std::move(*upcoming_);
  } else {
    turns = plan_section(index, updating);
  }
  upcoming_.reset();
  // An UPDATE learns which archives of a section it holds only at that
  // section's turn, so only a BUILD reads ahead into the next section.
  turns.read_into_next = !updating && !turns.last_section;
  if (!turns.list_read) {
    log_message(kToScreen, kError, "Could not open FILES.BBS file '%s' -- skipping.",
                platform::shown_path(env_, section.filesbbs_path).c_str());
    all_lists_read_ = false;
    // What the last run could not index there stays remembered, in its
    // order.
    for (const UnreadableRecord& record : database_.unreadable_archives()) {
      if (record.directory_position == section.record_position) unreadable_.push_back(record);
    }
    return true;
  }
  size_t jobs = listing_jobs();
  if (jobs > 1) {
    if (!take_turns_in_parallel(&turns, updating, jobs)) return false;
  } else {
    for (const Turn& turn : turns.turns) {
      if (!take_turn(turn, turns, updating, nullptr)) return false;
    }
  }
  if (settings_.Quiet == 0 && progress_lines_shown()) print("\n");
  return true;
}

bool build_database(const Settings& settings, const Configuration& configuration,
                    Database& database, SectionLists* lists) {
  if (!database.write_directory_records()) return false;
  SectionScanner scanner(settings, configuration, database,
                         lists != nullptr ? std::move(*lists) : SectionLists{});
  for (size_t i = 0; i < database.sections().size(); ++i) {
    log_message(kToScreen, kProgress, "Adding file section '%s' to database",
                platform::shown_path(database.env(), database.sections()[i].directory).c_str());
    if (!scanner.scan_section(i, false) || database.env().stop_signal() != 0) return false;
  }
  return scanner.finish();
}

}  // namespace dupsift
