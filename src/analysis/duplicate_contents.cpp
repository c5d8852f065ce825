// The DUPCONTENTS report: every archive not yet grouped is taken as the
// source in list order, and its matches (analysis/match_search.h) make its
// group.
//
// The searches do not depend on one another, so they run ahead of the
// report on worker threads (ListJobs of them, 0 meaning one per processor)
// in blocks of sources, each thread with its own candidate counts, and the
// blocks' matches are taken back in list order (util/ordered_work.h). What
// does depend on the order stays on the report's thread: an archive grouped
// as a source's perfect copy is no source itself, so each group is made at
// its source's turn, and the report is byte for byte the one a single
// thread writes. The archives that an earlier source is bound to group are
// found beforehand by their sorted member lists, and their searches are
// left out; should one not be grouped after all, its turn searches it.
#include "analysis/duplicate_contents.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/contents_report.h"
#include "analysis/crc_proof.h"
#include "analysis/mark_policy.h"
#include "analysis/match_groups.h"
#include "analysis/match_search.h"
#include "analysis/report_form.h"
#include "db/database.h"
#include "log/log.h"
#include "util/format.h"
#include "util/ordered_work.h"
#include "util/release.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The label of a match from its percentages; a perfect match is grouped and
// its size counted as redundant.
MatchLabel classify_match(size_t source_members, const Match& percentages, ArchiveListEntry& match,
                          size_t match_members, int64_t* redundant) {
  if (percentages.name_percent == 100.0 && percentages.date_percent == 100.0 &&
      percentages.size_percent == 100.0) {
    if (source_members < match_members) return MatchLabel::kIncluded;
    if (source_members > match_members) {
      // Only a source that holds a name twice finds all of itself in a
      // smaller archive.
      return MatchLabel::kNone;
    }
    match.record.flags |= kArchiveGrouped;
    *redundant += match.record.size;
    return MatchLabel::kPerfect;
  }
  return MatchLabel::kPercentages;
}

MatchGroup make_group(std::vector<ArchiveListEntry>& list, const ContentsIndex& analysis,
                      size_t source, const std::vector<Match>& matches, int64_t* redundant) {
  MatchGroup group;
  group.lines.push_back({source});
  group.lines[0].members = analysis.counted_members(source);
  for (const Match& match : matches) {
    ArchiveListEntry& entry = list[match.archive];
    GroupLine line{match.archive};
    line.members = analysis.counted_members(match.archive);
    line.label = classify_match(group.lines[0].members, match, entry, line.members, redundant);
    line.name_percent = match.name_percent;
    line.date_percent = match.date_percent;
    line.size_percent = match.size_percent;
    group.lines.push_back(line);
  }
  return group;
}

void report_out_of_memory() {
  log_message(kToScreen, kError, "Memory allocation error on archive match array");
  log_os_error(ENOMEM);
}

// Numbers the file each record names (the section's directory and the
// name, in lower case): two records of one file have one number. A name
// without a backslash is told apart by its directory's number and the name
// itself, without making the path; should any name hold one, the paths are
// made and compared whole.
std::vector<uint32_t> file_ids(Database& database, const std::vector<ArchiveListEntry>& list) {
  bool plain = true;
  for (const ArchiveListEntry& entry : list) {
    plain = plain && std::memchr(entry.record.name, '\\', kNameFieldSize) == nullptr;
  }
  std::vector<uint32_t> ids;
  ids.reserve(list.size());
  uint32_t next = 0;
  // A record of no known section names a file of its own.
  constexpr uint32_t kNoDirectory = UINT32_MAX;
  // The number of each directory (in lower case), by the position of its
  // record: the directories are few.
  std::unordered_map<std::string, uint32_t> directories;
  std::unordered_map<int32_t, uint32_t> by_position;
  auto directory_of = [&](const ArchiveListEntry& entry) {
    auto [at, added] = by_position.try_emplace(entry.record.directory_position, kNoDirectory);
    if (added) {
      const DirectoryRecord* directory = database.find_directory_record(entry.record);
      if (directory != nullptr) {
        at->second = directories
                         .try_emplace(to_lower(directory->directory_text()),
                                      static_cast<uint32_t>(directories.size()))
                         .first->second;
      }
    }
    return at->second;
  };
  if (plain) {
    struct Key {
      uint64_t words[3] = {};
      uint64_t directory = 0;
      bool operator==(const Key&) const = default;
    };
    auto hash_of = [](const Key& key) {
      uint64_t hash = key.directory;
      for (uint64_t word : key.words) hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
      return hash ^ (hash >> 29);
    };
    // An open-addressing table of the first record of each file (its
    // index plus one), over the records' keys.
    std::vector<Key> keys(list.size());
    std::vector<uint32_t> first(std::bit_ceil(2 * list.size() + 1), 0);
    const size_t mask = first.size() - 1;
    for (size_t i = 0; i < list.size(); ++i) {
      const ArchiveListEntry& entry = list[i];
      uint32_t directory = directory_of(entry);
      if (directory == kNoDirectory) {
        ids.push_back(next++);
        continue;
      }
      char name[sizeof Key::words] = {};
      const char* field = entry.record.name;
      for (size_t k = 0; k < kNameFieldSize && field[k] != '\0'; ++k) {
        name[k] =
            field[k] >= 'A' && field[k] <= 'Z' ? static_cast<char>(field[k] - 'A' + 'a') : field[k];
      }
      Key& key = keys[i];
      std::memcpy(key.words, name, sizeof name);
      key.directory = directory;
      size_t at = static_cast<size_t>(hash_of(key)) & mask;
      while (first[at] != 0 && !(keys[first[at] - 1] == key)) at = (at + 1) & mask;
      if (first[at] == 0) {
        first[at] = static_cast<uint32_t>(i + 1);
        ids.push_back(next++);
      } else {
        ids.push_back(ids[first[at] - 1]);
      }
    }
    return ids;
  }
  std::unordered_map<std::string, uint32_t> numbers;
  numbers.reserve(list.size());
  for (const ArchiveListEntry& entry : list) {
    const DirectoryRecord* directory = database.find_directory_record(entry.record);
    if (directory == nullptr) {
      ids.push_back(next++);
      continue;
    }
    std::string key = to_lower(join_path(directory->directory_text(), entry.record.name_text()));
    auto [at, added] = numbers.try_emplace(std::move(key), next);
    if (added) ++next;
    ids.push_back(at->second);
  }
  return ids;
}

// By archive, the place of its section among the database's configured
// sections (directories compared as the database holds them); an archive of
// a section no longer configured comes after them all.
std::vector<uint32_t> section_ranks(Database& database, const std::vector<ArchiveListEntry>& list) {
  const std::vector<FileSectionDefinition>& sections = database.sections();
  std::unordered_map<std::string, uint32_t> by_directory;
  for (size_t i = 0; i < sections.size(); ++i) {
    ArchiveRecord in_section;
    in_section.directory_position = sections[i].record_position;
    const DirectoryRecord* directory = database.find_directory_record(in_section);
    if (directory != nullptr) {
      by_directory.try_emplace(directory->directory_text(), static_cast<uint32_t>(i));
    }
  }
  const uint32_t unconfigured = static_cast<uint32_t>(sections.size());
  std::unordered_map<int32_t, uint32_t> by_position;
  std::vector<uint32_t> ranks;
  ranks.reserve(list.size());
  for (const ArchiveListEntry& entry : list) {
    auto [at, added] = by_position.try_emplace(entry.record.directory_position, unconfigured);
    if (added) {
      const DirectoryRecord* directory = database.find_directory_record(entry.record);
      if (directory != nullptr) {
        auto found = by_directory.find(directory->directory_text());
        if (found != by_directory.end()) at->second = found->second;
      }
    }
    ranks.push_back(at->second);
  }
  return ranks;
}

// The comparisons of members of equal names behind the groups' match lines
// that no CRC proved: their CRCs were missing or of different kinds. The
// comparison of two archives counts once, however many groups show it.
int unproven_comparisons(const ContentsIndex& index, const std::vector<MatchGroup>& groups) {
  std::unordered_set<uint64_t> compared;
  size_t unproven = 0;
  for (const MatchGroup& group : groups) {
    const size_t source = group.lines[0].archive;
    for (size_t k = 1; k < group.lines.size(); ++k) {
      const size_t match = group.lines[k].archive;
      uint64_t pair = (uint64_t{std::min(source, match)} << 32) | std::max(source, match);
      if (compared.insert(pair).second) unproven += prove_by_crc(index, source, match).unproven;
    }
  }
  return static_cast<int>(std::min<size_t>(unproven, INT32_MAX));
}

// A block of sources searched on a worker thread: the matches of each, one
// after another.
struct SourceBlock {
  size_t begin = 0;
  size_t end = 0;
};
struct BlockMatches {
  enum Outcome : uint8_t { kSearched, kLeftOut, kOutOfMemory };
  // False when memory ran out before the block's matches were all kept:
  // its sources are then searched at their turns.
  bool complete = false;
  std::vector<Outcome> outcomes;  // by source of the block
  std::vector<uint32_t> ends;     // where each source's matches end
  std::vector<Match> matches;
};

// The threads that search: ListJobs, 0 meaning one per processor.
size_t search_threads(const Settings& settings, Database& database) {
  int jobs = settings.ListJobs;
  if (jobs <= 0) jobs = database.env().processor_count();
  return jobs < 1 ? 1 : static_cast<size_t>(jobs);
}

// Small enough that the blocks of a small list still spread over the
// threads, large enough that taking one costs nothing beside its searches.
size_t block_size(size_t archives, size_t threads) {
  constexpr size_t kMostSources = 256;
  return std::clamp<size_t>(archives / (threads * 16), 1, kMostSources);
}

// The searches of the blocks, on the worker threads, and each block's
// matches at its sources' turns.
class SearchAhead {
 public:
  SearchAhead(const ContentsIndex& index, size_t threads, platform::Env& env)
      : index_(index),
        block_(block_size(index.list().size(), threads)),
        work_([this](SourceBlock& block, BlockMatches& result,
                     size_t thread) { search_block(block, result, thread); },
              threads > 1 ? threads : 0, 4 * threads,
              [&env](std::function<void()> body) { return env.start_thread(std::move(body)); }) {
    // A search for each worker and one for the caller, which also searches
    // the sources left out that were not grouped after all.
    for (size_t thread = 0; thread <= work_.threads(); ++thread) searches_.emplace_back(index_);
    found_.resize(searches_.size());
  }

  // The matches of `source`, the sources being asked for in list order;
  // false when memory ran out. A source left out is searched here.
  [[nodiscard]] bool matches_of(size_t source, std::vector<Match>* matches) {
    while (source >= taken_end_) take_block();
    size_t k = source - taken_begin_;
    if (!current_->complete) return searches_.back().find_matches(source, matches);
    switch (current_->outcomes[k]) {
      case BlockMatches::kOutOfMemory:
        matches->clear();
        return false;
      case BlockMatches::kLeftOut:
        return searches_.back().find_matches(source, matches);
      case BlockMatches::kSearched:
        break;
    }
    auto begin = current_->matches.begin() + (k == 0 ? 0 : current_->ends[k - 1]);
    matches->assign(begin, current_->matches.begin() + current_->ends[k]);
    return true;
  }

 private:
  void take_block() {
    size_t archives = index_.list().size();
    // Keep the workers busy: the blocks after this one are queued first.
    while (work_.room() > 0 && queued_end_ < archives) {
      size_t end = std::min(archives, queued_end_ + block_);
      work_.submit(SourceBlock{queued_end_, end});
      queued_end_ = end;
    }
    if (queued_end_ == archives) work_.finish();
    current_ = &work_.take();
    taken_begin_ = taken_end_;
    taken_end_ = std::min(archives, taken_end_ + block_);
  }

  // Runs on a worker, with the worker's own search, or here.
  void search_block(const SourceBlock& block, BlockMatches& result, size_t thread) {
    MatchSearch& search = searches_[thread];
    std::vector<Match>& found = found_[thread];
    result.complete = false;
    result.outcomes.clear();
    result.ends.clear();
    result.matches.clear();
    try {
      for (size_t source = block.begin; source < block.end; ++source) {
        if (source + 1 < block.end) search.prefetch(source + 1);
        BlockMatches::Outcome outcome = BlockMatches::kLeftOut;
        if (!index_.grouped_early(source)) {
          outcome = search.find_matches(source, &found) ? BlockMatches::kSearched
                                                        : BlockMatches::kOutOfMemory;
          result.matches.insert(result.matches.end(), found.begin(), found.end());
        }
        result.outcomes.push_back(outcome);
        result.ends.push_back(static_cast<uint32_t>(result.matches.size()));
      }
      result.complete = true;
    } catch (const std::bad_alloc&) {
      // What the block holds is given back; its turns search again.
      release(result.outcomes);
      release(result.ends);
      release(result.matches);
    }
  }

  const ContentsIndex& index_;
  const size_t block_;
  std::deque<MatchSearch> searches_;  // by thread number
  std::vector<std::vector<Match>> found_;
  OrderedWork<SourceBlock, BlockMatches> work_;
  BlockMatches* current_ = nullptr;
  size_t queued_end_ = 0;
  size_t taken_begin_ = 0;
  size_t taken_end_ = 0;
};

}  // namespace

bool analyze_duplicate_contents(const Settings& settings, Database& database, std::FILE* report,
                                const IgnoreList& ignored) {
  // Marks need every group before the first is written, and so does the
  // header's count of the comparisons that no CRC proved.
  const bool by_crc = settings.CrcMatch != 0;
  const bool marking = settings.MarkPerfect != 0 || settings.MarkIncluded != 0;
  const bool all_groups_first = marking || by_crc;
  std::unique_ptr<ReportForm> form = make_report_form(settings, database, report);
  ReportWriter& writer = form->writer();
  if (!by_crc) form->header(ReportType::kDuplicateContents);
  int group_count = 0;
  int64_t redundant = 0;

  std::vector<ArchiveListEntry>& list = database.changeable_archive_list();
  for (ArchiveListEntry& entry : list) entry.record.flags &= static_cast<uint8_t>(~kArchiveGrouped);
  ContentsIndex index(settings, list, file_ids(database, list));
  std::vector<MatchGroup> groups;
  const std::vector<bool> no_marks;
  // Without the index no source can be compared; the walk still shows every
  // archive and the report is complete without groups.
  const size_t threads = search_threads(settings, database);
  bool indexed = index.build(database, ignored, threads);
  if (!indexed) report_out_of_memory();
  std::optional<SearchAhead> searches;
  if (indexed) searches.emplace(index, threads, database.env());
  std::vector<Match> matches;
  bool stopped = false;
  for (size_t i = 0; i < list.size(); ++i) {
    // A stop signal ends the report after a whole group, without its end.
    if ((stopped = database.env().stop_signal() != 0)) break;
    writer.show_progress(i, list.size(), list[i].record);
    if (!indexed) continue;
    if ((list[i].record.flags & kArchiveGrouped) != 0) continue;
    if (!searches->matches_of(i, &matches)) {
      // The message follows the lines written before it.
      writer.out().flush();
      report_out_of_memory();
      continue;
    }
    if (matches.empty()) continue;
    MatchGroup group = make_group(list, index, i, matches, &redundant);
    if (all_groups_first) {
      groups.push_back(std::move(group));
    } else {
      form->match_group(list, group, no_marks);
    }
    ++group_count;
  }
  searches.reset();
  writer.end_progress();
  if (by_crc) form->header(ReportType::kDuplicateContents, unproven_comparisons(index, groups));
  if (all_groups_first) {
    std::vector<bool> marked;  // empty: no marks
    if (marking) {
      MarkFacts facts;
      facts.file_ids = index.file_ids();
      std::vector<uint32_t> ranks;
      const std::vector<KeepPolicy>& rules = settings.KeepRules;
      if (std::find(rules.begin(), rules.end(), KeepPolicy::kSection) != rules.end()) {
        ranks = section_ranks(database, list);
        facts.section_ranks = ranks;
      }
      if (by_crc) {
        facts.proven = [&](size_t copy, size_t kept) {
          return prove_by_crc(index, copy, kept).all_proven();
        };
      }
      marked = decide_marks(settings, list, groups, facts);
    }
    for (const MatchGroup& group : groups) form->match_group(list, group, marked);
  }
  form->flush();
  if (stopped) return false;

  form->trailer(ReportType::kDuplicateContents, group_count, redundant);
  log_message(kToScreen, kProgress, "Wrote %d file groups to analysis report", group_count);
  log_message(kToScreen, kProgress, "Redundant disk space used: %ld bytes",
              static_cast<long>(redundant));
  return true;
}

}  // namespace dupsift
