// The DUPCONTENTS report as the comparison of every archive with every
// other one writes it: the plain form of the analysis, which the indexed
// analysis must match byte for byte.
#include "support/pairwise_report.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "config/settings.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// Shares of the source archive's members, so they can change when the two archives swap roles.
struct Percentages {
  double name_match_percent = 0;
  double date_match_percent = 0;
  double size_match_percent = 0;
};

// Whether the CRCs of the two archives' members are of one kind.
bool comparable_crcs(const ArchiveListEntry& a, const ArchiveListEntry& b) {
  return a.record.crc_kind() != CrcKind::kNone && a.record.crc_kind() == b.record.crc_kind();
}

// Pairs each source member with the first candidate member of the same name and counts equal dates
// and sizes among the pairs. With 4 source members, 3 of them paired, 2 with equal dates and 3
// with equal sizes, the result is 75, 50 and 75 percent; at a threshold of 75 that is a match
// unless DateMatch is on.
bool pairwise_compare(const Settings& s, const ArchiveListEntry& source,
                      const ArchiveListEntry& candidate_entry, Percentages& candidate) {
  int names = 0, dates = 0, sizes = 0;
  // CRCs decide only when both archives have the same kind; otherwise the name alone makes a pair.
  const bool by_crc = s.CrcMatch && comparable_crcs(source, candidate_entry);
  for (const ContentsRecord& a : source.members) {
    for (const ContentsRecord& b : candidate_entry.members) {
      if (std::strcmp(a.name, b.name) != 0) continue;
      // Members whose CRCs differ are no pair.
      if (by_crc && a.crc != b.crc) break;
      ++names;
      // Seconds are left out of the comparison.
      if (a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
          a.minute == b.minute) {
        ++dates;
      }
      if (a.size == b.size) ++sizes;
      // A source member counts at most once, even when the candidate holds its name twice.
      break;
    }
  }
  // Without a common name there is no match even at a threshold of 0, and a source without members
  // returns here before the division.
  if (names == 0) {
    candidate.name_match_percent = candidate.date_match_percent = 0;
    candidate.size_match_percent = 0;
    return false;
  }
  double members = source.record.member_count;
  candidate.name_match_percent = names / members * 100;
  candidate.date_match_percent = dates / members * 100;
  candidate.size_match_percent = sizes / members * 100;
  return candidate.name_match_percent >= s.Percent &&
         (!s.DateMatch || candidate.date_match_percent >= s.Percent) &&
         (!s.SizeMatch || candidate.size_match_percent >= s.Percent);
}

// The columns take 50 characters as long as each value fits its width, so the lines of a group
// align.
std::string archive_columns(const ArchiveRecord& a) {
  return str_printf("%-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d | %3d", a.name, a.size, a.month,
                    a.day, a.year, a.hour, a.minute, a.second, a.member_count);
}

// Position 1234 gives [ADDR:0001234] after a space.
std::string address_include(const Settings& s, const ArchiveRecord& a) {
  return s.IncludeAddresses ? str_printf(" [ADDR:%07ld]", long{a.record_position}) : "";
}

}  // namespace

std::string pairwise_header(const Settings& s, int unproven) {
  std::string out =
      "\n  ==============================================================================\n"
      "  Archive Contents Analysis Report\n\n"
      "  Report contents:  A comparison of all archives against one another based on\n"
      "                    actual contents of the archive, regardless of archive\n" +
      str_printf(
          "                    filename.  Content match of at least %.0lf%% will be "
          "reported.\n\n",
          s.Percent) +
      str_printf("                    Selection for %.0lf%% threshold will be based on:\n",
                 s.Percent) +
      "                        File names within the archives\n";
  if (s.DateMatch) out += "                        Dates of files within the archives\n";
  if (s.SizeMatch) {
    out += "                        Uncompressed sizes of files within the archives\n";
  }
  if (s.CrcMatch) {
    out += "                        CRC of files within the archives\n";
    out += str_printf("                    Member comparisons not proven by CRC: %d\n", unproven);
  }
  return out +
         "  ==============================================================================\n\n";
}

std::string pairwise_trailer(int groups, long redundant) {
  return str_printf("\n  Number of matching file groups: %d\n", groups) +
         str_printf("  Amount of redundant space used: %ld bytes\n\n", redundant) +
         "  ------------------------------| End of Report |-------------------------------\n";
}

// Takes the list by value because the grouped flags change while the report is made. Each archive
// not yet grouped is a source in turn and is compared with the whole list, earlier archives
// included. If A, B and C match perfectly, A's group lists B and C, adds their sizes to the
// redundant space and flags them, so neither opens a group of its own.
std::string pairwise_contents_report(const Settings& s, std::vector<ArchiveListEntry> list) {
  std::string out;
  int groups = 0;
  // The pairs of archives of the groups' lines, and their comparisons of
  // members of one name whose CRCs are missing or of different kinds.
  std::set<std::pair<size_t, size_t>> compared;
  int unproven = 0;
  long redundant = 0;
  for (ArchiveListEntry& entry : list) {
    entry.record.flags &= static_cast<uint8_t>(~kArchiveGrouped);
  }
  // One slot per candidate, rewritten for each source.
  std::vector<Percentages> percentages(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].record.flags & kArchiveGrouped) continue;
    std::vector<size_t> matches;
    for (size_t j = 0; j < list.size(); ++j) {
      if (j != i && pairwise_compare(s, list[i], list[j], percentages[j])) matches.push_back(j);
    }
    if (matches.empty()) continue;
    const ArchiveRecord& source = list[i].record;
    // The 19 spaces stand for the separator and the 16-character label of a match line, so that
    // the addresses line up.
    out += "  Source : " + archive_columns(source) + std::string(19, ' ') +
           address_include(s, source) + "\n";
    for (size_t k = 0; k < matches.size(); ++k) {
      ArchiveListEntry& m = list[matches[k]];
      const Percentages& p = percentages[matches[k]];
      // The smaller index goes first, so a pair that comes up again with its roles swapped is
      // counted once.
      if (compared.insert({std::min(i, matches[k]), std::max(i, matches[k])}).second &&
          !comparable_crcs(list[i], m)) {
        for (const ContentsRecord& a : list[i].members) {
          for (const ContentsRecord& b : m.members) {
            if (std::strcmp(a.name, b.name) != 0) continue;
            ++unproven;
            break;
          }
        }
      }
      std::string label;
      // All source members are paired with equal dates and sizes here, so the member counts tell
      // whether the candidate holds more than the source.
      if (p.name_match_percent == 100 && p.date_match_percent == 100 &&
          p.size_match_percent == 100) {
        if (source.member_count < m.record.member_count) {
          label = "Included Within ";
        } else if (source.member_count == m.record.member_count) {
          label = "Perfect Match   ";
          // The flag keeps the match from becoming a source later; it can still be listed under
          // another one.
          m.record.flags |= kArchiveGrouped;
          redundant += m.record.size;
        }
      } else {
        // Padded to the same 16 characters as the labels above.
        label = str_printf("%3.0lf%%/%3.0lf%%/%3.0lf%%  ", p.name_match_percent,
                           p.date_match_percent, p.size_match_percent);
      }
      out += (k == 0 ? "  Matches: " : "           ") + archive_columns(m.record) + " | " + label +
             address_include(s, m.record) + "\n";
    }
    out += kPairwiseSeparator;
    ++groups;
  }
  // The header is made last because its count of unproven comparisons is known only now.
  return pairwise_header(s, unproven) + out + pairwise_trailer(groups, redundant);
}

}  // namespace dupsift::testing
