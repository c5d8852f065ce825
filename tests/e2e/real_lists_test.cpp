// The build takes FILES.BBS lists as collections have them: headings,
// rules, continuation lines, names without extension, quoted names,
// high-bit bytes, CRLF and a missing last line end. The project's own lists
// hold every one of these shapes; the real lists from public collections
// are read as well when the build is pointed at them.
#include <gtest/gtest.h>

#include <cctype>

#include "filesbbs/files_bbs.h"
#include "support/collection.h"
#include "support/file_lists.h"

namespace dupsift::testing {
namespace {

struct Case {
  const char* list;
  size_t archives;      // archives the build stores
  const char* first;    // the first of them
  const char* last;     // the last of them
  const char* message;  // a message the build must give, or ""
};

// Builds a database from the list `directory`/`c.list`, with a one-member
// archive in the section directory for every entry, and checks what it
// stores and says.
void expect_build_takes(const std::string& directory, const Case& c) {
  SCOPED_TRACE(c.list);
  const std::string path = directory + "/" + c.list;
  std::string list = read_whole_file(path);
  ASSERT_FALSE(list.empty()) << path;
  Collection collection;
  // Archives are named in lower case, to be found without case.
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_entry_line(line)) continue;
    std::string name = entry_name(line);
    if (name.find('/') != std::string::npos || name.find('"') != std::string::npos) continue;
    std::string lower;
    for (char ch : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    collection.write("area/" + lower, listing_line(10, "01-02-93", "03:04", "A.TXT") + "\n");
  }
  std::string archivers;
  for (const char* extension : {"ZIP", "DOC", "INO"}) {
    archivers += std::string("ArchiveExtension ") + extension +
                 "\nArchiveList \"cat %a\"\nArchiveListFormat \"" + kCatFormat + "\"\n";
  }
  collection.write("Dupsift.cfg", "WorkDirectory " + collection.root() +
                                      "/work\n"
                                      "DatabaseName MAIN\nDatabaseDirectory " +
                                      collection.root() + "/db\nFileSection_FILESBBS " + path +
                                      "\nFileSection_Directory " + collection.root() + "/area\n" +
                                      archivers);
  RunResult r = collection.run({"build", "database", "main", "/Quiet"});
  EXPECT_EQ(banner() + c.message, r.output);
  EXPECT_EQ(0, r.exit_code);
  DatabaseFiles files = collection.database();
  ASSERT_EQ(c.archives, files.archives.size());
  if (c.archives == 0) return;
  EXPECT_EQ(c.first, files.archives.front().name_text());
  EXPECT_EQ(c.last, files.archives.back().name_text());
  for (const ArchiveRecord& archive : files.archives) EXPECT_EQ(1, archive.member_count);
}

TEST(FileListsTest, BuildTakesEveryListAsItIs) {
  const Case cases[] = {
      // The title, header and rule lines and the "|" continuations are
      // passed over, the blank separator line too.
      {"pcboard_dir", 3, "ANSIVIEW.ZIP", "QWK-RD12.ZIP", ""},
      // Mixed case, "&", "!", "-" and "_" in names, a name touching its
      // description; names without extension and the list itself have no
      // archiver; 21 characters are too many, 20 are not.
      {"classic_files.bbs", 6, "386ASM.ZIP", "NEWSLETTER-1995A.ZIP",
       "File name 'NEWSLETTER-1995-1.ZIP' is longer than 20 characters -- skipping.\n"},
      // A name with nothing after it, and the last line without a line end.
      {"crlf_last_line.bbs", 3, "UTILS10.ZIP", "ZMODEM.ZIP", ""},
      // A quoted name is no archive's name.
      {"quoted_names.bbs", 1, "PLAIN.ZIP", "PLAIN.ZIP", ""},
      {"not_a_list.bbs", 0, "", "", ""},
  };
  for (const Case& c : cases) expect_build_takes(own_lists_dir(), c);
}

TEST(RealListsTest, BuildTakesEveryListAsItIs) {
  std::string why_not;
  const std::string directory = real_lists_dir(&why_not);
  if (directory.empty()) GTEST_SKIP() << why_not;
  const Case cases[] = {
      {"tsbbs_DLDIR13", 2, "MASON-1.ZIP", "XMAS_PIX.ZIP", ""},
      {"tsbbs_HS-INST3_DIR", 39, "HS-INST3.ZIP", "HS-WWIV.ZIP", ""},
      {"superhackerdocs_FILES.BBS", 122, "386.DOC", "WIN_REF.DOC", ""},
      {"edandd_FILES.BBS", 0, "", "", ""},
      {"korb_FILES.BBS", 0, "", "", ""},
      {"ust-alex_files.bbs", 0, "", "",
       "File name 'TEMPERATURE_SYSTEM.INO' is longer than 20 characters -- skipping.\n"},
  };
  for (const Case& c : cases) expect_build_takes(directory, c);
}

}  // namespace
}  // namespace dupsift::testing
