// Several archivers at once give the database and the output of a
// sequential run, work file names in failure messages aside.
#include <gtest/gtest.h>

#include <regex>

#include "support/collection.h"

namespace dupsift::testing {
namespace {

// The output from the first section on, work file names replaced.
std::string scan_output(const std::string& text, const char* from = "Adding file section") {
  size_t start = text.find(from);
  return std::regex_replace(start == std::string::npos ? text : text.substr(start),
                            std::regex("([\\\\/])[0-9-]+\\.tmp"), "$1WORK.tmp");
}

class ParallelBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.write("bin/failarc", "#!/bin/sh\necho '     100  12-31-94  13:45  A.TXT'\nexit 3\n");
    ASSERT_EQ(0, run_shell("chmod +x " + shell_quote(c_.root() + "/bin/failarc")));
    for (int section = 0; section < 3; ++section) {
      std::string dir = "s" + std::to_string(section);
      std::string list;
      for (int i = 0; i < 40; ++i) {
        std::string name = "A" + std::to_string(section) + "_" + std::to_string(i);
        switch (i % 8) {
          case 0:  // the archiver fails
            list += name + ".ARJ  fails\n";
            c_.write(dir + "/" + name + ".ARJ", "x");
            break;
          case 1:  // no valid member
            list += name + ".ZIP  empty\n";
            c_.write(dir + "/" + name + ".ZIP", "no members here\n");
            break;
          case 2:  // not on disk
            list += name + ".ZIP  gone\n";
            break;
          case 3:  // a name too long for the database, and a file listed twice
            list += "AVERYLONGARCHIVENAME" + std::to_string(i) + ".ZIP  long\n";
            list += "A" + std::to_string(section) + "_1.ZIP  again\n";
            break;
          default:
            list += name + ".ZIP  fine\n  continued\n";
            c_.write(dir + "/" + name + ".ZIP",
                     listing_line(i * 10, "12-31-94", "13:45", "F" + std::to_string(i) + ".TXT") +
                         "\n" + listing_line(i, "01-05-95", "08:00", "COMMON.DOC") + "\n");
        }
      }
      c_.write(dir + "/FILES.BBS", list);
    }
  }

  void configure(int jobs) {
    c_.write_config({"s0", "s1", "s2"},
                    std::string("ArchiveExtension ARJ\nArchiveList \"failarc %a\"\n"
                                "ArchiveListFormat \"") +
                        kCatFormat + "\"\nListJobs " + std::to_string(jobs) + "\n");
  }

  Collection c_;
};

TEST_F(ParallelBuildTest, BuildAndUpdateMatchASequentialRun) {
  configure(1);
  RunResult sequential = c_.run({"build", "database", "main"});
  ASSERT_EQ(0, sequential.exit_code);
  std::string sequential_files = c_.database_bytes();

  for (int jobs : {4, 0}) {
    configure(jobs);
    RunResult parallel = c_.run({"build", "database", "main"});
    EXPECT_TRUE(scan_output(sequential.output) == scan_output(parallel.output)) << jobs;
    EXPECT_EQ(sequential_files, c_.database_bytes()) << jobs;
  }

  // An update that finds new and missing archives.
  c_.remove("s1/A1_4.ZIP");
  c_.write("s2/A2_2.ZIP", listing_line(5, "02-02-96", "10:10", "BACK.TXT") + "\n");
  std::string db = shell_quote(c_.root() + "/db");
  ASSERT_EQ(0, run_shell("mkdir " + db + "/built && cp " + db + "/main.* " + db + "/built/"));
  configure(1);
  RunResult update_sequential = c_.run({"update", "database", "main", "/Debug=1"});
  std::string updated = c_.database_bytes();
  ASSERT_EQ(0, run_shell("cp " + db + "/built/main.* " + db + "/"));
  configure(4);
  RunResult update_parallel = c_.run({"update", "database", "main", "/Debug=1"});
  EXPECT_TRUE(scan_output(update_sequential.output, "Updating existing") ==
              scan_output(update_parallel.output, "Updating existing"));
  EXPECT_EQ(updated, c_.database_bytes());
  EXPECT_EQ(0, update_parallel.exit_code);
}

// Builtin reads on worker threads, among archives that fail in every way a
// builtin read can and archives an external archiver lists, over sections
// whose reads are queued before their turns: a long one, one without a
// FILES.BBS, an empty one, a short one and two more.
TEST(ParallelBuiltinBuildTest, MatchesASequentialRun) {
  Collection c;
  c.write("bin/failarc", "#!/bin/sh\necho '     100  12-31-94  13:45  A.TXT'\nexit 3\n");
  ASSERT_EQ(0, run_shell("chmod +x " + shell_quote(c.root() + "/bin/failarc")));
  for (int i = 0; i < 6; ++i)
    c.write("src/M" + std::to_string(i) + ".TXT", std::string(i * 7, 'm'));
  const std::string src = shell_quote(c.root() + "/src");
  const std::vector<std::string> sections = {"s0", "s1", "s2", "s3", "s4", "s5"};
  std::vector<std::string> lists(sections.size());
  for (int i = 0; i < 90; ++i) {
    size_t in = i < 40 ? 0 : i < 44 ? 3 : i < 74 ? 4 : 5;
    const std::string& dir = sections[in];
    std::string& list = lists[in];
    std::string name = "B" + std::to_string(i);
    std::string path = shell_quote(c.root() + "/" + dir + "/" + name + ".ZIP");
    std::string make_dir = "mkdir -p " + shell_quote(c.root() + "/" + dir);
    switch (i % 9) {
      case 0:  // an external archiver that fails
        list += name + ".ARJ  fails\n";
        c.write(dir + "/" + name + ".ARJ", "x");
        break;
      case 1:  // in no format the builtin readers read
        list += name + ".ZIP  text\n";
        c.write(dir + "/" + name + ".ZIP", "no members here\n");
        break;
      case 2:  // not on disk
        list += name + ".ZIP  gone\n";
        break;
      case 3:  // a directory, not a file
        list += name + ".ZIP  directory\n";
        ASSERT_EQ(0, run_shell("mkdir -p " + path));
        break;
      case 4:  // cut in its central directory: damaged
        list += name + ".ZIP  cut\n";
        ASSERT_EQ(0, run_shell(make_dir + " && cd " + src + " && zip -q -X " + path +
                               " M1.TXT M2.TXT M3.TXT M4.TXT" + " && truncate -s -40 " + path));
        break;
      case 5:  // a first header that cannot be read
        list += name + ".ZIP  corrupt\n";
        c.write(dir + "/" + name + ".ZIP", std::string("PK\x03\x04", 4) + std::string(10, '\xff'));
        break;
      default:
        list += name + ".ZIP  fine\n";
        ASSERT_EQ(0, run_shell(make_dir + " && cd " + src + " && zip -q -X " + path + " M" +
                               std::to_string(i % 6) + ".TXT M5.TXT"));
    }
  }
  for (size_t in = 0; in < sections.size(); ++in) {
    if (in != 1) c.write(sections[in] + "/FILES.BBS", lists[in]);
  }
  auto configure = [&](int jobs) {
    std::string config = "WorkDirectory " + c.root() + "/work\nDatabaseName MAIN\n" +
                         "DatabaseDirectory " + c.root() + "/db\n";
    for (const std::string& dir : sections) {
      config += "FileSection_FILESBBS " + c.root() + "/" + dir + "/FILES.BBS\n";
    }
    c.write("Dupsift.cfg", config + "ArchiveExtension ZIP\nArchiveList builtin\n" +
                               "ArchiveExtension ARJ\nArchiveList \"failarc %a\"\n" +
                               "ArchiveListFormat \"" + kCatFormat + "\"\nListJobs " +
                               std::to_string(jobs) + "\n");
  };
  configure(1);
  RunResult sequential = c.run({"build", "database", "main"});
  // The section without a FILES.BBS: the others are built, the run fails.
  ASSERT_EQ(2, sequential.exit_code);
  EXPECT_NE(std::string::npos, sequential.output.find("Could not open FILES.BBS file"));
  std::string sequential_files = c.database_bytes();
  // Every kind of failure was met.
  for (const char* message : {"is not in a format Dupsift reads", "may be corrupted",
                              "does not exist or is not accessible", "is damaged"}) {
    EXPECT_NE(std::string::npos, sequential.output.find(message)) << message;
  }
  for (int jobs : {3, 0}) {
    configure(jobs);
    RunResult parallel = c.run({"build", "database", "main"});
    EXPECT_EQ(sequential.exit_code, parallel.exit_code) << jobs;
    EXPECT_EQ(scan_output(sequential.output), scan_output(parallel.output)) << jobs;
    EXPECT_EQ(sequential_files, c.database_bytes()) << jobs;
  }
}

}  // namespace
}  // namespace dupsift::testing
