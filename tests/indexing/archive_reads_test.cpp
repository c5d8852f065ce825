// The builtin reads of BUILD on worker threads: each listed archive found as
// its list spells it, read and encoded, the results taken in the order the
// reads were queued.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "indexing/build.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

// Files told apart by their sizes: file i holds i + 1 bytes; every fifth
// name is of no file, and every third is listed in lower case. The jobs
// point into `spellings`.
std::vector<ArchiveReadJob> sized_files(const testing::TempDir& dir, size_t count,
                                        std::vector<std::string>* spellings) {
  spellings->clear();
  for (size_t i = 0; i < count; ++i) {
    std::string name = "F" + std::to_string(i) + ".ARC";
    if (i % 5 != 4) dir.write_file(name, std::string(i + 1, 'x'));
    spellings->push_back(i % 3 == 0 ? "f" + std::to_string(i) + ".arc" : name);
  }
  std::vector<ArchiveReadJob> jobs;
  for (const std::string& spelling : *spellings) jobs.push_back({&dir.path(), &spelling});
  return jobs;
}

void expect_read_of(const ArchiveRead& read, size_t i) {
  if (i % 5 == 4) {
    EXPECT_FALSE(read.read.opened) << i;
    EXPECT_EQ(ListedFileMatch::kMissing, read.file.match) << i;
    return;
  }
  EXPECT_TRUE(read.read.opened) << i;
  EXPECT_EQ(static_cast<int64_t>(i + 1), read.read.info.size) << i;
  EXPECT_EQ(i % 3 == 0 ? ListedFileMatch::kFolded : ListedFileMatch::kExact, read.file.match) << i;
  EXPECT_EQ("F" + std::to_string(i) + ".ARC", read.file.name) << i;
}

ArchiveReads::Run run() {
  return
      [](ArchiveReadJob& job, ArchiveRead& read) { read_listed_archive(test_env(), job, &read); };
}

// However many workers and however little room, the reads come back in the
// order they were queued, each with its own file, the room wrapping round
// many times.
TEST(ArchiveReadsTest, ReadsComeBackInTheOrderQueued) {
  struct Case {
    size_t threads;
    size_t capacity;
  };
  const Case cases[] = {{1, 1}, {2, 3}, {4, 64}, {8, 5}, {0, 0}};
  testing::TempDir dir;
  std::vector<std::string> spellings;
  std::vector<ArchiveReadJob> jobs = sized_files(dir, 200, &spellings);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, room " + std::to_string(c.capacity));
    ArchiveReads reads(run(), c.threads, c.capacity);
    size_t queued = 0;
    for (size_t taken = 0; taken < jobs.size(); ++taken) {
      std::vector<ArchiveReadJob> batch;
      for (size_t room = reads.room(); room > 0 && queued < jobs.size(); --room) {
        batch.push_back(jobs[queued++]);
      }
      if (queued == jobs.size()) reads.finish();
      reads.submit(batch.begin(), batch.end());
      expect_read_of(reads.take(), taken);
    }
    EXPECT_EQ(c.capacity < 1 ? 1u : c.capacity, reads.room());
  }
}

// Reads dropped with reads queued and not taken, or right after they were
// made, end without waiting for reads nobody takes.
TEST(ArchiveReadsTest, ReadsDroppedWithReadsQueuedEnd) {
  testing::TempDir dir;
  std::vector<std::string> spellings;
  std::vector<ArchiveReadJob> jobs = sized_files(dir, 50, &spellings);
  for (size_t threads : {1u, 3u}) {
    { ArchiveReads idle(run(), threads, 8); }
    ArchiveReads reads(run(), threads, jobs.size());
    std::vector<ArchiveReadJob> queued = jobs;  // moved from by the submit
    reads.submit(queued.begin(), queued.end());
    expect_read_of(reads.take(), 0);
    EXPECT_EQ(1u, reads.room());
  }
}

// A name that opens as its list spells it is that file, even beside names
// that differ from it only in case, and costs no listing of its directory;
// only a name no file has as spelt is looked for ignoring case, in the
// listing read once for the run.
TEST(ArchiveReadsTest, NameAsSpeltIsReadWithoutListingTheDirectory) {
  testing::TempDir dir;
  dir.write_file("FOO.ZIP", "1");
  dir.write_file("foo.zip", "22");
  dir.write_file("Bar.Zip", "333");
  std::unique_ptr<platform::Env> env = platform::make_posix_env();
  struct Case {
    std::string spelling;
    ListedFileMatch match;
    std::string name;
    int64_t size;
    int directory_reads;
  };
  for (const Case& c : std::vector<Case>{{"FOO.ZIP", ListedFileMatch::kExact, "FOO.ZIP", 1, 0},
                                         {"foo.zip", ListedFileMatch::kExact, "foo.zip", 2, 0},
                                         {"BAR.ZIP", ListedFileMatch::kFolded, "Bar.Zip", 3, 1},
                                         {"Foo.Zip", ListedFileMatch::kSeveral, "FOO.ZIP", 1, 0}}) {
    int before = platform::directory_reads(*env);
    ArchiveRead read;
    read_listed_archive(*env, ArchiveReadJob{&dir.path(), &c.spelling}, &read);
    EXPECT_EQ(c.match, read.file.match) << c.spelling;
    EXPECT_EQ(c.name, read.file.name) << c.spelling;
    EXPECT_EQ(c.size, read.read.info.size) << c.spelling;
    EXPECT_EQ(c.directory_reads, platform::directory_reads(*env) - before) << c.spelling;
  }
}

}  // namespace
}  // namespace dupsift
