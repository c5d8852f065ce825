// The match search of the DUPCONTENTS report: the archives that hold enough
// of a source's members, with the three percentages.
//
// For each source member the candidate's first member of that name is
// compared (name always, date to the minute and size), and the counts over
// the source's member count give the three percentages. With /CrcMatch a
// pair whose CRCs, of one kind, differ counts for nothing.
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
// rare name with the source fall away unread. The rest are counted exactly,
// and the matches are listed in master-list order. A threshold of 0 makes
// the run every name, so every archive that shares a name matches.
//
// The search of one source reads only what ContentsIndex holds, which does
// not change once built, so the sources can be searched on several threads
// at once, each through a MatchSearch of its own.
#ifndef DUPSIFT_ANALYSIS_MATCH_SEARCH_H_
#define DUPSIFT_ANALYSIS_MATCH_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/member_index.h"
#include "config/ignore_list.h"
#include "config/settings.h"
#include "db/database.h"

namespace dupsift {

// A match of a source with its three percentages, kept here rather than in
// the list's entries: only the matches of one source are ever shown.
struct Match {
  uint32_t archive;
  double name_percent, date_percent, size_percent;
};

// What every search reads: the member index, the file each archive names
// and the settings. The list must not change while the index is used.
class ContentsIndex {
 public:
  // `file_ids` numbers the file each record names: two records of one file
  // never match.
  ContentsIndex(const Settings& settings, std::vector<ArchiveListEntry>& list,
                std::vector<uint32_t> file_ids);

  // Builds the member index on `threads` threads; false when memory runs
  // out (nothing is reported: the caller says so).
  [[nodiscard]] bool build(Database& database, const IgnoreList& ignored, size_t threads);

  const Settings& settings() const { return settings_; }
  const std::vector<ArchiveListEntry>& list() const { return list_; }
  const MemberIndex& members() const { return index_; }
  uint32_t file_id(size_t archive) const { return file_ids_[archive]; }
  const std::vector<uint32_t>& file_ids() const { return file_ids_; }
  // The members of the archive that take part (those not ignored).
  size_t counted_members(size_t archive) const { return index_.members(archive).size(); }

  // True when an earlier archive groups this one as its perfect copy before
  // its turn, as far as the copies' keys tell: the first archive of a set of
  // archives with the same sorted (name, date to the minute, size) list and
  // no name twice is a source, and every archive of the set that names
  // another file is its Perfect Match. The search of such an archive as a
  // source can be left out; its turn checks that it was grouped.
  bool grouped_early(size_t archive) const {
    return !grouped_early_.empty() && grouped_early_[archive];
  }

 private:
  void find_perfect_copies();

  const Settings& settings_;
  std::vector<ArchiveListEntry>& list_;
  std::vector<uint32_t> file_ids_;
  MemberIndex index_;
  std::vector<bool> grouped_early_;
};

// The search of one source at a time, with the room it needs; one for each
// thread that searches.
class MatchSearch {
 public:
  explicit MatchSearch(const ContentsIndex& index) : index_(index) {}

  // Starts to fetch what the source's search reads first.
  void prefetch(size_t source) const;
  // The matches of the source, in master-list order; false (with no
  // matches) when memory runs out.
  [[nodiscard]] bool find_matches(size_t source, std::vector<Match>* matches);

 private:
  // One distinct name of the source: its run of members in the index.
  struct SourceName {
    size_t name;
    size_t begin, end;  // within the source's members by name
    size_t holders;     // archives that hold the name
  };
  // The source names found in the candidate under comparison, with the
  // position of the candidate's first member of each.
  struct FoundName {
    const SourceName* source_name;
    size_t position;
  };
  // An archive that holds a rare name of the source, with the number of
  // source members it holds among the rare names. Numbered in 32 bits as
  // the index numbers them: a source of common names gathers most of the
  // collection.
  struct Candidate {
    uint32_t archive;
    uint32_t held;
  };
  // The candidates of one source: a count for every archive of the list,
  // which a source of common names needs for most of them, read and
  // written in place without a search, with the list of the archives
  // counted so that neither walking nor clearing the counts costs more
  // than the candidates. A count never exceeds the source's members, which
  // the index numbers in 16 bits: each thread's counts take two bytes an
  // archive.
  class Candidates {
   public:
    // Forgets the last source's candidates, for a list of `archives`.
    void start(size_t archives);
    // `repeats` is never 0, so a count of 0 is an archive not yet added.
    void add(size_t archive, size_t repeats) {
      uint16_t& held = held_[archive];
      if (held == 0) used_.push_back(static_cast<uint32_t>(archive));
      held = static_cast<uint16_t>(held + repeats);
    }
    // Counts the repeats for the archive only when it has been added.
    void count(size_t archive, size_t repeats) {
      uint16_t& held = held_[archive];
      if (held != 0) held = static_cast<uint16_t>(held + repeats);
    }
    // Counts the repeats for every candidate that the sorted list holds.
    void count_each(std::span<const uint32_t> archives, size_t repeats);
    size_t size() const { return used_.size(); }
    Candidate operator[](size_t k) const { return {used_[k], held_[used_[k]]}; }

   private:
    std::vector<uint16_t> held_;  // by archive
    std::vector<uint32_t> used_;
  };

  // Counts the source's members in the candidate and answers whether it
  // matches; a match gets its three percentages stored in *match. A
  // candidate is no match once fewer than `needed` names can be found.
  bool compare_archive_contents(size_t source, size_t candidate, size_t needed, Match* match);

  const ContentsIndex& index_;
  std::vector<SourceName> source_names_;  // by name number
  std::vector<SourceName> rarest_;        // by the number of archives holding them
  std::vector<FoundName> found_;
  Candidates candidates_;
};

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_MATCH_SEARCH_H_
