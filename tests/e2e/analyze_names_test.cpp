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
  // Size and member count are fixed, so archives expected through this helper must be added with
  // 1200 bytes and kTwoMembers.
  return str_printf("  %-12s |    1200 | %s |   2\n", name.c_str(), date.c_str());
}

const std::vector<ContentsRecord> kTwoMembers = {member("README.TXT", 100),
                                                 member("FILE_ID.DIZ", 40)};

TEST_F(AnalyzeNamesTest, EmptyDatabaseGivesHeaderAndTrailerOnly) {
  struct Case {
    std::vector<std::string> args;
    bool quiet;
  };
  // The empty argument list shows the defaults: the name report is chosen without /Report, and
  // five characters of the name are compared without /Basenum.
  const Case cases[] = {{{}, false}, {{"/Report=DUPARCHIVENAMES", "/Quiet"}, true}};
  for (const Case& c : cases) {
    RunResult r = analyze(c.args);
    EXPECT_EQ(names_header(5) + names_trailer(0), report_);
    EXPECT_EQ(c.quiet ? banner() : opening() + "Wrote 0 file groups to analysis report\n",
              r.output);
    EXPECT_EQ(0, r.exit_code);
  }
}

TEST_F(AnalyzeNamesTest, SingleArchiveShowsNoProgressLine) {
  // A lone archive has nothing to be compared with, so no group can arise.
  builder_.add_archive("ONLY.ZIP", 1200, {}, area1_, kTwoMembers);
  RunResult r = analyze();
  EXPECT_EQ(names_header(5) + names_trailer(0), report_);
  EXPECT_EQ(opening() + "Wrote 0 file groups to analysis report\n", r.output);
}

TEST_F(AnalyzeNamesTest, GroupsOfEqualPrefixComeNewestFirst) {
  builder_.add_archive("ABCDE1.ZIP", 1200, {1993, 2, 28, 23, 59, 58}, area1_, kTwoMembers);
  builder_.add_archive("ZZTOP.ZIP", 1200, {1990, 1, 1}, area1_, kTwoMembers);
  // The fifth character differs from that of ABCDE1.ZIP, so with the default of five this archive
  // stays alone and is not reported, although it is the newest of all.
  builder_.add_archive("ABCDF1.ZIP", 1200, {1999, 1, 1}, area1_, kTwoMembers);
  builder_.add_archive("ABCDE2.ZIP", 1200, {1993, 3, 1, 0, 0, 0}, area2_, kTwoMembers);
  builder_.add_archive("QQQQQ1.ZIP", 1200, {1994, 6, 1, 9, 0, 0}, area1_, kTwoMembers);
  builder_.add_archive("QQQQQ2.ZIP", 1200, {1994, 6, 1, 10, 0, 0}, area1_, kTwoMembers);
  builder_.add_archive("QQQQQ3.ZIP", 1200, {1994, 7, 1, 8, 30, 0}, area1_, kTwoMembers);
  builder_.add_archive("ZZTOP2.ZIP", 1200, {1991, 1, 1}, area1_, kTwoMembers);

  RunResult r = analyze();
  // Groups come in order of name, each after an empty line, wherever their archives stand in the
  // database. Within a group the later day comes first, so 03/01/1993 precedes 02/28/1993.
  EXPECT_EQ(names_header(5) + "\n" + name_line("ABCDE2.ZIP", "03/01/1993 00:00:00") +
                name_line("ABCDE1.ZIP", "02/28/1993 23:59:58") + "\n" +
                // Archives of the same day keep their order, whatever their times.
                name_line("QQQQQ3.ZIP", "07/01/1994 08:30:00") +
                name_line("QQQQQ1.ZIP", "06/01/1994 09:00:00") +
                name_line("QQQQQ2.ZIP", "06/01/1994 10:00:00") + "\n" +
                name_line("ZZTOP2.ZIP", "01/01/1991 00:00:00") +
                name_line("ZZTOP.ZIP", "01/01/1990 00:00:00") + names_trailer(3),
            report_);
  // Progress lines are shown on a terminal only.
  EXPECT_EQ(opening() + "Wrote 3 file groups to analysis report\n", r.output);
}

TEST_F(AnalyzeNamesTest, BasenumSetsHowMuchOfTheNameMustAgree) {
  struct Case {
    int basenum;
    std::vector<std::string> names;                // in database order
    std::vector<std::vector<std::string>> groups;  // as the report lists them
  };
  // Names shorter than Basenum are compared whole: at 8, AB.ZIP does not match AB.ZIPS. ABCDEFGH
  // and ABCDEFGX differ only in the eighth character, so they part at 8 and join at 7. At 12 the
  // extension counts too, and .ZIX falls out. At 1, BA.ZIP and BB.ZIP meet although AB.ZIP stands
  // between them in the database.
  const Case cases[] = {
      {8, {"AB.ZIP", "ABCDEFGH.ZIP", "AB.ZIPS", "ABCDEFGX.ZIP", "AB.ZIP"}, {{"AB.ZIP", "AB.ZIP"}}},
      {12, {"ABCDEFGH.ZIP", "ABCDEFGH.ZIX", "ABCDEFGH.ZIP"}, {{"ABCDEFGH.ZIP", "ABCDEFGH.ZIP"}}},
      {7, {"ABCDEFGH.ZIP", "ABCDEFGX.ZIP", "B.ZIP"}, {{"ABCDEFGH.ZIP", "ABCDEFGX.ZIP"}}},
      {1, {"BA.ZIP", "AB.ZIP", "BB.ZIP", "CC.ZIP"}, {{"BA.ZIP", "BB.ZIP"}}},
  };
  for (const Case& c : cases) {
    // Each case needs an empty database, or the archives of earlier cases would join its groups.
    // The sections have to be added again as well, before any archive that refers to them.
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
      // Archives added with an empty stamp are expected with this date.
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
  // No section of this database is meant by 9999, so the path is unknown and the description with
  // it.
  builder_.add_archive("FOO4.ZIP", 1200, {1995, 2, 2}, 9999, kTwoMembers);
  builder_.add_archive("FOO5.ZIP", 1200, {1995, 1, 1}, area1_, kTwoMembers);

  RunResult r = analyze({"/Basenum=3", "/Include=(paths,descriptions,addresses)"});
  // The unknown path is padded to the width of a real one to keep the descriptions aligned. The
  // subtraction is unsigned and needs a path of at least three characters.
  std::string unknown_path = "???" + std::string(area1().size() - 3, ' ');
  // Drops the line end of name_line so that the includes can follow on the same line.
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
  // Only the list of area2 is reported as unopened. The archive with the unknown section causes no
  // message of its own.
  EXPECT_EQ(opening() + "Could not open FILES.BBS file '" + area2() + "/FILES.BBS'\n" +
                "Wrote 1 file groups to analysis report\n",
            r.output);
}

TEST_F(AnalyzeNamesTest, WithoutOutputStandardOutputHoldsTheReportAlone) {
  builder_.add_archive("SAMEA1.ZIP", 1200, {1994, 1, 2}, area1_, kTwoMembers);
  builder_.add_archive("SAMEA2.ZIP", 1200, {1994, 1, 1}, area1_, kTwoMembers);
  // Its name matches no other, but its members equal those of the SAMEA archives, so it appears in
  // the contents report only.
  builder_.add_archive("OTHER.ZIP", 1200, {1994, 1, 1}, area2_, kTwoMembers);
  // Both reports, with a message (a list that cannot be opened) among them.
  const std::vector<std::string> qualifiers = {"/Report=(DUPARCHIVENAMES,DUPCONTENTS)",
                                               "/Include=(desc,path)"};
  RunResult to_file = analyze(qualifiers);
  // These checks stop the test early, because the comparisons below would prove little if the
  // first run had failed or had produced no contents report or no message.
  ASSERT_EQ(0, to_file.exit_code);
  ASSERT_NE(std::string::npos, report_.find("Archive Contents Analysis Report"));
  ASSERT_NE(std::string::npos, to_file.output.find("Could not open FILES.BBS file"));

  std::vector<std::string> words = {"analyze", "database", "main"};
  words.insert(words.end(), qualifiers.begin(), qualifiers.end());
  // The same qualifiers are run directly, without /Output. This comes second because report_ and
  // to_file hold what it is compared with.
  RunResult r = run_dupsift(root_, words, {{"TZ", "UTC"}});
  EXPECT_EQ(0, r.exit_code);
  // The whole output must equal the report file, so a single banner or message line on standard
  // output would fail here.
  EXPECT_EQ(report_, r.output);
  // What /Output leaves on standard output goes to standard error instead.
  EXPECT_EQ(to_file.output, r.errors);
}
}  // namespace
}  // namespace dupsift::testing
