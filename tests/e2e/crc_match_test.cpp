// ANALYZE /CrcMatch end to end: archives made by zip, arj and 7z and LZH
// and ARC archives written by the test, indexed by BUILD with the builtin
// readers. Copies with equal names and sizes but one byte changed are told
// apart by their CRCs, identical copies across ZIP and 7Z are proven, and a
// ZIP against an ARC (CRCs of different kinds) is counted as not proven.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/collection.h"
#include "support/stored_archives.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// The members of every archive are dated 1994-01-02 13:44:00 (UTC).
const Stamp kWhen = {1994, 1, 2, 13, 44, 0};

class CrcMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"zip", "arj", "7z"}) {
      if (run_shell(std::string("command -v ") + program + " >/dev/null") != 0) {
        GTEST_SKIP() << program << " is not installed (.ci/run installs it)";
      }
    }
    std::string config = "WorkDirectory " + c_.root() + "/work\nDatabaseName MAIN\n" +
                         "DatabaseDirectory " + c_.root() + "/db\n" + "FileSection_FILESBBS " +
                         c_.root() + "/area/FILES.BBS\n";
    for (const char* extension : {"ZIP", "ARJ", "7Z", "LZH", "ARC"}) {
      config += std::string("ArchiveExtension ") + extension + "\nArchiveList builtin\n";
    }
    c_.write("Dupsift.cfg", config);

    // Identical copies: ZIP and 7Z (an empty member among them, whose CRC
    // is 0), ZIP and ARC.
    const Files f = {{"FF.EXE", program("f")}, {"FF.TXT", "read me\n"}, {"EMPTY.TXT", ""}};
    made("F.ZIP", "zip -X -q", f);
    made("F.7Z", "7z a -t7z", f);
    const Files g = {{"GG.EXE", program("g")}, {"GG.TXT", "read me too\n"}};
    made("G.ZIP", "zip -X -q", g);
    written("G.ARC", arc_archive(stored(g)));
    // Pairs with one byte of a member changed.
    pair("Z", "zip -X -q", ".ZIP");
    pair("J", "arj a -y", ".ARJ");
    pair("S", "7z a -t7z", ".7Z");
    const Files l = {{"LL.EXE", program("l")}, {"LL.TXT", "lzh\n"}};
    written("L1.LZH", lzh_archive(stored(l)));
    written("L2.LZH", lzh_archive(stored(changed(l))));
    const Files a = {{"AA.EXE", program("a")}, {"AA.TXT", "arc\n"}};
    written("A1.ARC", arc_archive(stored(a)));
    written("A2.ARC", arc_archive(stored(changed(a))));
    c_.write("area/FILES.BBS",
             "F.ZIP  f\nF.7Z  f\nG.ZIP  g\nG.ARC  g\nZ1.ZIP  z\nZ2.ZIP  z\nJ1.ARJ  j\n"
             "J2.ARJ  j\nS1.7Z  s\nS2.7Z  s\nL1.LZH  l\nL2.LZH  l\nA1.ARC  a\nA2.ARC  a\n");
    RunResult build = c_.run({"build", "database", "main"});
    ASSERT_EQ(0, build.exit_code) << build.output;
    ASSERT_EQ(std::string::npos, build.output.find("rror")) << build.output;
  }

  using Files = std::vector<std::pair<std::string, std::string>>;

  // A member of some kilobytes, its bytes drawn from `seed`.
  static std::string program(const std::string& seed) {
    std::string bytes;
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(seed[0] + i * 7 % 61);
    return bytes;
  }
  // The files with one byte of the first changed: the same names and sizes.
  static Files changed(Files files) {
    files[0].second[100] = static_cast<char>(files[0].second[100] + 1);
    return files;
  }
  static std::vector<StoredMember> stored(const Files& files) {
    std::vector<StoredMember> members;
    for (const auto& [name, data] : files) members.push_back({name, data, kWhen});
    return members;
  }

  // Makes area/`name` of the files with `command` (the archiver's command
  // words before the archive's name).
  void made(const std::string& name, const std::string& command, const Files& files) {
    const std::string staging = c_.root() + "/staging";
    ASSERT_EQ(0, run_shell("rm -rf " + shell_quote(staging)));
    std::string names;
    for (const auto& [file, data] : files) {
      c_.write("staging/" + file, data);
      c_.touch("staging/" + file, "199401021344.00");
      names += " " + file;
    }
    c_.write("area/.keep", "");
    ASSERT_EQ(0, run_shell("cd " + shell_quote(staging) + " && TZ=UTC " + command + " " +
                           shell_quote(c_.root() + "/area/" + name) + names + " >/dev/null"));
    c_.remove("area/.keep");
  }
  void written(const std::string& name, const std::string& bytes) {
    c_.write("area/" + name, bytes);
  }
  // <stem>1 and <stem>2 of the same names and sizes, a byte apart.
  void pair(const std::string& stem, const std::string& command, const std::string& extension) {
    const Files files = {{stem + stem + ".EXE", program(stem)}, {stem + stem + ".TXT", "same\n"}};
    made(stem + "1" + extension, command, files);
    made(stem + "2" + extension, command, changed(files));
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
    c_.remove("report.txt");
    RunResult r = c_.run(args);
    EXPECT_EQ(0, r.exit_code) << r.output << r.errors;
    return c_.read("report.txt");
  }

  Collection c_;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The archive lines of a report, from the first group on, with their marks
// and labels and without sizes, dates and addresses.
std::string groups_of(const std::string& report) {
  std::string lines;
  for (const std::string& line : split_lines(report)) {
    const std::string kind = line.size() < 24 ? "" : line.substr(2, 8);
    if ((kind != "Source :" && kind != "Matches:" && kind != std::string(8, ' ')) ||
        line[11] == ' ') {
      continue;
    }
    std::string name = line.substr(11, 12);
    trim_trailing(&name);
    std::string label;
    for (const char* shown : {"Perfect Match", "Included Within"}) {
      if (line.find(shown) != std::string::npos) label = std::string(" ") + shown;
    }
    lines += line.substr(0, 2) + kind + " " + name + label + "\n";
  }
  return lines;
}

TEST_F(CrcMatchTest, CrcsProveCopiesAndTellChangedOnesApart) {
  // Without /CrcMatch every pair is a perfect copy.
  const std::string plain = analyze({});
  EXPECT_EQ(
      "  Source : F.ZIP\n  Matches: F.7Z Perfect Match\n"
      "  Source : G.ZIP\n  Matches: G.ARC Perfect Match\n"
      "  Source : Z1.ZIP\n  Matches: Z2.ZIP Perfect Match\n"
      "  Source : J1.ARJ\n  Matches: J2.ARJ Perfect Match\n"
      "  Source : S1.7Z\n  Matches: S2.7Z Perfect Match\n"
      "  Source : L1.LZH\n  Matches: L2.LZH Perfect Match\n"
      "  Source : A1.ARC\n  Matches: A2.ARC Perfect Match\n",
      groups_of(plain))
      << plain;
  EXPECT_EQ(std::string::npos, plain.find("CRC")) << plain;

  // With it the changed copies match nothing, ZIP and 7Z are proven, and
  // ZIP against ARC is the one pair of comparisons not proven.
  const std::string crc = analyze({"/CrcMatch"});
  EXPECT_EQ(
      "  Source : F.ZIP\n  Matches: F.7Z Perfect Match\n"
      "  Source : G.ZIP\n  Matches: G.ARC Perfect Match\n",
      groups_of(crc))
      << crc;
  EXPECT_NE(std::string::npos,
            crc.find("                        File names within the archives\n"
                     "                        CRC of files within the archives\n"
                     "                    Member comparisons not proven by CRC: 2\n"
                     "  ===="))
      << crc;
  EXPECT_NE(std::string::npos, crc.find("  Number of matching file groups: 2\n")) << crc;
  EXPECT_EQ(crc, analyze({"/CrcMatch=1"}));
  EXPECT_EQ(plain, analyze({"/NoCrcMatch"}));
  EXPECT_EQ(plain, analyze({"/CrcMatch=0"}));
}

// A member whose CRC differs counts for nothing, its date and size neither.
TEST_F(CrcMatchTest, AChangedMemberCountsForNothing) {
  const std::string report = analyze({"/CrcMatch", "/Percent=50"});
  for (const char* changed : {"Z2.ZIP", "J2.ARJ", "S2.7Z", "L2.LZH", "A2.ARC"}) {
    SCOPED_TRACE(changed);
    bool found = false;
    for (const std::string& line : split_lines(report)) {
      if (line.compare(0, 11 + std::string(changed).size(), std::string("  Matches: ") + changed) ==
          0) {
        found = true;
        EXPECT_NE(std::string::npos, line.find("|   2 |  50%/ 50%/ 50%  ")) << line;
      }
    }
    EXPECT_TRUE(found) << report;
  }
}

// /Mark=PERFECT with /CrcMatch marks only the copy proven against the one
// kept: the 7Z, not the ARC.
TEST_F(CrcMatchTest, OnlyProvenCopiesAreMarked) {
  const std::string marked = analyze({"/CrcMatch", "/Mark=PERFECT"});
  EXPECT_EQ(
      "  Source : F.ZIP\n- Matches: F.7Z Perfect Match\n"
      "  Source : G.ZIP\n  Matches: G.ARC Perfect Match\n",
      groups_of(marked))
      << marked;
  // Marked by hand: the report without the marks, and the one line.
  std::string by_hand = analyze({"/CrcMatch"});
  size_t at = by_hand.find("  Matches: F.7Z ");
  ASSERT_NE(std::string::npos, at);
  by_hand[at] = '-';
  EXPECT_EQ(by_hand, marked);
  // Without /CrcMatch the ARC goes as well.
  EXPECT_NE(std::string::npos,
            groups_of(analyze({"/Mark=PERFECT"})).find("- Matches: G.ARC Perfect Match\n"));
}

}  // namespace
}  // namespace dupsift::testing
