#include "analysis/match_search.h"

#include <algorithm>
#include <new>
#include <utility>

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

uint64_t mix(uint64_t hash, uint64_t value) {
  hash = (hash ^ value) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

}  // namespace

ContentsIndex::ContentsIndex(const Settings& settings, std::vector<ArchiveListEntry>& list,
                             std::vector<uint32_t> file_ids)
    : settings_(settings), list_(list), file_ids_(std::move(file_ids)) {}

bool ContentsIndex::build(Database& database, const IgnoreList& ignored, size_t threads) {
  try {
    index_.build(database, list_, ignored, threads, [&database](std::function<void()> body) {
      return database.env().start_thread(std::move(body));
    });
    find_perfect_copies();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ContentsIndex::find_perfect_copies() {
  grouped_early_.clear();
  // Without every archive's members, or with a threshold that even a
  // perfect copy does not pass, nothing is grouped.
  if (index_.unavailable_count() != 0 || !passes(100.0, settings_.Percent)) return;
  grouped_early_.assign(list_.size(), false);
  // The key of each archive's sorted (name, date, size) list; sorted, the
  // archives of one key stand together in list order.
  struct Keyed {
    uint64_t key;
    uint32_t archive;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list_.size());
  for (size_t archive = 0; archive < list_.size(); ++archive) {
    std::span<const MemberIndex::NamedMember> by_name = index_.members(archive);
    if (by_name.empty()) continue;
    uint64_t key = by_name.size();
    bool repeated = false;
    for (size_t k = 0; k < by_name.size() && !repeated; ++k) {
      repeated = k > 0 && by_name[k].name == by_name[k - 1].name;
      const ContentsRecord& m = list_[archive].members[by_name[k].position];
      key = mix(key, by_name[k].name);
      key = mix(key, static_cast<uint64_t>(static_cast<uint32_t>(m.size)));
      key = mix(key, (static_cast<uint64_t>(static_cast<uint16_t>(m.year)) << 32) |
                         (static_cast<uint64_t>(m.month & 0xFF) << 24) |
                         (static_cast<uint64_t>(m.day & 0xFF) << 16) |
                         (static_cast<uint64_t>(m.hour & 0xFF) << 8) |
                         static_cast<uint64_t>(m.minute & 0xFF));
    }
    // A source that holds a name twice may match archives of other lists.
    if (!repeated) keyed.push_back({key, static_cast<uint32_t>(archive)});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    return x.key != y.key ? x.key < y.key : x.archive < y.archive;
  });
  for (size_t k = 1, first = 0; k < keyed.size(); ++k) {
    if (keyed[k].key != keyed[first].key) {
      first = k;
    } else if (file_ids_[keyed[k].archive] != file_ids_[keyed[first].archive]) {
      grouped_early_[keyed[k].archive] = true;
    }
  }
}

void MatchSearch::Candidates::start(size_t archives) {
  for (uint32_t archive : used_) held_[archive] = 0;
  used_.clear();
  if (held_.size() < archives) held_.assign(archives, 0);
}

void MatchSearch::Candidates::count_each(std::span<const uint32_t> archives, size_t repeats) {
  for (uint32_t archive : used_) {
    if (std::binary_search(archives.begin(), archives.end(), archive)) {
      held_[archive] = static_cast<uint16_t>(held_[archive] + repeats);
    }
  }
}

void MatchSearch::prefetch(size_t source) const {
  const MemberIndex& index = index_.members();
  for (const MemberIndex::NamedMember& m : index.members(source)) {
    index.prefetch_holder_count(m.name);
  }
}

bool MatchSearch::compare_archive_contents(size_t source, size_t candidate, size_t needed,
                                           Match* match) {
  const MemberIndex& index = index_.members();
  std::span<const MemberIndex::NamedMember> by_name = index.members(source);
  std::span<const MemberIndex::NamedMember> held = index.members(candidate);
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

  const ArchiveListEntry& source_entry = index_.list()[source];
  const ArchiveListEntry& candidate_entry = index_.list()[candidate];
  const std::vector<ContentsRecord>& a = source_entry.members;
  const std::vector<ContentsRecord>& b = candidate_entry.members;
  const Settings& s = index_.settings();
  // With /CrcMatch, two members whose CRCs of one kind differ are no pair:
  // neither their name nor their date nor their size counts.
  const CrcKind kind = source_entry.record.crc_kind();
  const bool by_crc =
      s.CrcMatch != 0 && kind != CrcKind::kNone && kind == candidate_entry.record.crc_kind();
  size_t dates = 0;
  size_t sizes = 0;
  for (const FoundName& f : found_) {
    const ContentsRecord& match = b[f.position];
    for (size_t k = f.source_name->begin; k < f.source_name->end; ++k) {
      const ContentsRecord& member = a[by_name[k].position];
      if (by_crc && member.crc != match.crc) {
        --names;
        continue;
      }
      if (same_minute(member, match)) ++dates;
      if (member.size == match.size) ++sizes;
    }
  }
  // Pairs told apart by their CRCs may leave too few names, or none.
  if (names < needed) return false;
  const size_t counted = by_name.size();
  *match = {static_cast<uint32_t>(candidate), match_percentage(names, counted),
            match_percentage(dates, counted), match_percentage(sizes, counted)};
  return passes(match->name_percent, s.Percent) &&
         (s.DateMatch == 0 || passes(match->date_percent, s.Percent)) &&
         (s.SizeMatch == 0 || passes(match->size_percent, s.Percent));
}

bool MatchSearch::find_matches(size_t source, std::vector<Match>* matches) {
  matches->clear();
  const MemberIndex& index = index_.members();
  // A candidate whose members cannot be obtained leaves the source without
  // a group, and so does a source of its own: with one such archive no
  // source can be compared with all others.
  if (index.unavailable_count() != 0) return true;
  size_t member_count = index_.counted_members(source);
  size_t needed =
      member_count == 0 ? 0 : smallest_passing_count(member_count, index_.settings().Percent);
  if (needed == 0) return true;
  try {
    source_names_.clear();
    std::span<const MemberIndex::NamedMember> by_name = index.members(source);
    for (size_t k = 0; k < by_name.size();) {
      size_t end = k + 1;
      while (end < by_name.size() && by_name[end].name == by_name[k].name) ++end;
      source_names_.push_back({by_name[k].name, k, end, index.holder_count(by_name[k].name)});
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
      index.prefetch_holders(rarest_[k].name);
    }
    candidates_.start(index_.list().size());
    size_t covered = 0;
    size_t next = 0;
    for (; next < gathering; ++next) {
      const SourceName& name = rarest_[next];
      size_t repeats = name.end - name.begin;
      covered += repeats;
      for (size_t archive : index.holders(name.name)) {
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
      std::span<const uint32_t> holders = index.holders(name.name);
      if (holders.size() <= 8 * candidates_.size()) {
        for (size_t archive : holders) candidates_.count(archive, repeats);
      } else {
        candidates_.count_each(holders, repeats);
      }
    }
    // The other names account for member_count - covered members at most.
    size_t held_needed = covered + needed - member_count;
    const uint32_t source_file = index_.file_id(source);
    Match match;
    for (size_t k = 0; k < candidates_.size(); ++k) {
      Candidate candidate = candidates_[k];
      if (candidate.held >= held_needed && index_.file_id(candidate.archive) != source_file &&
          compare_archive_contents(source, candidate.archive, needed, &match)) {
        matches->push_back(match);
      }
    }
    std::sort(matches->begin(), matches->end(),
              [](const Match& x, const Match& y) { return x.archive < y.archive; });
  } catch (const std::bad_alloc&) {
    matches->clear();
    return false;
  }
  return true;
}

}  // namespace dupsift
