// What DISPLAY shows besides the name, size, date and time columns: the
// section directory at the end of each archive line with /Include=paths
// (after the damage tag), and with /Debug the kind of the archive's CRCs
// and each member's CRC, which DISPLAY without /Debug never shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collection.h"
#include "support/stored_archives.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// The CRC-16 an ARC archive records (polynomial 0xA001, reflected, from 0).
unsigned crc16(const std::string& data) {
  unsigned crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

class DisplayColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write("Dupsift.cfg", "WorkDirectory " + c_.root() + "/work\nDatabaseName MAIN\n" +
                                "DatabaseDirectory " + c_.root() + "/db\nFileSection_FILESBBS " +
                                c_.root() + "/area/FILES.BBS\nFileSection_FILESBBS " + c_.root() +
                                "/longer/FILES.BBS\nArchiveExtension ARC\nArchiveList builtin\n");
    const std::string intact = arc_archive(members_);
    c_.write("area/CHALK21.ARC", intact);
    // Cut inside the last member's header: the two before it are kept.
    c_.write("area/CHALK22.ARC", intact.substr(0, 2 * 29 + 300 + 200 + 10));
    c_.write("area/FILES.BBS", "CHALK21.ARC  Intact\nCHALK22.ARC  Cut short\n");
    c_.write("longer/CHALK23.ARC", intact);
    c_.write("longer/FILES.BBS", "CHALK23.ARC  Another\n");
    for (const char* file : {"area/CHALK21.ARC", "area/CHALK22.ARC", "longer/CHALK23.ARC"}) {
      c_.touch(file, "199401020304.00");
    }
    RunResult build = c_.run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, build.exit_code) << build.output << build.errors;
  }

  // An archive line and its member lines, each member line ending with
  // `crcs[k]`.
  std::string archive(const std::string& name, const std::string& file, const std::string& tags,
                      size_t members, const std::vector<std::string>& crcs) const {
    std::string text = str_printf("\nArchive: %-12s | %7zu | 01/02/1994 03:04:00", name.c_str(),
                                  c_.read(file).size()) +
                       tags + "\n";
    for (size_t k = 0; k < members; ++k) {
      const StoredMember& m = members_[k];
      text += str_printf("         %-12s | %7zu | 05/06/1987 07:08:%02d", m.name.c_str(),
                         m.data.size(), m.when.second) +
              crcs[k] + "\n";
    }
    return text;
  }

  Collection c_;
  const std::vector<StoredMember> members_ = {
      {"CHALK.COM", std::string(300, 'c'), {1987, 5, 6, 7, 8, 10}},
      {"CHALK.DOC", std::string(200, 'd'), {1987, 5, 6, 7, 8, 12}},
      {"README", std::string(100, 'r'), {1987, 5, 6, 7, 8, 14}}};
};

TEST_F(DisplayColumnsTest, PathsEndTheArchiveLineAndDebugShowsTheCrcs) {
  const std::string area = c_.root() + "/area";
  const std::string longer = c_.root() + "/longer";
  // The ARC CRC-16 of each member's bytes.
  const std::vector<std::string> crcs = {
      " [CRC:" + str_printf("%04X", crc16(members_[0].data)) + "]",
      " [CRC:" + str_printf("%04X", crc16(members_[1].data)) + "]",
      " [CRC:" + str_printf("%04X", crc16(members_[2].data)) + "]"};
  const std::vector<std::string> none = {"", "", ""};
  const std::string padded_area = " [" + area + std::string(longer.size() - area.size(), ' ') + "]";
  struct Case {
    std::vector<std::string> qualifiers;
    std::string listing;
  } cases[] = {
      {{},
       archive("CHALK21.ARC", "area/CHALK21.ARC", "", 3, none) +
           archive("CHALK22.ARC", "area/CHALK22.ARC", " [DAMAGED]", 2, none) +
           archive("CHALK23.ARC", "longer/CHALK23.ARC", "", 3, none)},
      {{"/Include=paths"},
       archive("CHALK21.ARC", "area/CHALK21.ARC", padded_area, 3, none) +
           archive("CHALK22.ARC", "area/CHALK22.ARC", " [DAMAGED]" + padded_area, 2, none) +
           archive("CHALK23.ARC", "longer/CHALK23.ARC", " [" + longer + "]", 3, none)},
      {{"/Debug=1"},
       archive("CHALK21.ARC", "area/CHALK21.ARC", " [CRC-16]", 3, crcs) +
           archive("CHALK22.ARC", "area/CHALK22.ARC", " [DAMAGED] [CRC-16]", 2, crcs) +
           archive("CHALK23.ARC", "longer/CHALK23.ARC", " [CRC-16]", 3, crcs)},
      {{"/Debug=2", "/Include=paths"},
       archive("CHALK21.ARC", "area/CHALK21.ARC", " [CRC-16]" + padded_area, 3, crcs) +
           archive("CHALK22.ARC", "area/CHALK22.ARC", " [DAMAGED] [CRC-16]" + padded_area, 2,
                   crcs) +
           archive("CHALK23.ARC", "longer/CHALK23.ARC", " [CRC-16] [" + longer + "]", 3, crcs)},
      {{"/Debug=0", "/Include=paths"},
       archive("CHALK21.ARC", "area/CHALK21.ARC", padded_area, 3, none) +
           archive("CHALK22.ARC", "area/CHALK22.ARC", " [DAMAGED]" + padded_area, 2, none) +
           archive("CHALK23.ARC", "longer/CHALK23.ARC", " [" + longer + "]", 3, none)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"display", "database", "main"};
    args.insert(args.end(), c.qualifiers.begin(), c.qualifiers.end());
    RunResult r = c_.run(args);
    SCOPED_TRACE(joined(c.qualifiers));
    EXPECT_EQ(0, r.exit_code) << r.errors;
    EXPECT_EQ(c.listing, r.output);
  }
}

}  // namespace
}  // namespace dupsift::testing
