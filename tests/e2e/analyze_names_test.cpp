// ANALYZE DATABASE with the DUPARCHIVENAMES report, end to end: databases
// written by the test, the real binary, the whole report and screen output.
#include <gtest/gtest.h>

#include "support/analyze_fixture.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

using AnalyzeNamesTest = AnalyzeTest;

// A name line of an archive of 1200 bytes and 2 members.
std::string name_line(const std::string& name, const std::string& date) {
  return str_printf("  %-12s |    1200 | %s |   2\n", name.c_str(), date.c_str());
}

const std::vector<ContentsRecord> kTwoMembers = {member("README.TXT", 100),
                                                 member("FILE_ID.DIZ", 40)};

TEST_F(AnalyzeNamesTest, EmptyDatabaseGivesHeaderAndTrailerOnly) {
  struct Case {
    std::vector<std::string> args;
    bool quiet;
  };
  const Case cases[] = {{{}, false}, {{"/Report=DUPARCHIVENAMES", "/Quiet"}, true}};
  for (const Case& c : cases) {
    RunResult r = analyze(c.args);
    EXPECT_EQ(names_header(5) + names_trailer(0), report_);
    EXPECT_EQ(c.quiet ? banner() : opening() + "\nWrote 0 file groups to analysis report\n",
              r.output);
    EXPECT_EQ(0, r.exit_code);
  }
}

TEST_F(AnalyzeNamesTest, SingleArchiveShowsNoProgressLine) {
  builder_.add_archive("ONLY.ZIP", 1200, {}, area1_, kTwoMembers);
  RunResult r = analyze();
  EXPECT_EQ(names_header(5) + names_trailer(0), report_);
  EXPECT_EQ(opening() + "\nWrote 0 file groups to analysis report\n", r.output);
}

TEST_F(AnalyzeNamesTest, GroupsOfEqualPrefixComeNewestFirst) {
  builder_.add_archive("ABCDE1.ZIP", 1200, {1993, 2, 28, 23, 59, 58}, area1_, kTwoMembers);
  builder_.add_archive("ZZTOP.ZIP", 1200, {1990, 1, 1}, area1_, kTwoMembers);
  builder_.add_archive("ABCDF1.ZIP", 1200, {1999, 1, 1}, area1_, kTwoMembers);
  builder_.add_archive("ABCDE2.ZIP", 1200, {1993, 3, 1, 0, 0, 0}, area2_, kTwoMembers);
  builder_.add_archive("QQQQQ1.ZIP", 1200, {1994, 6, 1, 9, 0, 0}, area1_, kTwoMembers);
  builder_.add_archive("QQQQQ2.ZIP", 1200, {1994, 6, 1, 10, 0, 0}, area1_, kTwoMembers);
  builder_.add_archive("QQQQQ3.ZIP", 1200, {1994, 7, 1, 8, 30, 0}, area1_, kTwoMembers);
  builder_.add_archive("ZZTOP2.ZIP", 1200, {1991, 1, 1}, area1_, kTwoMembers);

  RunResult r = analyze();
  EXPECT_EQ(names_header(5) + "\n" + name_line("ABCDE2.ZIP", "03/01/1993 00:00:00") +
                name_line("ABCDE1.ZIP", "02/28/1993 23:59:58") + "\n" +
                // Archives of the same day keep their order, whatever their times.
                name_line("QQQQQ3.ZIP", "07/01/1994 08:30:00") +
                name_line("QQQQQ1.ZIP", "06/01/1994 09:00:00") +
                name_line("QQQQQ2.ZIP", "06/01/1994 10:00:00") + "\n" +
                name_line("ZZTOP2.ZIP", "01/01/1991 00:00:00") +
                name_line("ZZTOP.ZIP", "01/01/1990 00:00:00") + names_trailer(3),
            report_);
  EXPECT_EQ(opening() + progress(2, 8, "ABCDE2.ZIP") + progress(3, 8, "ABCDF1.ZIP") +
                progress(4, 8, "QQQQQ1.ZIP") + progress(5, 8, "QQQQQ2.ZIP") +
                progress(6, 8, "QQQQQ3.ZIP") + progress(7, 8, "ZZTOP.ZIP") +
                progress(8, 8, "ZZTOP2.ZIP") + "\nWrote 3 file groups to analysis report\n",
            r.output);
}

TEST_F(AnalyzeNamesTest, BasenumSetsHowMuchOfTheNameMustAgree) {
  struct Case {
    int basenum;
    std::vector<std::string> names;                // in database order
    std::vector<std::vector<std::string>> groups;  // as the report lists them
  };
  const Case cases[] = {
      {8, {"AB.ZIP", "ABCDEFGH.ZIP", "AB.ZIPS", "ABCDEFGX.ZIP", "AB.ZIP"}, {{"AB.ZIP", "AB.ZIP"}}},
      {0, {"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"}, {{"ONE.ZIP", "TWO.ZIP", "THREE.ZIP"}}},
      {7, {"ABCDEFGH.ZIP", "ABCDEFGX.ZIP", "B.ZIP"}, {{"ABCDEFGH.ZIP", "ABCDEFGX.ZIP"}}},
      {1, {"BA.ZIP", "AB.ZIP", "BB.ZIP", "CC.ZIP"}, {{"BA.ZIP", "BB.ZIP"}}},
  };
  for (const Case& c : cases) {
    builder_ = DatabaseBuilder();
    area1_ = builder_.add_section(area1() + "/FILES.BBS", area1());
    area2_ = builder_.add_section(area2() + "/FILES.BBS", area2());
    for (const std::string& name : c.names) {
      builder_.add_archive(name, 1200, {}, area1_, kTwoMembers);
    }
    RunResult r = analyze({"/Basenum=" + std::to_string(c.basenum), "/Quiet"});
    std::string expected = names_header(c.basenum);
    for (const auto& group : c.groups) {
      expected += "\n";
      for (const std::string& name : group) expected += name_line(name, "01/01/1994 00:00:00");
    }
    EXPECT_EQ(expected + names_trailer(static_cast<int>(c.groups.size())), report_)
        << "Basenum " << c.basenum;
    EXPECT_EQ(banner(), r.output);
  }
}

TEST_F(AnalyzeNamesTest, IncludesCarryAddressPathAndDescription) {
  dir_.write_file("area1/FILES.BBS",
                  "FOO1.ZIP     The first foo\n"
                  "  FOO2.ZIP   A continued line is not an entry\n"
                  "foo2.zip\n"
                  "FOO5.ZIP     \n"
                  "FOO1.ZIP     A second entry that is never read\r\n");
  builder_.add_archive("FOO1.ZIP", 1200, {1995, 5, 5}, area1_, kTwoMembers);
  builder_.add_archive("FOO2.ZIP", 1200, {1995, 4, 4}, area1_, kTwoMembers);
  builder_.add_archive("FOO3.ZIP", 1200, {1995, 3, 3}, area2_, kTwoMembers);
  builder_.add_archive("FOO4.ZIP", 1200, {1995, 2, 2}, 9999, kTwoMembers);
  builder_.add_archive("FOO5.ZIP", 1200, {1995, 1, 1}, area1_, kTwoMembers);

  RunResult r = analyze({"/Basenum=3", "/Include=(paths,descriptions,addresses)"});
  std::string unknown_path = "???" + std::string(area1().size() - 3, ' ');
  auto line = [](const std::string& name, const std::string& date) {
    std::string text = name_line(name, date);
    text.pop_back();
    return text;
  };
  EXPECT_EQ(names_header(3) + "\n" + line("FOO1.ZIP", "05/05/1995 00:00:00") + " [ADDR:0000000] [" +
                area1() + "] [DESC: The first foo]\n" + line("FOO2.ZIP", "04/04/1995 00:00:00") +
                " [ADDR:0000052] [" + area1() + "] [DESC: ???]\n" +
                line("FOO3.ZIP", "03/03/1995 00:00:00") + " [ADDR:0000104] [" + area2() +
                "] [DESC: ???]\n" + line("FOO4.ZIP", "02/02/1995 00:00:00") + " [ADDR:0000156] [" +
                unknown_path + "] [DESC: ???]\n" + line("FOO5.ZIP", "01/01/1995 00:00:00") +
                " [ADDR:0000208] [" + area1() + "] [DESC: ]\n" + names_trailer(1),
            report_);
  EXPECT_EQ(opening() + progress(2, 5, "FOO2.ZIP") + progress(3, 5, "FOO3.ZIP") +
                progress(4, 5, "FOO4.ZIP") + progress(5, 5, "FOO5.ZIP") +
                "Could not open FILES.BBS file '" + area2() + "/FILES.BBS'\n" +
                "\nWrote 1 file groups to analysis report\n",
            r.output);
}

TEST_F(AnalyzeNamesTest, WithoutOutputTheProgressLinesStandAmongTheReportLines) {
  builder_.add_archive("SAMEA1.ZIP", 1200, {1994, 1, 2}, area1_, kTwoMembers);
  builder_.add_archive("SAMEA2.ZIP", 1200, {1994, 1, 1}, area1_, kTwoMembers);
  builder_.write(root_ + "/db", "MAIN");
  RunResult r = run_dupsift(root_, {"analyze", "database", "main"}, {{"TZ", "UTC"}});
  EXPECT_EQ(opening() + names_header(5) + progress(2, 2, "SAMEA2.ZIP") + "\n" +
                name_line("SAMEA1.ZIP", "01/02/1994 00:00:00") +
                name_line("SAMEA2.ZIP", "01/01/1994 00:00:00") + "\n" + names_trailer(1) +
                "Wrote 1 file groups to analysis report\n",
            r.output);
}

}  // namespace
}  // namespace dupsift::testing
