// The build takes real FILES.BBS lists from public collections as they are:
// headings, rules, continuation lines, names without extension, quoted
// names, high-bit bytes, CRLF and a missing last line end.
#include <gtest/gtest.h>

#include "filesbbs/files_bbs.h"
#include "support/collection.h"

namespace dupsift::testing {
namespace {

std::string fixture(const std::string& name) {
  return std::string(DUPSIFT_SHARED_DIR) + "/fixtures/real/" + name;
}

struct Case {
  const char* list;
  size_t archives;      // archives the build stores
  const char* first;    // the first of them
  const char* last;     // the last of them
  const char* message;  // a message the build must give, or ""
};

TEST(RealListsTest, BuildTakesEveryListAsItIs) {
  const Case cases[] = {
      {"tsbbs_DLDIR13", 2, "MASON-1.ZIP", "XMAS_PIX.ZIP", ""},
      {"tsbbs_HS-INST3_DIR", 39, "HS-INST3.ZIP", "HS-WWIV.ZIP", ""},
      {"superhackerdocs_FILES.BBS", 122, "386.DOC", "WIN_REF.DOC", ""},
      {"edandd_FILES.BBS", 0, "", "", ""},
      {"korb_FILES.BBS", 0, "", "", ""},
      {"ust-alex_files.bbs", 0, "", "",
       "File name 'TEMPERATURE_SYSTEM.INO' is longer than 20 characters -- skipping.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::string list = read_whole_file(fixture(c.list));
    ASSERT_FALSE(list.empty()) << "the shared fixtures must lie beside the project";
    Collection collection;
    // Every entry of the list gets a one-member archive in the section
    // directory, named in lower case to be found without case.
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find('\n', start);
      if (end == std::string::npos) end = list.size();
      std::string line = list.substr(start, end - start);
      start = end + 1;
      if (!is_entry_line(line)) continue;
      std::string name = entry_name(line);
      if (name.find('/') != std::string::npos || name.find('"') != std::string::npos) continue;
      std::string lower;
      for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      collection.write("area/" + lower, listing_line(10, "01-02-93", "03:04", "A.TXT") + "\n");
    }
    collection.write("Dupsift.cfg", "WorkDirectory " + collection.root() +
                                        "/work\n"
                                        "DatabaseName MAIN\nDatabaseDirectory " +
                                        collection.root() +
                                        "/db\n"
                                        "FileSection_FILESBBS " +
                                        fixture(c.list) +
                                        "\n"
                                        "FileSection_Directory " +
                                        collection.root() +
                                        "/area\n"
                                        "ArchiveExtension ZIP\nArchiveList \"cat %a\"\n"
                                        "ArchiveListFormat \"" +
                                        std::string(kCatFormat) +
                                        "\"\n"
                                        "ArchiveExtension DOC\nArchiveList \"cat %a\"\n"
                                        "ArchiveListFormat \"" +
                                        std::string(kCatFormat) +
                                        "\"\n"
                                        "ArchiveExtension INO\nArchiveList \"cat %a\"\n"
                                        "ArchiveListFormat \"" +
                                        std::string(kCatFormat) + "\"\n");
    RunResult r = collection.run({"build", "database", "main", "/Quiet"});
    EXPECT_EQ(banner() + c.message, r.output);
    EXPECT_EQ(0, r.exit_code);
    DatabaseFiles files = collection.database();
    ASSERT_EQ(c.archives, files.archives.size());
    if (c.archives == 0) continue;
    EXPECT_EQ(c.first, files.archives.front().name_text());
    EXPECT_EQ(c.last, files.archives.back().name_text());
    for (const ArchiveRecord& archive : files.archives) EXPECT_EQ(1, archive.member_count);
  }
}

}  // namespace
}  // namespace dupsift::testing
