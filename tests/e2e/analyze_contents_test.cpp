// ANALYZE DATABASE with the DUPCONTENTS report, end to end: databases
// written by the test, the real binary, the whole report and screen output.
#include <gtest/gtest.h>

#include "support/analyze_fixture.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

using AnalyzeContentsTest = AnalyzeTest;

// Every archive of these tests is dated 01/01/1994 00:00:00.
std::string source_line(const std::string& name, long size, int members,
                        const std::string& includes = "") {
  // The run of blanks after the member count stands in for the separator and the 16-character
  // label of a match line, so that includes start in the same column on both kinds of line.
  return str_printf("  Source : %-12s | %7ld | 01/01/1994 00:00:00 | %3d                   ",
                    name.c_str(), size, members) +
         includes + "\n";
}

// The label must come with its own padding to 16 characters, as in "Included Within " or " 80%/
// 80%/ 80%  ". The three percentages are the shares of names, dates and sizes, in that order. An
// empty label is not padded, so the line then ends right after the last separator.
std::string match_line(bool first, const std::string& name, long size, int members,
                       const std::string& label, const std::string& includes = "") {
  // Only the first match of a group carries the heading. Later ones get 11 blanks, the same width,
  // which keeps the columns aligned.
  return (first ? "  Matches: " : "           ") +
         str_printf("%-12s | %7ld | 01/01/1994 00:00:00 | %3d | %s", name.c_str(), size, members,
                    label.c_str()) +
         includes + "\n";
}

// Year, month, day, hour, minute and second. Tests that need unequal dates change the minute,
// because a change of seconds alone leaves two dates equal.
const Stamp kMay = {1994, 5, 17, 10, 20, 30};

// FILE01.TXT of 100 bytes, FILE02.TXT of 200 bytes...
std::vector<ContentsRecord> numbered_members(int count, Stamp when = kMay,
                                             const char* stem = "FILE") {
  // With the same date and stem, member i is identical whatever the count, so a shorter list is
  // wholly contained in a longer one. The percentages of the tests rest on this:
  // numbered_members(4) shares 4 of the 10 members of numbered_members(10).
  std::vector<ContentsRecord> members;
  for (int i = 1; i <= count; ++i) {
    members.push_back(member(str_printf("%s%02d.TXT", stem, i), 100 * i, when));
  }
  return members;
}

TEST_F(AnalyzeContentsTest, PerfectCopiesJoinTheFirstOnesGroupAndCountAsRedundant) {
  std::vector<ContentsRecord> members = {member("README.TXT", 100, kMay),
                                         member("PROG.EXE", 2000, kMay)};
  // The first archive in database order becomes the source of the group, and its copies are listed
  // below it.
  builder_.add_archive("FIRST.ZIP", 5000, {}, area1_, members);
  // Members that differ only in their seconds still have equal dates.
  builder_.add_archive(
      "SECOND.ZIP", 4000, {}, area1_,
      {member("README.TXT", 100, {1994, 5, 17, 10, 20, 58}), member("PROG.EXE", 2000, kMay)});
  builder_.add_archive("OTHER.ZIP", 900, {}, area1_, {member("OTHER.TXT", 10)});
  // This copy lies in another section, which shows that groups reach across sections.
  builder_.add_archive("THIRD.ZIP", 3000, {}, area2_, members);

  RunResult r = analyze({"/Report=DUPCONTENTS"});
  // The redundant total counts the copies but not the source: 4000 + 3000 = 7000, without the 5000
  // of FIRST.ZIP. SECOND.ZIP and THIRD.ZIP get no source line of their own, since as perfect
  // copies they already belong to a group.
  EXPECT_EQ(contents_header("80", false, false) + source_line("FIRST.ZIP", 5000, 2) +
                match_line(true, "SECOND.ZIP", 4000, 2, "Perfect Match   ") +
                match_line(false, "THIRD.ZIP", 3000, 2, "Perfect Match   ") + separator() +
                contents_trailer(1, 7000),
            report_);
  EXPECT_EQ(opening() +
                "Wrote 1 file groups to analysis report\n"
                "Redundant disk space used: 7000 bytes\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(AnalyzeContentsTest, PercentagesMeasureHowMuchOfTheSourceIsFound) {
  builder_.add_archive("SMALL.ZIP", 400, {}, area1_, numbered_members(4));
  // All four members of SMALL.ZIP are in here, but only 4 of these 10 are in SMALL.ZIP, so the
  // result depends on which archive is the source.
  builder_.add_archive("BIG.ZIP", 1000, {}, area1_, numbered_members(10));
  struct Case {
    std::vector<std::string> args;
    std::string report;
  };
  // At the default of 80, SMALL.ZIP qualifies with 100% while BIG.ZIP as source reaches only 40%
  // and is left out. With /Percent=40 it is listed too, as a share equal to the threshold passes.
  // Neither match is a perfect copy, so the redundant total stays 0.
  const Case cases[] = {
      {{"/Report=DUPCONTENTS"},
       contents_header("80", false, false) + source_line("SMALL.ZIP", 400, 4) +
           match_line(true, "BIG.ZIP", 1000, 10, "Included Within ") + separator() +
           contents_trailer(1, 0)},
      {{"/Report=DUPCONTENTS", "/Percent=40"},
       contents_header("40", false, false) + source_line("SMALL.ZIP", 400, 4) +
           match_line(true, "BIG.ZIP", 1000, 10, "Included Within ") + separator() +
           source_line("BIG.ZIP", 1000, 10) +
           match_line(true, "SMALL.ZIP", 400, 4, " 40%/ 40%/ 40%  ") + separator() +
           contents_trailer(2, 0)},
  };
  for (const Case& c : cases) {
    analyze(c.args);
    EXPECT_EQ(c.report, report_) << c.args.back();
  }
}

TEST_F(AnalyzeContentsTest, DateAndSizeMatchAddTheirPercentagesToTheTest) {
  // Four of five names: 80%, which passes the threshold of 80.
  std::vector<ContentsRecord> four = numbered_members(4);
  // The fifth member keeps the count equal to that of FIVE.ZIP, so the share is 4 of 5 in both
  // directions.
  four.push_back(member("EXTRA.TXT", 1, kMay));
  builder_.add_archive("FIVE.ZIP", 500, {}, area1_, numbered_members(5));
  builder_.add_archive("FOUR.ZIP", 400, {}, area1_, four);
  // All names, half of the dates, all sizes.
  std::vector<ContentsRecord> later = numbered_members(2, {1994, 5, 17, 10, 21, 30}, "DOC");
  // DOC01.TXT goes back to 10:20:30 and equals its counterpart again, while DOC02.TXT stays a
  // minute later. That gives 1 equal date of 2, or 50%.
  later[0].minute = 20;
  builder_.add_archive("EARLY.ZIP", 200, {}, area2_, numbered_members(2, kMay, "DOC"));
  builder_.add_archive("LATER.ZIP", 200, {}, area2_, later);

  struct Case {
    std::vector<std::string> args;
    std::string report;
  };
  // Both directions form a group, since an archive that is no perfect copy still becomes a source
  // itself. This text is shared by the cases whose threshold is 80 or lower.
  std::string eighty = source_line("FIVE.ZIP", 500, 5) +
                       match_line(true, "FOUR.ZIP", 400, 5, " 80%/ 80%/ 80%  ") + separator() +
                       source_line("FOUR.ZIP", 400, 5) +
                       match_line(true, "FIVE.ZIP", 500, 5, " 80%/ 80%/ 80%  ") + separator();
  // Without qualifiers only the share of names is tested, so the DOC pair passes in spite of its
  // 50% of dates. /DateMatch drops that pair at 80 and lets it back in at 50. With /SizeMatch at
  // 90 the pair passes on 100% names and sizes, its dates being ignored, while the 80% pair falls
  // out.
  const Case cases[] = {
      {{"/Report=DUPCONTENTS"},
       contents_header("80", false, false) + eighty + source_line("EARLY.ZIP", 200, 2) +
           match_line(true, "LATER.ZIP", 200, 2, "100%/ 50%/100%  ") + separator() +
           source_line("LATER.ZIP", 200, 2) +
           match_line(true, "EARLY.ZIP", 200, 2, "100%/ 50%/100%  ") + separator() +
           contents_trailer(4, 0)},
      {{"/Report=DUPCONTENTS", "/DateMatch"},
       contents_header("80", true, false) + eighty + contents_trailer(2, 0)},
      {{"/Report=DUPCONTENTS", "/DateMatch", "/SizeMatch", "/Percent=50"},
       contents_header("50", true, true) + eighty + source_line("EARLY.ZIP", 200, 2) +
           match_line(true, "LATER.ZIP", 200, 2, "100%/ 50%/100%  ") + separator() +
           source_line("LATER.ZIP", 200, 2) +
           match_line(true, "EARLY.ZIP", 200, 2, "100%/ 50%/100%  ") + separator() +
           contents_trailer(4, 0)},
      {{"/Report=DUPCONTENTS", "/SizeMatch", "/Percent=90"},
       contents_header("90", false, true) + source_line("EARLY.ZIP", 200, 2) +
           match_line(true, "LATER.ZIP", 200, 2, "100%/ 50%/100%  ") + separator() +
           source_line("LATER.ZIP", 200, 2) +
           match_line(true, "EARLY.ZIP", 200, 2, "100%/ 50%/100%  ") + separator() +
           contents_trailer(2, 0)},
  };
  for (const Case& c : cases) {
    analyze(c.args);
    // The cases have 1, 2, 4 and 3 arguments, so the count is enough to tell which one failed.
    EXPECT_EQ(c.report, report_) << c.args.size();
  }
}

TEST_F(AnalyzeContentsTest, PercentZeroListsEveryArchiveThatSharesAName) {
  builder_.add_archive("XY.ZIP", 100, {}, area1_, {member("X.TXT", 1), member("Y.TXT", 1)});
  builder_.add_archive("YZ.ZIP", 100, {}, area1_, {member("Y.TXT", 1), member("Z.TXT", 1)});
  // No other archive holds W.TXT, so this one must stay out of the report even though 0% would
  // satisfy the threshold.
  builder_.add_archive("W.ZIP", 100, {}, area1_, {member("W.TXT", 1)});
  // Z.TXT has size 2 here and 1 in YZ.ZIP. The two archives therefore share 50% of names and dates
  // but 0% of sizes, and are still listed.
  builder_.add_archive("ZX.ZIP", 100, {}, area1_, {member("Z.TXT", 2), member("X.TXT", 1)});
  analyze({"/Report=DUPCONTENTS", "/Percent=0"});
  EXPECT_EQ(
      contents_header("0", false, false) + source_line("XY.ZIP", 100, 2) +
          match_line(true, "YZ.ZIP", 100, 2, " 50%/ 50%/ 50%  ") +
          match_line(false, "ZX.ZIP", 100, 2, " 50%/ 50%/ 50%  ") + separator() +
          source_line("YZ.ZIP", 100, 2) + match_line(true, "XY.ZIP", 100, 2, " 50%/ 50%/ 50%  ") +
          match_line(false, "ZX.ZIP", 100, 2, " 50%/ 50%/  0%  ") + separator() +
          source_line("ZX.ZIP", 100, 2) + match_line(true, "XY.ZIP", 100, 2, " 50%/ 50%/ 50%  ") +
          match_line(false, "YZ.ZIP", 100, 2, " 50%/ 50%/  0%  ") + separator() +
          contents_trailer(3, 0),
      report_);
}

TEST_F(AnalyzeContentsTest, NoMatchGivesHeaderAndTrailerOnly) {
  builder_.add_archive("ONE.ZIP", 100, {}, area1_, {member("ONE.TXT", 1)});
  builder_.add_archive("TWO.ZIP", 100, {}, area1_, {member("TWO.TXT", 1)});
  // An archive without members must appear neither as a source nor as a match, whatever a share of
  // zero members might be taken to mean.
  builder_.add_archive("EMPTY.ZIP", 100, {}, area1_, {});
  RunResult r = analyze({"/Report=DUPCONTENTS", "/Quiet"});
  EXPECT_EQ(contents_header("80", false, false) + contents_trailer(0, 0), report_);
  // /Quiet suppresses the closing summary as well, leaving the banner alone.
  EXPECT_EQ(banner(), r.output);
}

TEST_F(AnalyzeContentsTest, SourceHoldingANameTwiceFindsAllOfItselfInASmallerArchive) {
  builder_.add_archive("TWICE.ZIP", 300, {}, area1_,
                       {member("X.TXT", 1), member("X.TXT", 1), member("Y.TXT", 1)});
  builder_.add_archive("ONCE.ZIP", 200, {}, area1_, {member("X.TXT", 1), member("Y.TXT", 1)});
  analyze({"/Report=DUPCONTENTS"});
  // All 3 members of TWICE.ZIP are found in ONCE.ZIP, but the match is neither perfect, as the
  // counts differ (3 and 2), nor an inclusion, as the match is the smaller archive. The label is
  // therefore empty. The other way round, 2 of 2 are found in a larger archive, which is an
  // inclusion.
  EXPECT_EQ(contents_header("80", false, false) + source_line("TWICE.ZIP", 300, 3) +
                match_line(true, "ONCE.ZIP", 200, 2, "") + separator() +
                source_line("ONCE.ZIP", 200, 2) +
                match_line(true, "TWICE.ZIP", 300, 3, "Included Within ") + separator() +
                contents_trailer(2, 0),
            report_);
}

TEST_F(AnalyzeContentsTest, RedundantTotalGoesBeyondThirtyTwoBits) {
  for (const char* name : {"HUGE1.ZIP", "HUGE2.ZIP", "HUGE3.ZIP"}) {
    // Each size still fits a signed 32-bit integer, whose maximum is 2147483647. Only the sum of
    // the two copies, 4000000000, exceeds it.
    builder_.add_archive(name, 2000000000, {}, area1_, numbered_members(3));
  }
  RunResult r = analyze({"/Report=DUPCONTENTS"});
  // The sizes have ten digits, more than the seven of the column. That width is a minimum, so the
  // line grows and nothing is cut off.
  EXPECT_EQ(contents_header("80", false, false) + source_line("HUGE1.ZIP", 2000000000, 3) +
                match_line(true, "HUGE2.ZIP", 2000000000, 3, "Perfect Match   ") +
                match_line(false, "HUGE3.ZIP", 2000000000, 3, "Perfect Match   ") + separator() +
                contents_trailer(1, 4000000000),
            report_);
  EXPECT_EQ(opening() +
                "Wrote 1 file groups to analysis report\n"
                "Redundant disk space used: 4000000000 bytes\n",
            r.output);
}

TEST_F(AnalyzeContentsTest, ReportsOfOneRunFollowEachOtherInTheOrderAsked) {
  // In file order the Z archive comes first; the name report sorts it last.
  builder_.add_archive("ZZCOPY.ZIP", 300, {}, area1_, numbered_members(3));
  builder_.add_archive("AACOPY.ZIP", 300, {}, area1_, numbered_members(3));
  // The two texts differ only in which archive is the source, and so reveal the order of the list
  // at the time of each report.
  std::string first_z = source_line("ZZCOPY.ZIP", 300, 3) +
                        match_line(true, "AACOPY.ZIP", 300, 3, "Perfect Match   ") + separator();
  std::string first_a = source_line("AACOPY.ZIP", 300, 3) +
                        match_line(true, "ZZCOPY.ZIP", 300, 3, "Perfect Match   ") + separator();
  std::string contents = contents_header("80", false, false);

  // Types may be abbreviated and written in lower case: dupa runs the name report and DUPC the
  // contents report. The name report finds no group, because the first five characters, ZZCOP and
  // AACOP, differ.
  RunResult r = analyze({"/Report=(DUPCONTENTS,DUPCONTENTS,junk,dupa,DUPC)", "/Quiet"});
  // The grouped bits are cleared for each report, so a second report finds
  // the same groups; after the name report the list stays sorted.
  EXPECT_EQ(contents + first_z + contents_trailer(1, 300) + contents + first_z +
                contents_trailer(1, 300) + names_header(5) + names_trailer(0) + contents + first_a +
                contents_trailer(1, 300),
            report_);
  // An unknown type is named in upper case and skipped. The reports after it still run, and the
  // exit code stays 0.
  EXPECT_EQ(banner() + "Unkown report type 'JUNK'\n", r.output);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(AnalyzeContentsTest, IncludesFollowTheSourceAndMatchLines) {
  dir_.write_file("area1/FILES.BBS",
                  "ORIGINAL.ZIP The original\n"
                  "PARTIAL.ZIP\n");
  builder_.add_archive("ORIGINAL.ZIP", 300, {}, area1_, numbered_members(3));
  builder_.add_archive("PARTIAL.ZIP", 300, {}, area1_, numbered_members(2));
  builder_.add_archive("ELSEWHERE.ZIP", 300, {}, area2_, numbered_members(3));
  RunResult r = analyze({"/Report=DUPCONTENTS", "/Percent=50", "/Include=(desc,addr,path)"});
  std::string a1 = " [" + area1() + "]";
  std::string a2 = " [" + area2() + "]";
  // Includes are printed as address, path and description, not in the order asked. Addresses grow
  // by 52 per archive, whether it has 3 members or 2. Two of three members give 67%, rounded up
  // from 66.7. ELSEWHERE.ZIP appears in both groups but is a perfect copy only in the first, so
  // its 300 bytes count once.
  EXPECT_EQ(
      contents_header("50", false, false) +
          source_line("ORIGINAL.ZIP", 300, 3, " [ADDR:0000000]" + a1 + " [DESC: The original]") +
          match_line(true, "PARTIAL.ZIP", 300, 2, " 67%/ 67%/ 67%  ",
                     " [ADDR:0000052]" + a1 + " [DESC: ???]") +
          match_line(false, "ELSEWHERE.ZIP", 300, 3, "Perfect Match   ",
                     " [ADDR:0000104]" + a2 + " [DESC: ???]") +
          separator() +
          source_line("PARTIAL.ZIP", 300, 2, " [ADDR:0000052]" + a1 + " [DESC: ???]") +
          match_line(true, "ORIGINAL.ZIP", 300, 3, "Included Within ",
                     " [ADDR:0000000]" + a1 + " [DESC: The original]") +
          match_line(false, "ELSEWHERE.ZIP", 300, 3, "Included Within ",
                     " [ADDR:0000104]" + a2 + " [DESC: ???]") +
          separator() + contents_trailer(2, 300),
      report_);
  // The message comes once for each of the two lines that show ELSEWHERE.ZIP, and before the
  // summary.
  EXPECT_EQ(opening() + "Could not open FILES.BBS file '" + area2() + "/FILES.BBS'\n" +
                "Could not open FILES.BBS file '" + area2() + "/FILES.BBS'\n" +
                "Wrote 2 file groups to analysis report\n"
                "Redundant disk space used: 300 bytes\n",
            r.output);
}

}  // namespace
}  // namespace dupsift::testing
