#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "listing/builtin_reads.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift {
namespace {

// Files told apart by their sizes: file i holds i + 1 bytes; every fifth
// name is of no file.
std::vector<std::string> sized_files(const testing::TempDir& dir, size_t count) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) {
    std::string name = "f" + std::to_string(i);
    if (i % 5 != 4) dir.write_file(name, std::string(i + 1, 'x'));
    paths.push_back(dir.path() + "/" + name);
  }
  return paths;
}

void expect_read_of(const BuiltinRead& read, size_t i) {
  if (i % 5 == 4) {
    EXPECT_FALSE(read.opened) << i;
    EXPECT_EQ(ENOENT, read.error) << i;
  } else {
    EXPECT_TRUE(read.opened) << i;
    EXPECT_EQ(static_cast<int64_t>(i + 1), read.info.size) << i;
  }
}

// However many workers and however little room, the reads come back in the
// order they were queued, each with its own file, the room wrapping round
// many times.
TEST(BuiltinReadPoolTest, ReadsComeBackInTheOrderQueued) {
  struct Case {
    size_t threads;
    size_t capacity;
  };
  const Case cases[] = {{1, 1}, {2, 3}, {4, 64}, {8, 5}, {0, 0}};
  testing::TempDir dir;
  std::vector<std::string> paths = sized_files(dir, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, room " + std::to_string(c.capacity));
    BuiltinReadPool pool(test_env(), c.threads, c.capacity);
    size_t queued = 0;
    for (size_t taken = 0; taken < paths.size(); ++taken) {
      std::vector<std::string> batch;
      for (size_t room = pool.room(); room > 0 && queued < paths.size(); --room) {
        batch.push_back(paths[queued++]);
      }
      if (queued == paths.size()) pool.finish();
      pool.submit(std::move(batch));
      expect_read_of(pool.take(), taken);
    }
    EXPECT_EQ(c.capacity < 1 ? 1u : c.capacity, pool.room());
  }
}

// A pool dropped with reads queued and not taken, or right after it was
// made, ends without waiting for reads nobody takes.
TEST(BuiltinReadPoolTest, APoolDroppedWithReadsQueuedEnds) {
  testing::TempDir dir;
  std::vector<std::string> paths = sized_files(dir, 50);
  for (size_t threads : {1u, 3u}) {
    { BuiltinReadPool idle(test_env(), threads, 8); }
    BuiltinReadPool pool(test_env(), threads, paths.size());
    pool.submit(paths);
    expect_read_of(pool.take(), 0);
    EXPECT_EQ(1u, pool.room());
  }
}

}  // namespace
}  // namespace dupsift
