// The DUPCONTENTS report.
//
// Every archive not yet grouped is taken as the source in list order, and
// every other archive that holds enough of the source's members matches it:
// for each source member the candidate's first member of that name is
// compared (name always, date to the minute and size), and the counts over
// the source's member count give the three percentages.
//
// Comparing every pair would grow with the square of the collection, so the
// candidates come from an index of member names (analysis/member_index.h).
// A candidate can only pass when at least t source members are found in it,
// t being the smallest count whose name percentage passes the threshold
// (found with the very arithmetic of the test, and at least 1, since a
// candidate without a shared name never matches; date and size counts never
// exceed the name count). Take the source's distinct names, rarest first
// (held by the fewest archives), and the shortest run of them whose members
// number at least m - t + 1 of the source's m: the names outside the run
// account for at most t - 1 members, so every candidate that passes holds a
// name of the run. Only the archives that hold those rare names are
// candidates. The next two rarest names are then counted in them as well:
// with each the run covers one member more, so a candidate must hold one
// more source member among the run, and most archives that share a single
// rare name with the source fall away unread. The counts are kept in one
// array over the whole list: a source of common names gathers most of it. The rest are counted
// exactly, and the matches are listed in master-list order. A threshold of 0 makes the run every
// name, so every archive that shares a name matches.
#include "analysis/duplicate_contents.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "analysis/member_index.h"
#include "analysis/report_format.h"
#include "db/database.h"
#include "log/log.h"
#include "util/format.h"
#include "util/text.h"

namespace dupsift {
namespace {

// How much of a source of `members` members a count covers, in percent.
double match_percentage(size_t count, size_t members) {
  return static_cast<double>(count) / static_cast<double>(members) * 100.0;
}

bool passes(double percentage, double threshold) { return percentage >= threshold; }

// The smallest count from 1 to `members` whose percentage passes, or 0 when
// none does. The percentage grows with the count, so a binary search finds
// it.
size_t smallest_passing_count(size_t members, double threshold) {
  size_t low = 1;
  size_t high = members + 1;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (passes(match_percentage(middle, members), threshold)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low <= members ? low : 0;
}

bool same_minute(const ContentsRecord& a, const ContentsRecord& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute;
}

// How many names beyond those that gather the candidates are counted in
// them. Two spare the comparison of most candidates; more cost more in
// counting than they spare.
constexpr size_t kExtraNames = 2;

// One distinct name of the source: its run of members in the index.
struct SourceName {
  size_t name;
  size_t begin, end;  // within the source's members by name
  size_t holders;     // archives that hold the name
};

// A match of a source with its three percentages, kept here rather than in
// the list's entries: only the matches of one source are ever shown.
struct Match {
  size_t archive;
  double name_percent, date_percent, size_percent;
};

// An archive that holds a rare name of the source, with the number of source
// members it holds among the rare names.
// Numbered in 32 bits as the index numbers them: a source of common names
// gathers most of the collection.
struct Candidate {
  uint32_t archive;
  uint32_t held;
};

// The candidates of one source: a count for every archive of the list,
// which a source of common names needs for most of them, read and written in
// place without a search, with the list of the archives counted so that
// neither walking nor clearing the counts costs more than the candidates.
class Candidates {
 public:
  // Forgets the last source's candidates, for a list of `archives`.
  void start(size_t archives) {
    for (uint32_t archive : used_) held_[archive] = 0;
    used_.clear();
    if (held_.size() < archives) held_.assign(archives, 0);
  }

  // `repeats` is never 0, so a count of 0 is an archive not yet added.
  void add(size_t archive, size_t repeats) {
    uint32_t& held = held_[archive];
    if (held == 0) used_.push_back(static_cast<uint32_t>(archive));
    held += static_cast<uint32_t>(repeats);
  }

  // Counts the repeats for the archive only when it has been added.
  void count(size_t archive, size_t repeats) {
    uint32_t& held = held_[archive];
    if (held != 0) held += static_cast<uint32_t>(repeats);
  }

  // Counts the repeats for every candidate that the sorted list holds.
  void count_each(std::span<const uint32_t> archives, size_t repeats) {
    for (uint32_t archive : used_) {
      if (std::binary_search(archives.begin(), archives.end(), archive)) {
        held_[archive] += static_cast<uint32_t>(repeats);
      }
    }
  }

  size_t size() const { return used_.size(); }
  Candidate operator[](size_t k) const { return {used_[k], held_[used_[k]]}; }

 private:
  std::vector<uint32_t> held_;  // by archive
  std::vector<uint32_t> used_;
};

class ContentsAnalysis {
 public:
  ContentsAnalysis(const Settings& settings, Database& database,
                   std::vector<ArchiveListEntry>& list, const std::vector<std::string>& file_keys,
                   const IgnoreList& ignored)
      : settings_(settings),
        database_(database),
        list_(list),
        file_keys_(file_keys),
        ignored_(ignored) {}

  // The members of the archive that take part (those not ignored).
  size_t counted_members(size_t archive) const { return index_.members(archive).size(); }

  // Builds the member index; false after a message when memory runs out.
  [[nodiscard]] bool index_members();
  // Starts to fetch what the source's comparison reads first.
  void prefetch(size_t source) const {
    for (const MemberIndex::NamedMember& m : index_.members(source)) {
      index_.prefetch_holder_count(m.name);
    }
  }
  // The matches of the source, in master-list order; false after a message
  // when memory runs out.
  // The report is flushed before the message.
  [[nodiscard]] bool find_matches(size_t source, std::vector<Match>* matches, OutputBuffer& report);

 private:
  // Counts the source's members in the candidate and answers whether it
  // matches; a match gets its three percentages stored in *match. A
  // candidate is no match once fewer than `needed` names can be found.
  bool compare_archive_contents(size_t source, size_t candidate, size_t needed, Match* match);

  const Settings& settings_;
  Database& database_;
  std::vector<ArchiveListEntry>& list_;
  // The file each archive names; two records of one file never match.
  const std::vector<std::string>& file_keys_;
  const IgnoreList& ignored_;
  MemberIndex index_;
  std::vector<SourceName> source_names_;  // by name number
  std::vector<SourceName> rarest_;        // by the number of archives holding them
  // The source names found in the candidate under comparison, with the
  // position of the candidate's first member of each.
  struct FoundName {
    const SourceName* source_name;
    size_t position;
  };
  std::vector<FoundName> found_;
  Candidates candidates_;
};

bool ContentsAnalysis::index_members() {
  try {
    index_.build(database_, list_, ignored_);
  } catch (const std::bad_alloc&) {
    log_message(kToScreen, kError, "Memory allocation error on archive match array");
    log_os_error(ENOMEM);
    return false;
  }
  return true;
}

bool ContentsAnalysis::compare_archive_contents(size_t source, size_t candidate, size_t needed,
                                                Match* match) {
  std::span<const MemberIndex::NamedMember> by_name = index_.members(source);
  std::span<const MemberIndex::NamedMember> held = index_.members(candidate);
  // Both lists are sorted by name number, so one walk over both finds each
  // source name's first member in the candidate. The names alone decide
  // most candidates, so the members themselves are only read for the rest.
  found_.clear();
  size_t names = 0;
  size_t unexamined = by_name.size();
  size_t at = 0;
  for (const SourceName& source_name : source_names_) {
    while (at < held.size() && held[at].name < source_name.name) ++at;
    size_t repeats = source_name.end - source_name.begin;
    if (at < held.size() && held[at].name == source_name.name) {
      names += repeats;
      found_.push_back({&source_name, held[at].position});
    }
    unexamined -= repeats;
    // A candidate that can no longer reach the count is no match; its
    // percentages are never shown.
    if (names + unexamined < needed) return false;
  }

  const std::vector<ContentsRecord>& a = list_[source].members;
  const std::vector<ContentsRecord>& b = list_[candidate].members;
  size_t dates = 0;
  size_t sizes = 0;
  for (const FoundName& f : found_) {
    const ContentsRecord& match = b[f.position];
    for (size_t k = f.source_name->begin; k < f.source_name->end; ++k) {
      const ContentsRecord& member = a[by_name[k].position];
      if (same_minute(member, match)) ++dates;
      if (member.size == match.size) ++sizes;
    }
  }
  const size_t counted = by_name.size();
  *match = {candidate, match_percentage(names, counted), match_percentage(dates, counted),
            match_percentage(sizes, counted)};
  const Settings& s = settings_;
  return passes(match->name_percent, s.Percent) &&
         (s.DateMatch == 0 || passes(match->date_percent, s.Percent)) &&
         (s.SizeMatch == 0 || passes(match->size_percent, s.Percent));
}

bool ContentsAnalysis::find_matches(size_t source, std::vector<Match>* matches,
                                    OutputBuffer& report) {
  matches->clear();
  // A candidate whose members cannot be obtained leaves the source without
  // a group, and so does a source of its own: with one such archive no
  // source can be compared with all others.
  if (index_.unavailable_count() != 0) return true;
  size_t member_count = counted_members(source);
  size_t needed = member_count == 0 ? 0 : smallest_passing_count(member_count, settings_.Percent);
  if (needed == 0) return true;
  try {
    source_names_.clear();
    std::span<const MemberIndex::NamedMember> by_name = index_.members(source);
    for (size_t k = 0; k < by_name.size();) {
      size_t end = k + 1;
      while (end < by_name.size() && by_name[end].name == by_name[k].name) ++end;
      source_names_.push_back({by_name[k].name, k, end, index_.holders(by_name[k].name).size()});
      k = end;
    }

    rarest_ = source_names_;
    // Any order of names equally rare would do; the name number makes it
    // the same from run to run.
    std::sort(rarest_.begin(), rarest_.end(), [](const SourceName& x, const SourceName& y) {
      return x.holders != y.holders ? x.holders < y.holders : x.name < y.name;
    });
    // Gather the archives that hold the rarest names, with the number of
    // source members each of them holds among those names.
    size_t gathering = 0;
    for (size_t covered = 0; gathering < rarest_.size() && covered < member_count - needed + 1;
         ++gathering) {
      covered += rarest_[gathering].end - rarest_[gathering].begin;
    }
    for (size_t k = 0; k < gathering + kExtraNames && k < rarest_.size(); ++k) {
      index_.prefetch_holders(rarest_[k].name);
    }
    candidates_.start(list_.size());
    size_t covered = 0;
    size_t next = 0;
    for (; next < gathering; ++next) {
      const SourceName& name = rarest_[next];
      size_t repeats = name.end - name.begin;
      covered += repeats;
      for (size_t archive : index_.holders(name.name)) {
        if (archive != source) candidates_.add(archive, repeats);
      }
    }
    // The next rarest names only count in the archives already gathered:
    // by a walk over their archives when these are few, else by a search
    // for each candidate.
    for (size_t extra = 0; extra < kExtraNames && next < rarest_.size(); ++extra, ++next) {
      const SourceName& name = rarest_[next];
      size_t repeats = name.end - name.begin;
      covered += repeats;
      std::span<const uint32_t> holders = index_.holders(name.name);
      if (holders.size() <= 8 * candidates_.size()) {
        for (size_t archive : holders) candidates_.count(archive, repeats);
      } else {
        candidates_.count_each(holders, repeats);
      }
    }
    // The other names account for member_count - covered members at most.
    size_t held_needed = covered + needed - member_count;
    Match match;
    for (size_t k = 0; k < candidates_.size(); ++k) {
      Candidate candidate = candidates_[k];
      if (candidate.held >= held_needed && file_keys_[candidate.archive] != file_keys_[source] &&
          compare_archive_contents(source, candidate.archive, needed, &match)) {
        matches->push_back(match);
      }
    }
    std::sort(matches->begin(), matches->end(),
              [](const Match& x, const Match& y) { return x.archive < y.archive; });
  } catch (const std::bad_alloc&) {
    matches->clear();
    report.flush();
    log_message(kToScreen, kError, "Memory allocation error on archive match array");
    log_os_error(ENOMEM);
    return false;
  }
  return true;
}

// What a match line says of its archive.
enum class MatchLabel { kPerfect, kIncluded, kPercentages, kNone };

// One line of a group: the archive, its label, its percentages (kept here,
// since the entry's are those of the last comparison) and its mark.
struct GroupLine {
  size_t archive;
  size_t members = 0;  // the members that take part (those not ignored)
  MatchLabel label = MatchLabel::kNone;
  double name_percent = 0, date_percent = 0, size_percent = 0;
};

// A group: its source (line 0) and its matches, in report order.
struct MatchGroup {
  std::vector<GroupLine> lines;
};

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

MatchGroup make_group(std::vector<ArchiveListEntry>& list, const ContentsAnalysis& analysis,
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

void write_match_label(const GroupLine& line, OutputBuffer& report) {
  switch (line.label) {
    case MatchLabel::kPerfect:
      report.append("Perfect Match   ");
      return;
    case MatchLabel::kIncluded:
      report.append("Included Within ");
      return;
    case MatchLabel::kNone:
      return;
    case MatchLabel::kPercentages:
      // "%3.0lf%%/%3.0lf%%/%3.0lf%%  "
      report.append_fixed(line.name_percent, 0, 3);
      report.append("%/");
      report.append_fixed(line.date_percent, 0, 3);
      report.append("%/");
      report.append_fixed(line.size_percent, 0, 3);
      report.append("%  ");
      return;
  }
}

// Writes a group; `marked` (empty: no marks) holds, by archive, whether its
// lines are marked '-'. Only a source line and a Perfect Match line carry a
// mark.
void write_match_group(ReportWriter& writer, std::vector<ArchiveListEntry>& list,
                       const MatchGroup& group, const std::vector<bool>& marked) {
  OutputBuffer& report = writer.out();
  auto mark_of = [&](const GroupLine& line) {
    return !marked.empty() && marked[line.archive] ? '-' : ' ';
  };
  const GroupLine& source = group.lines[0];
  const ArchiveRecord& a = list[source.archive].record;
  append_source_line(report, mark_of(source), a, static_cast<int64_t>(source.members));
  writer.write_archive_includes(list[source.archive]);
  report.append('\n');
  for (size_t k = 1; k < group.lines.size(); ++k) {
    const GroupLine& line = group.lines[k];
    ArchiveListEntry& match = list[line.archive];
    append_match_line(report, line.label == MatchLabel::kPerfect ? mark_of(line) : ' ', k == 1,
                      match.record, static_cast<int64_t>(line.members));
    write_match_label(line, report);
    writer.write_archive_includes(match);
    report.append('\n');
  }
  report.append(
      "  ------------------------------------------------------------------------------\n");
}

// Orders two archives' file dates.
int compare_dates(const ArchiveRecord& a, const ArchiveRecord& b) {
  const int x[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int y[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  for (size_t i = 0; i < std::size(x); ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// Decides, by archive, which ones the report marks '-' for the /Mark
// policies. PERFECT: every copy of a set of perfect copies but the one
// kept. INCLUDED: a source that is Included Within an archive that is kept.
// Two records of one file are never both marked, and no group has all its
// archives marked: its source is then kept.
std::vector<bool> decide_marks(const Settings& s, const std::vector<ArchiveListEntry>& list,
                               const std::vector<MatchGroup>& groups,
                               const std::vector<std::string>& file_keys) {
  const bool perfect = s.MarkPerfect != 0;
  const bool included = s.MarkIncluded != 0;
  std::vector<bool> marked(list.size(), false);
  std::set<std::string> marked_files;
  auto mark = [&](size_t archive) {
    if (marked[archive]) return;
    // Another record of the same file is marked already.
    if (!marked_files.insert(file_keys[archive]).second) return;
    marked[archive] = true;
  };

  if (perfect) {
    // A copy kept in one set is never marked for another.
    const KeepPolicy policy = s.KeepCopy;
    std::vector<bool> kept(list.size(), false);
    std::vector<bool> wanted(list.size(), false);
    for (const MatchGroup& group : groups) {
      std::vector<size_t> copies;
      for (const GroupLine& line : group.lines) {
        if (&line == &group.lines[0] || line.label == MatchLabel::kPerfect) {
          copies.push_back(line.archive);
        }
      }
      if (copies.size() < 2) continue;
      size_t keep = copies[0];
      for (size_t copy : copies) {
        const ArchiveRecord& c = list[copy].record;
        const ArchiveRecord& k = list[keep].record;
        bool better = (policy == KeepPolicy::kNewest && compare_dates(c, k) > 0) ||
                      (policy == KeepPolicy::kOldest && compare_dates(c, k) < 0) ||
                      (policy == KeepPolicy::kLargest && c.size > k.size);
        if (better) keep = copy;
      }
      kept[keep] = true;
      for (size_t copy : copies) {
        if (copy != keep) wanted[copy] = true;
      }
    }
    // In report order, so that of two records of one file the first is
    // the one marked.
    for (const MatchGroup& group : groups) {
      for (const GroupLine& line : group.lines) {
        if (wanted[line.archive] && !kept[line.archive]) mark(line.archive);
      }
    }
  }

  if (included) {
    // Larger sources first: whether an archive is kept is then decided
    // before any source included within it is looked at.
    std::vector<size_t> order(groups.size());
    for (size_t g = 0; g < order.size(); ++g) order[g] = g;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      return list[groups[x].lines[0].archive].record.member_count >
             list[groups[y].lines[0].archive].record.member_count;
    });
    for (size_t g : order) {
      const MatchGroup& group = groups[g];
      for (const GroupLine& line : group.lines) {
        if (line.label == MatchLabel::kIncluded && !marked[line.archive]) {
          mark(group.lines[0].archive);
          break;
        }
      }
    }
  }

  // Every group keeps at least one archive.
  for (const MatchGroup& group : groups) {
    bool all = true;
    for (const GroupLine& line : group.lines) all = all && marked[line.archive];
    if (all) marked[group.lines[0].archive] = false;
  }
  return marked;
}

void write_header(const Settings& s, std::FILE* report) {
  // clang-format off
  std::fprintf(report, "\n  ==============================================================================\n");
  std::fprintf(report, "  Archive Contents Analysis Report\n\n");
  std::fprintf(report, "  Report contents:  A comparison of all archives against one another based on\n");
  std::fprintf(report, "                    actual contents of the archive, regardless of archive\n");
  std::fprintf(report, "                    filename.  Content match of at least %.0lf%% will be reported.\n\n", s.Percent);
  std::fprintf(report, "                    Selection for %.0lf%% threshold will be based on:\n", s.Percent);
  std::fprintf(report, "                        File names within the archives\n");
  if (s.DateMatch != 0) std::fprintf(report, "                        Dates of files within the archives\n");
  if (s.SizeMatch != 0) std::fprintf(report, "                        Uncompressed sizes of files within the archives\n");
  std::fprintf(report, "  ==============================================================================\n\n");
  // clang-format on
}

}  // namespace

bool analyze_duplicate_contents(const Settings& settings, Database& database, std::FILE* report,
                                const IgnoreList& ignored) {
  write_header(settings, report);
  ReportWriter writer(settings, database, report);
  int group_count = 0;
  int64_t redundant = 0;

  std::vector<ArchiveListEntry>& list = database.changeable_archive_list();
  for (ArchiveListEntry& entry : list) entry.record.flags &= static_cast<uint8_t>(~kArchiveGrouped);
  // The file each record names: the section's directory and the name.
  std::vector<std::string> file_keys;
  file_keys.reserve(list.size());
  for (const ArchiveListEntry& entry : list) {
    const DirectoryRecord* directory = database.find_directory_record(entry.record);
    file_keys.push_back(
        directory == nullptr
            ? str_printf("?%d\\", static_cast<int>(file_keys.size()))
            : to_lower(join_path(directory->directory_text(), entry.record.name_text())));
  }
  ContentsAnalysis analysis(settings, database, list, file_keys, ignored);
  // Marks need every group before the first is written.
  const bool marking = settings.MarkPerfect != 0 || settings.MarkIncluded != 0;
  std::vector<MatchGroup> groups;
  const std::vector<bool> no_marks;
  // Without the index no source can be compared; the walk still shows every
  // archive and the report is complete without groups.
  bool indexed = analysis.index_members();
  std::vector<Match> matches;
  bool stopped = false;
  for (size_t i = 0; i < list.size(); ++i) {
    // A stop signal ends the report after a whole group, without its end.
    if ((stopped = database.env().stop_signal() != 0)) break;
    writer.show_progress(i, list.size(), list[i].record);
    if (!indexed) continue;
    if (i + 1 < list.size()) analysis.prefetch(i + 1);
    if ((list[i].record.flags & kArchiveGrouped) != 0) continue;
    // A message about memory must follow the lines written before it.
    bool found = analysis.find_matches(i, &matches, writer.out());
    if (!found || matches.empty()) continue;
    MatchGroup group = make_group(list, analysis, i, matches, &redundant);
    if (marking) {
      groups.push_back(std::move(group));
    } else {
      write_match_group(writer, list, group, no_marks);
    }
    ++group_count;
  }
  writer.end_progress();
  if (marking) {
    std::vector<bool> marked = decide_marks(settings, list, groups, file_keys);
    for (const MatchGroup& group : groups) write_match_group(writer, list, group, marked);
  }
  writer.out().flush();
  if (stopped) return false;

  // clang-format off
  std::fprintf(report, "\n  Number of matching file groups: %d\n", group_count);
  std::fprintf(report, "  Amount of redundant space used: %ld bytes\n\n", static_cast<long>(redundant));
  std::fprintf(report, "  ------------------------------| End of Report |-------------------------------\n");
  // clang-format on
  log_message(kToScreen, kProgress, "Wrote %d file groups to analysis report", group_count);
  log_message(kToScreen, kProgress, "Redundant disk space used: %ld bytes",
              static_cast<long>(redundant));
  return true;
}

}  // namespace dupsift
