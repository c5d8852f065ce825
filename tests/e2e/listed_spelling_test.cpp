// BUILD and UPDATE take the file that a FILES.BBS entry names as the list
// spells it, and say which one they indexed when only names that differ in
// case match it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collection.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

class ListedSpellingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    area_ = c_.root() + "/area";
    c_.write_config({"area"});
  }

  // An archive whose one member is named after the file it is in, so that
  // the database shows which file was read.
  void archive(const std::string& name, const std::string& member) {
    c_.write("area/" + name, listing_line(10, "12-31-94", "13:45", member) + "\n");
    c_.touch("area/" + name, "199502030405.06");
  }
  std::vector<std::string> members() const {
    std::vector<std::string> names;
    for (const ContentsRecord& record : c_.database().contents) {
      names.push_back(record.name_text());
    }
    return names;
  }
  std::string several(const std::string& listed, const std::string& indexed) const {
    return "'" + area_ + "/" + listed +
           "' matches several files that differ only in case; indexed '" + indexed + "'\n";
  }

  Collection c_;
  std::string area_;
};

TEST_F(ListedSpellingTest, EachEntryTakesTheFileItsListSpells) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // name, member
    std::string listed;
    std::string member;  // the member of the file indexed
    std::string warning;
  };
  const Case cases[] = {
      {"the exact name beside another that differs in case",
       {{"PKG00000.ZIP", "UPPER.TXT"}, {"pkg00000.zip", "LOWER.TXT"}},
       "PKG00000.ZIP",
       "UPPER.TXT",
       ""},
      {"the exact lower-case name beside the upper-case one",
       {{"PKG00000.ZIP", "UPPER.TXT"}, {"pkg00000.zip", "LOWER.TXT"}},
       "pkg00000.zip",
       "LOWER.TXT",
       ""},
      {"one file that differs from the list in case",
       {{"FOO.ZIP", "FOO.TXT"}},
       "Foo.Zip",
       "FOO.TXT",
       ""},
      {"three names that differ only in case, none as listed",
       {{"foo.zip", "LOWER.TXT"}, {"FOO.ZIP", "UPPER.TXT"}, {"Foo.Zip", "MIXED.TXT"}},
       "fOO.zIP",
       "UPPER.TXT",
       "FOO.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(0, run_shell("rm -rf " + shell_quote(area_)));
    for (const auto& [name, member] : c.files) archive(name, member);
    c_.write("area/FILES.BBS", c.listed + "  the one listed\n");

    RunResult r = c_.run({"build", "database", "main", "/Quiet"});
    EXPECT_EQ(banner() + (c.warning.empty() ? "" : several(c.listed, c.warning)), r.output);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(std::vector<std::string>{c.member}, members());
    ASSERT_EQ(1u, c_.database().archives.size());
    EXPECT_EQ(to_upper(c.listed), c_.database().archives[0].name_text());

    // UPDATE finds the same file unchanged: nothing listed again.
    std::string built = c_.database_bytes();
    r = c_.run({"update", "database", "main", "/Quiet"});
    EXPECT_EQ(banner(), r.output);
    EXPECT_EQ(built, c_.database_bytes());

    // A change of the file indexed is seen, and it is listed anew with the
    // same warning, once.
    const std::string& indexed =
        c.warning.empty() ? c.files.size() == 1 ? c.files[0].first : c.listed : c.warning;
    archive(indexed, "CHANGED.TXT");
    c_.touch("area/" + indexed, "199603040506.08");
    r = c_.run({"update", "database", "main", "/Quiet"});
    EXPECT_EQ(banner() + (c.warning.empty() ? "" : several(c.listed, c.warning)), r.output);
    EXPECT_EQ((std::vector<std::string>{c.member, "CHANGED.TXT"}), members());
  }
}

}  // namespace
}  // namespace dupsift::testing
