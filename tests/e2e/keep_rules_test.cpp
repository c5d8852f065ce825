// /Keep end to end: which perfect copy ANALYZE /Mark=PERFECT keeps by each
// rule and by lists of rules, against the report marked by hand, with the
// sections in an order the configuration gives after BUILD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collection.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

class KeepRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Four perfect copies, built in the sections' order a, b, c. X2 is the
    // smallest and the newest, X3 and X4 the largest, X3 the oldest.
    const std::string listing = listing_line(1200, "05-17-94", "10:20", "PROG.EXE") + "\n" +
                                listing_line(300, "05-17-94", "10:21", "README.TXT") + "\n";
    auto archive = [&](const std::string& relative, size_t padding, const std::string& stamp) {
      // The listing lines the template does not read only make the file larger.
      c_.write(relative, listing + std::string(padding, '=') + "\n");
      c_.touch(relative, stamp);
    };
    archive("a/X1.ZIP", 20, "199501010000.00");
    archive("b/X2.ZIP", 0, "199701010000.00");
    archive("c/X3.ZIP", 40, "199401010000.00");
    archive("c/X4.ZIP", 40, "199601010000.00");
    c_.write("a/FILES.BBS", "X1.ZIP  one\n");
    c_.write("b/FILES.BBS", "X2.ZIP  two\n");
    c_.write("c/FILES.BBS", "X3.ZIP  three\nX4.ZIP  four\n");
    c_.write_config({"a", "b", "c"});
    RunResult build = c_.run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, build.exit_code) << build.output;
    // Section c comes first now, a second, b last.
    c_.write_config({"c", "a", "b"});
    plain_ = analyze({});
  }

  std::string analyze(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"analyze",
                                     "database",
                                     "main",
                                     "/Quiet",
                                     "/Report=DUPCONTENTS",
                                     "/Include=addresses",
                                     "/Output=report.txt"};
    args.insert(args.end(), more.begin(), more.end());
    // A marked report is not written over.
    c_.remove("report.txt");
    RunResult r = c_.run(args);
    EXPECT_EQ(0, r.exit_code) << r.output;
    return c_.read("report.txt");
  }

  // The report with the lines of every name but `kept` marked '-'.
  std::string marked_by_hand(const std::string& kept) const {
    std::string marked;
    size_t start = 0;
    while (start < plain_.size()) {
      size_t end = plain_.find('\n', start) + 1;
      std::string line = plain_.substr(start, end - start);
      // An archive line names its archive from column 11.
      for (std::string name : {"X1.ZIP", "X2.ZIP", "X3.ZIP", "X4.ZIP"}) {
        if (name != kept && line.size() > 11 &&
            line.compare(11, name.size() + 1, name + " ") == 0) {
          line[0] = '-';
        }
      }
      marked += line;
      start = end;
    }
    return marked;
  }

  Collection c_;
  std::string plain_;
};

TEST_F(KeepRulesTest, EachRuleAndListKeepsTheCopyAHandWouldKeep) {
  // One group: X1.ZIP the source, the three others its perfect copies.
  ASSERT_NE(std::string::npos, plain_.find("  Source : X1.ZIP ")) << plain_;
  ASSERT_NE(std::string::npos, plain_.find("  Matches: X2.ZIP ")) << plain_;
  ASSERT_NE(std::string::npos, plain_.find("           X4.ZIP ")) << plain_;
  struct Case {
    const char* keep;
    const char* kept;
  } cases[] = {
      {"/Keep=FIRST", "X1.ZIP"},
      {"/Keep=NEWEST", "X2.ZIP"},
      {"/Keep=OLDEST", "X3.ZIP"},
      {"/Keep=LARGEST", "X3.ZIP"},  // X3 and X4: the first in the report
      {"/Keep=SMALLEST", "X2.ZIP"},
      {"/Keep=SECTION", "X3.ZIP"},  // section c, first in the configuration
      {"/Keep=(SECTION,NEWEST)", "X4.ZIP"},
      {"/Keep=(SECTION,LARGEST)", "X3.ZIP"},
      {"/Keep=(SECTION,LARGEST,NEWEST)", "X4.ZIP"},
      {"/Keep=(section, smallest, newest)", "X4.ZIP"},
      {"/Keep=(LARGEST,NEWEST)", "X4.ZIP"},
      {"/Keep=(NEWEST,SECTION)", "X2.ZIP"},
      {"/Keep=(FIRST,NEWEST)", "X1.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    EXPECT_EQ(marked_by_hand(c.kept), analyze({"/Mark=PERFECT", c.keep}));
  }
}

// The copies of sections no longer configured come after those of every
// configured one.
TEST_F(KeepRulesTest, SectionsNoLongerConfiguredComeLast) {
  c_.write_config({"b"});
  EXPECT_EQ(marked_by_hand("X2.ZIP"), analyze({"/Mark=PERFECT", "/Keep=SECTION"}));
  // The newest, X2, is in a section no longer configured.
  c_.write_config({"a"});
  EXPECT_EQ(marked_by_hand("X1.ZIP"), analyze({"/Mark=PERFECT", "/Keep=(SECTION,NEWEST)"}));
}

// Sections found by FileSectionTree stand where the statement stands.
TEST(KeepSectionTreeTest, FoundSectionsTakeThePlaceOfTheirStatement) {
  Collection c;
  const std::string listing = listing_line(1200, "05-17-94", "10:20", "PROG.EXE") + "\n" +
                              listing_line(300, "05-17-94", "10:21", "README.TXT") + "\n";
  c.write("c/X1.ZIP", listing);
  c.write("c/FILES.BBS", "X1.ZIP  one\n");
  c.write("tree/b/X2.ZIP", listing);
  c.write("tree/b/FILES.BBS", "X2.ZIP  two\n");
  const std::string tree = "FileSectionTree " + c.root() + "/tree\n";
  const std::string list_c = "FileSection_FILESBBS " + c.root() + "/c/FILES.BBS\n";
  c.write_config({}, list_c + tree);
  ASSERT_EQ(0, c.run({"build", "database", "main", "/Quiet"}).exit_code);
  auto analyze = [&](const std::string& sections) {
    c.write_config({}, sections);
    c.remove("report.txt");
    RunResult r = c.run({"analyze", "database", "main", "/Quiet", "/Report=DUPCONTENTS",
                         "/Mark=PERFECT", "/Keep=SECTION", "/Output=report.txt"});
    EXPECT_EQ(0, r.exit_code) << r.output;
    std::string marked;
    for (const char* name : {"X1.ZIP", "X2.ZIP"}) {
      std::string report = c.read("report.txt");
      size_t at = report.find(std::string(" ") + name + " ");
      if (at != std::string::npos && report[report.rfind('\n', at) + 1] == '-') marked += name;
    }
    return marked;
  };
  EXPECT_EQ("X2.ZIP", analyze(list_c + tree));
  EXPECT_EQ("X1.ZIP", analyze(tree + list_c));
}

// A list of rules as long as the qualifier's entries allow fits.
TEST_F(KeepRulesTest, AListLongerThanAWordIsTakenWhole) {
  EXPECT_EQ(marked_by_hand("X4.ZIP"),
            analyze({"/Mark=PERFECT", "/Keep=(SECTION,SMALLEST,LARGEST,NEWEST,OLDEST,FIRST)"}));
}

}  // namespace
}  // namespace dupsift::testing
