// Files opened for positioned reads through the platform layer, on real
// files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift::platform {
namespace {

TEST(RandomAccessFileTest, ReadsWithinTheFileAndGivesItsInformation) {
  testing::TempDir dir;
  dir.write_file("Area/Foo.Zip", "0123456789");
  // Found under another case, as every path of the environment is.
  int error = 0;
  std::unique_ptr<RandomAccessFile> file =
      test_env().open_random_access(dir.path() + "\\AREA\\FOO.ZIP", &error);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(10, file->size());
  FileInfo info;
  bool opened = false;
  ASSERT_TRUE(test_env().query_file_info(dir.path() + "/Area/Foo.Zip", &info, &error, &opened));
  EXPECT_EQ(info.last_write, file->last_write());

  struct Case {
    int64_t offset;
    size_t count;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {0, 4, "0123"}, {7, 10, "789"}, {9, 1, "9"}, {10, 1, ""}, {-1, 4, ""}, {1000, 4, ""}}) {
    std::string buffer(c.count, '\0');
    size_t got = file->read_at(c.offset, buffer.data(), c.count);
    EXPECT_EQ(c.bytes, buffer.substr(0, got)) << c.offset;
  }
}

TEST(RandomAccessFileTest, WhatIsNoReadableRegularFileIsRefused) {
  testing::TempDir dir;
  dir.write_file("Area/Foo.Zip", "x");
  struct Case {
    std::string path;
    int error;
  };
  for (const Case& c : std::vector<Case>{{dir.path() + "/Area/Missing.Zip", ENOENT},
                                         {dir.path() + "/Area", EISDIR},
                                         {dir.path() + "/Nowhere/Foo.Zip", ENOENT}}) {
    int error = 0;
    EXPECT_EQ(nullptr, test_env().open_random_access(c.path, &error)) << c.path;
    EXPECT_EQ(c.error, error) << c.path;
  }
}

// The builtin reads of a parallel BUILD open files from several threads,
// some of which need the directory listings of case-insensitive resolution.
TEST(RandomAccessFileTest, ThreadsOpenFilesAtOnce) {
  testing::TempDir dir;
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) {
    dir.write_file("D" + std::to_string(i % 5) + "/f" + std::to_string(i), std::to_string(i));
  }
  std::unique_ptr<Env> env = make_posix_env();
  std::vector<std::thread> threads;
  std::vector<int> found(8, 0);
  for (size_t t = 0; t < found.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFiles; ++i) {
        // Every other name under another case, so that resolution reads and
        // shares the directories' listings.
        std::string name =
            "D" + std::to_string(i % 5) + "/" + (i % 2 == 0 ? "f" : "F") + std::to_string(i);
        std::unique_ptr<RandomAccessFile> file = env->open_random_access(dir.path() + "/" + name);
        if (file && file->size() == static_cast<int64_t>(std::to_string(i).size())) ++found[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : found) EXPECT_EQ(kFiles, count);
  EXPECT_EQ(5, directory_reads(*env));
}

// A thread with a file table of its own reads the files it opens, and
// what it opens is not open in the rest of the process; what was open
// before stays open for both.
TEST(RandomAccessFileTest, ThreadWithItsOwnFileTableKeepsItsFiles) {
  testing::TempDir dir;
  dir.write_file("before", "12");
  dir.write_file("after", "345");
  std::unique_ptr<Env> env = make_posix_env();
  int before = ::open((dir.path() + "/before").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(before, 0);
  bool owned = false;
  int opened = -1;
  int64_t size = 0;
  char first = 0;
  std::thread thread = env->start_thread([&] {
    owned = env->own_file_table();
    std::unique_ptr<RandomAccessFile> file = env->open_random_access(dir.path() + "/after");
    if (file) size = file->size();
    opened = ::open((dir.path() + "/after").c_str(), O_RDONLY | O_CLOEXEC);
    if (::pread(before, &first, 1, 0) != 1) first = 0;
  });
  thread.join();
  if (!owned) {
    ::close(opened);
    ::close(before);
    GTEST_SKIP() << "the system gives no thread a file table of its own (a seccomp filter?)";
  }
  EXPECT_EQ(3, size);
  EXPECT_EQ('1', first);
  ASSERT_GE(opened, 0);
  // The thread's table ended with it: the number it had is none here, or
  // one that the process had for another file.
  struct stat here = {}, there = {};
  ASSERT_EQ(0, ::stat((dir.path() + "/after").c_str(), &there));
  EXPECT_TRUE(::fstat(opened, &here) != 0 || here.st_ino != there.st_ino);
  char again = 0;
  EXPECT_EQ(1, ::pread(before, &again, 1, 1));
  EXPECT_EQ('2', again);
  ::close(before);
}

}  // namespace
}  // namespace dupsift::platform
