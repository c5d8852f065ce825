#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift::platform {
namespace {

TEST(PathsTest, BackslashesBecomeSlashes) {
  EXPECT_EQ("/srv/bbs/area1/FOO.ZIP", to_native("/srv/bbs/area1\\FOO.ZIP"));
  EXPECT_EQ("a/b/c", to_native("a\\b/c"));
}

TEST(PathsTest, ResolvesEachComponentWithoutCase) {
  testing::TempDir dir;
  dir.write_file("Area1/foo.zip", "x");
  std::string root = dir.path();
  EXPECT_EQ(root + "/Area1/foo.zip", test_env().resolve(root + "\\AREA1\\FOO.ZIP"));
  EXPECT_EQ(root + "/Area1/foo.zip", test_env().resolve(root + "/area1/Foo.Zip"));
}

// The three names differ only in case, so the test needs a file system that keeps them apart. The
// exact match wins although it comes last in byte order.
TEST(PathsTest, ExactMatchWinsAndFirstInByteOrderOtherwise) {
  testing::TempDir dir;
  dir.write_file("readme.txt", "1");
  dir.write_file("README.TXT", "2");
  dir.write_file("ReadMe.txt", "3");
  std::string root = dir.path();
  EXPECT_EQ(root + "/readme.txt", test_env().resolve(root + "/readme.txt"));
  // "README.TXT" < "ReadMe.txt" < "readme.txt" in byte order.
  EXPECT_EQ(root + "/README.TXT", test_env().resolve(root + "/Readme.Txt"));
}

// Nothing matches "New", so the rest keeps its spelling and only the separators change, which lets
// a path name a file yet to be created.
TEST(PathsTest, UnmatchedRestIsKeptAsWritten) {
  testing::TempDir dir;
  std::string root = dir.path();
  EXPECT_EQ(root + "/New/File.TXT", test_env().resolve(root + "\\New\\File.TXT"));
}

TEST(PathsTest, CacheFollowsFilesTheProgramCreatesAndRemoves) {
  testing::TempDir dir;
  std::string root = dir.path();
  dir.write_file("other.txt", "x");
  // This failed lookup leaves a listing without other2.txt in the cache; the creation below must
  // update or drop it, or the next lookup would still miss the file.
  EXPECT_FALSE(test_env().file_exists(root + "/OTHER2.TXT"));  // reads the directory once
  {
    auto file = test_env().open_file(root + "/other2.txt", OpenMode::kWrite);
    ASSERT_TRUE(file);
  }
  EXPECT_TRUE(test_env().file_exists(root + "/OTHER2.TXT"));
  // Removes other2.txt through its other spelling, after which neither form may be found.
  ASSERT_TRUE(test_env().remove_file(root + "/OTHER2.TXT"));
  EXPECT_FALSE(test_env().file_exists(root + "/other2.txt"));
  EXPECT_FALSE(test_env().file_exists(root + "/OTHER2.TXT"));
}

TEST(PathsTest, ManyLookupsInOneDirectoryReadItOnce) {
  testing::TempDir dir;
  for (int i = 0; i < 10000; ++i) dir.write_file("area/file" + std::to_string(i) + ".zip", "");
  clear_directory_cache(test_env());
  // The counter runs on across tests, so only the difference counts. The cache is cleared first so
  // that the one expected read falls inside the loop.
  int before = directory_reads(test_env());
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(test_env().file_exists(dir.path() + "/area/FILE" + std::to_string(i) + ".ZIP"));
  }
  EXPECT_EQ(1, directory_reads(test_env()) - before);
}

// With a limit of 8, "abcdefghijk" comes as "abcdefgh" and "ijk", both with an empty end: an empty
// end means either a cut or the end of the file. The lone carriage return in "thr\ree" stays in
// the line.
TEST(FileTest, ReadLineTakesCrLfAsLineEndAndCutsLongLines) {
  testing::TempDir dir;
  dir.write_file("t.txt", std::string("one\r\ntwo\nthr\ree\r\nabcdefghijk"));
  auto file = test_env().open_file(dir.path() + "/t.txt", OpenMode::kRead);
  ASSERT_TRUE(file);
  std::string line, end;
  struct Expect {
    std::string line, end;
  } expected[] = {
      {"one", "\r\n"}, {"two", "\n"}, {"thr\ree", "\r\n"}, {"abcdefgh", ""}, {"ijk", ""}};
  for (const auto& e : expected) {
    ASSERT_TRUE(file->read_line(&line, 8, &end));
    EXPECT_EQ(e.line, line);
    EXPECT_EQ(e.end, end);
  }
  EXPECT_FALSE(file->read_line(&line, 8, &end));
}

// What read_line must give, character by character: at most `max_chars`
// characters a piece, a carriage return before a line feed belonging to the
// line end, any other carriage return to the line.
struct Piece {
  std::string line, end;
  size_t next = 0;  // where the following piece starts
};
// The limit is tested before the next byte, so a line of exactly max_chars leaves its line end to
// the next piece: "ab\r\n" with limit 2 gives "ab" with no end, then an empty line ending in
// "\r\n". Needs max_chars of at least 1 and a start inside the bytes, or next would not advance.
Piece reference_piece(const std::string& bytes, size_t at, size_t max_chars) {
  Piece piece;
  while (piece.line.size() < max_chars && at < bytes.size()) {
    char c = bytes[at++];
    // Here at already points past c; the bounds check makes a carriage return in last place an
    // ordinary character.
    if (c == '\r' && at < bytes.size() && bytes[at] == '\n') {
      piece.end = "\r\n";
      ++at;
      break;
    }
    if (c == '\n') {
      piece.end = "\n";
      break;
    }
    piece.line.push_back(c);
  }
  piece.next = at;
  return piece;
}

// Lines of every shape over several of the stream's buffers: the pieces and
// the position after each are those of a read character by character.
TEST(FileTest, ReadLineGivesWhatACharacterByCharacterReadGives) {
  testing::TempDir dir;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(20261220);
  // Listed as single characters, so sizeof is 7 with no extra terminator. NUL and 0xff are in it
  // because string functions stop at the one and a signed char can confuse the other with end of
  // file.
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\xff', ' '};
  for (size_t max_chars : {1u, 2u, 3u, 8u, 100u, 3070u}) {
    // Weight 2 draws about every second byte from the full alphabet, giving short lines; weight 40
    // draws one in 40, giving lines long enough for the limits to cut.
    for (int weight : {2, 40}) {
      std::string bytes;
      for (int i = 0; i < 20000; ++i) {
        // Mostly plain bytes, with line ends and carriage returns among them.
        bool plain = random() % static_cast<unsigned>(weight) != 0;
        bytes.push_back(plain ? alphabet[random() % 2] : alphabet[random() % sizeof alphabet]);
      }
      SCOPED_TRACE(std::to_string(max_chars) + " characters, weight " + std::to_string(weight));
      dir.write_file("t.txt", bytes);
      auto file = test_env().open_file(dir.path() + "/t.txt", OpenMode::kRead);
      ASSERT_TRUE(file);
      std::string line, end;
      size_t at = 0;
      while (at < bytes.size()) {
        Piece expected = reference_piece(bytes, at, max_chars);
        ASSERT_TRUE(file->read_line(&line, max_chars, &end)) << at;
        ASSERT_EQ(expected.line, line) << at;
        ASSERT_EQ(expected.end, end) << at;
        at = expected.next;
        // Any reading ahead must stay hidden: the reported position is that of the next unread
        // character, not of the end of a buffer.
        ASSERT_EQ(static_cast<int64_t>(at), file->tell());
      }
      EXPECT_FALSE(file->read_line(&line, max_chars, &end));
    }
  }
}

// The kinds a listing tells are those file_kind finds for each name, where
// the file system tells them at all.
TEST(PathsTest, AListingTellsEachNamesKindAsFileKindDoes) {
  testing::TempDir dir;
  dir.write_file("area/FILES.BBS", "A.ZIP\n");
  dir.write_file("area/sub/B.ZIP", "b");
  ASSERT_EQ(0, ::symlink("sub", (dir.path() + "/area/link").c_str()));
  ASSERT_EQ(0, ::symlink("gone", (dir.path() + "/area/dangling").c_str()));
  ASSERT_EQ(0, ::mkfifo((dir.path() + "/area/fifo").c_str(), 0600));
  std::vector<std::string> names;
  std::vector<FileKind> kinds;
  ASSERT_TRUE(test_env().list_directory(dir.path() + "/area", &names, nullptr, &kinds));
  ASSERT_EQ((std::vector<std::string>{"FILES.BBS", "dangling", "fifo", "link", "sub"}), names);
  ASSERT_EQ(names.size(), kinds.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (kinds[i] == FileKind::kMissing) continue;  // not told by this file system
    EXPECT_EQ(test_env().file_kind(dir.path() + "/area/" + names[i]), kinds[i]) << names[i];
  }
}

}  // namespace
}  // namespace dupsift::platform
