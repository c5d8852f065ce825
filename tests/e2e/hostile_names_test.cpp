// Hostile names: FILES.BBS entries and member names with shell syntax,
// control characters, bytes above 127 and lines of thousands of
// characters. Nothing in a name runs, every name reaches the archiver as one
// argument, and nothing is written outside its field or its section.
#include <gtest/gtest.h>

#include "support/collection.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// A member name column of 20 characters, as wide as the field.
constexpr char kWideFormat[] = "zzzzzzzz  mm-dd-yy  hh:ii  ffffffffffffffffffff";

class HostileNamesTest : public ::testing::Test {
 protected:
  // The ARJ archiver `args` notes how many arguments it got and the archive
  // path, then lists the archive with cat.
  void SetUp() override {
    // One archiver at a time, in list order.
    c_.write_config({"area1"},
                    std::string("ListJobs 1\nArchiveExtension ARJ\nArchiveList \"args %a\"\n"
                                "ArchiveListFormat \"") +
                        kWideFormat + "\"\n");
    c_.write_program("args", "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> " +
                                 shell_quote(c_.root() + "/args.txt") + "\nexec cat \"$1\"\n");
  }

  // Writes an archive of area1 holding the listing, with a fixed date.
  void write_archive(const std::string& name, const std::string& listing) {
    c_.write("area1/" + name, listing);
    c_.touch("area1/" + name, "199502030405.06");
  }
  std::string member_line(const std::string& name) const {
    return listing_line(10, "12-31-94", "13:45", name) + "\n";
  }
  // The summary line of an archive of area1 holding the one member.
  std::string indexed(const std::string& name, const std::string& listing,
                      const std::string& member) const {
    return c_.root() + "/area1\\" + name + " " + std::to_string(listing.size()) +
           " 1995-02-03 04:05:06: " + member + " 10 1994-12-31 13:45:00";
  }
  // What the archiver was given for an archive of area1.
  std::string argument(const std::string& name) const {
    return "1 " + c_.root() + "/area1/" + name + "\n";
  }
  // Every file anywhere in the collection that a name would have created.
  std::string pwned() const {
    TempDir out;
    EXPECT_EQ(0, run_shell("find " + shell_quote(c_.root()) + " -name 'PWNED*' > " +
                           shell_quote(out.path() + "/found")));
    return out.read_file("found");
  }
  std::string area_listing() const {
    TempDir out;
    EXPECT_EQ(0, run_shell("ls -A " + shell_quote(c_.root() + "/area1") + " > " +
                           shell_quote(out.path() + "/list")));
    return out.read_file("list");
  }

  Collection c_;
};

TEST_F(HostileNamesTest, ShellSyntaxInANameIsNeverRun) {
  // Each name would create a PWNED file if a shell ever read it.
  const std::vector<std::string> names = {
      "$(>PWNED1)A.ARJ", "`>PWNED2`B.ARJ",  "C;>PWNED3;.ARJ", "D|>PWNED4.ARJ",
      "E&>PWNED5.ARJ",   "F'\">PWNED6.ARJ", "G*?[A].ARJ",     "H<$HOME.ARJ",
  };
  const std::string member = "$(>PWNED7)`>PWNED8`";
  std::string list;
  std::vector<std::string> expected;
  std::string arguments;
  std::string display;
  for (const std::string& name : names) {
    std::string listing = member_line(member);
    write_archive(name, listing);
    list += name + "  an archive with a strange name\n";
    expected.push_back(indexed(name, listing, member));
    arguments += argument(name);
    display += str_printf(
        "\nArchive: %-12s | %7d | 02/03/1995 04:05:06\n"
        "         %-12s | %7d | 12/31/1994 13:45:00\n",
        name.c_str(), static_cast<int>(listing.size()), member.c_str(), 10);
  }
  c_.write("area1/FILES.BBS", list);
  std::string files = area_listing();

  RunResult r = c_.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(expected, c_.summary());
  EXPECT_EQ(arguments, c_.read("args.txt"));

  RunResult shown = c_.run({"display", "database", "main", "/Quiet"});
  EXPECT_EQ(display, shown.output);
  EXPECT_EQ(banner(), shown.errors);
  EXPECT_EQ(0, shown.exit_code);
  RunResult update = c_.run({"update", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), update.output);
  EXPECT_EQ(0, update.exit_code);

  EXPECT_EQ("", pwned());
  EXPECT_EQ(files, area_listing());
  EXPECT_EQ(list, c_.read("area1/FILES.BBS"));
}

TEST_F(HostileNamesTest, ControlCharactersAndBytesAbove127) {
  // A line that begins with a control character or a byte above 126 is no
  // entry; inside a name both are kept as they are.
  struct Case {
    std::string name;
    bool entry;
  };
  const Case cases[] = {
      {"\x01LEAD.ARJ", false},     {"\xe9LEAD.ARJ", false},  {"\x1b[2JLEAD.ARJ", false},
      {"IN\x01\x1b[2J.ARJ", true}, {"IN\xe9\xff.ARJ", true}, {"IN\rCR.ARJ", true},
      {"IN\x7f.ARJ", true},
  };
  std::string list;
  std::vector<std::string> expected;
  for (const Case& k : cases) {
    std::string listing = member_line("OK.TXT");
    write_archive(k.name, listing);
    list += k.name + "  described\r\n";
    if (k.entry) expected.push_back(indexed(k.name, listing, "OK.TXT"));
  }
  c_.write("area1/FILES.BBS", list);

  RunResult r = c_.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner(), r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(expected, c_.summary());
  EXPECT_EQ(0, c_.run({"update", "database", "main", "/Quiet"}).exit_code);
  EXPECT_EQ(expected, c_.summary());
}

TEST_F(HostileNamesTest, MemberNamesOutsidePrintableAsciiAreNotMembers) {
  write_archive("MIXED.ARJ", member_line("A\x01"
                                         "B.TXT") +
                                 member_line("\xc9T\xc9.TXT") + member_line("TAB\tX.TXT") +
                                 member_line("OK;|&>.TXT"));
  write_archive("NONE.ARJ", member_line("A\x1b"
                                        "B.TXT") +
                                member_line("\xff\xfe"));
  c_.write("area1/FILES.BBS", "MIXED.ARJ  some good\nNONE.ARJ  none good\n");

  RunResult r = c_.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() + "No valid files found in archive '" + c_.root() +
                "/area1/NONE.ARJ'.  Archive is either corrupt, or internal files have invalid "
                "dates.\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(std::vector<std::string>{c_.root() +
                                     "/area1\\MIXED.ARJ 145 1995-02-03 04:05:06: OK;|&>.TXT 10 "
                                     "1994-12-31 13:45:00"},
            c_.summary());
}

TEST_F(HostileNamesTest, LinesOfThousandsOfCharactersStayInTheirFields) {
  const std::string long_name = std::string(2996, 'X') + ".ARJ";
  const std::string description(3000, 'd');
  const std::string long_member = std::string(2990, 'M');
  write_archive("DESC.ARJ", member_line(long_member));
  c_.write("area1/FILES.BBS",
           long_name + "  a name of 3,000 characters\n" + "DESC.ARJ " + description + "\n");

  RunResult r = c_.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() + "File name '" + long_name + "' is longer than 20 characters -- skipping.\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  // The member's name is cut to its field of 20 characters.
  EXPECT_EQ(
      std::vector<std::string>{indexed("DESC.ARJ", member_line(long_member), std::string(20, 'M'))},
      c_.summary());
  DatabaseFiles files = c_.database();
  ASSERT_EQ(1u, files.archives.size());
  EXPECT_EQ(1, files.archives[0].member_count);
  EXPECT_EQ(41u, c_.read("db/main.con").size());
}

// A name with a path in it is joined to its section's directory; one that
// climbs out of it never has an archiver, since its extension starts at the
// first ".".
TEST_F(HostileNamesTest, NamesThatClimbOutOfTheSectionAreNotArchives) {
  c_.write("OUT.ARJ", member_line("SECRET.TXT"));
  c_.write("area1/SUB/IN.ARJ", member_line("OK.TXT"));
  c_.touch("area1/SUB/IN.ARJ", "199502030405.06");
  c_.write("area1/FILES.BBS",
           "..\\OUT.ARJ  up\n../OUT.ARJ  up\nSUB\\..\\..\\OUT.ARJ  up and down\n"
           "SUB\\IN.ARJ  down\n");

  // A name with a separator names a file of another directory, which may
  // lie outside the section: it is skipped like the names that climb out.
  RunResult r = c_.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() +
                "FILES.BBS entry 'SUB\\IN.ARJ' names no file of the section's directory -- "
                "skipping.\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(std::vector<std::string>{}, c_.summary());
  EXPECT_EQ("", c_.read("args.txt"));
}

}  // namespace
}  // namespace dupsift::testing
