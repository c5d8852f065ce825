// BUILD and UPDATE where the system's limit on processes leaves room for few
// threads and archivers: the run goes on with what it can start.
#include <gtest/gtest.h>

#include <string>

#include "support/collection.h"
#include "support/e2e.h"

namespace dupsift::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The runs are made as a user of their own, whom no other test runs as, so
// that the tests running beside this one do not count against its limit.
constexpr char kRunUser[] = "64999";
const std::string kAsRunUser =
    std::string("setpriv --reuid=") + kRunUser + " --regid=" + kRunUser + " --clear-groups";

// How many processes and threads the user the runs are made as has now.
int tasks_of_run_user() {
  TempDir out;
  const std::string user = kRunUser;
  // ps ends with 1 when the user has none; wc counts them either way.
  if (run_shell("ps -L -u " + user + " --no-headers | wc -l > " + shell_quote(out.path() + "/n")) !=
      0) {
    return -1;
  }
  return std::stoi(out.read_file("n"));
}

// ZIPs read in-process and "ARJ" archives listed by cat, with ListJobs 8:
// under a limit that leaves room for a few more tasks than the user has, the
// output and the database are those of a run without the limit.
TEST(ResourceLimitsTest, BuildGoesOnWithTheThreadsAndArchiversItCanStart) {
  if (run_shell("command -v prlimit > /dev/null && command -v zip > /dev/null && command -v ps > "
                "/dev/null") != 0) {
    GTEST_SKIP() << "prlimit, zip or ps is not installed";
  }
  if (kSanitized) {
    GTEST_SKIP() << "a sanitized binary starts threads of its own (its leak check at exit), which "
                    "a limit on processes refuses";
  }
  if (unprivileged().empty()) {
    GTEST_SKIP() << "the limit on processes is tested as root only, which can run the program as "
                    "a user of its own: the tasks of the tests beside it would count against it";
  }
  Collection c;
  c.write_config({"area"}, "ArchiveExtension ARJ\nArchiveList \"cat %a\"\nArchiveListFormat \"" +
                               std::string(kCatFormat) + "\"\nListJobs 8\n");
  // The ZIP archiver of the configuration lists by cat as well; the builtin
  // reader takes the ZIPs when it comes first.
  std::string config = c.read("Dupsift.cfg");
  c.write("Dupsift.cfg", config.replace(config.find("ArchiveExtension ZIP"), 0,
                                        "ArchiveExtension ZIP\nArchiveList builtin\n"));
  std::string list;
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    c.write("area/M" + n + ".TXT", std::string(static_cast<size_t>(i) + 1, 'm'));
    ASSERT_EQ(0, run_shell("cd " + shell_quote(c.root() + "/area") + " && zip -q Z" + n + ".ZIP M" +
                           n + ".TXT"));
    c.write("area/A" + n + ".ARJ",
            listing_line(i + 1, "12-31-94", "13:45", "L" + n + ".TXT") + "\n");
    list += "Z" + n + ".ZIP  read in-process\nA" + n + ".ARJ  listed by cat\n";
  }
  c.write("area/FILES.BBS", list);
  ASSERT_EQ(0, run_shell("chmod -R a+rwX " + shell_quote(c.root())));

  RunResult free_run = c.run_wrapped(kAsRunUser, {"build", "database", "main"});
  ASSERT_EQ(0, free_run.exit_code) << free_run.output << free_run.errors;
  std::string built = c.database_bytes();

  int tasks = tasks_of_run_user();
  if (tasks < 0) GTEST_SKIP() << "ps cannot count the tasks of the user";
  // Room for the run itself and one or two more: a thread or an archiver.
  for (int room : {2, 3, 5}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " tasks");
    std::string limit = std::to_string(tasks + room);
    ASSERT_EQ(0, run_shell("rm -f " + shell_quote(c.root() + "/db") + "/main.*"));
    RunResult r = c.run_wrapped(kAsRunUser + " prlimit --nproc=" + limit + ":" + limit,
                                {"build", "database", "main"});
    EXPECT_EQ(0, r.exit_code) << r.errors;
    EXPECT_EQ(free_run.output, r.output);
    EXPECT_EQ("", r.errors);
    EXPECT_EQ(built, c.database_bytes());
  }

  // Room for the run alone: no thread and no archiver can start. The ZIPs
  // are still read, on the scanning thread; each archive that needs cat is
  // its archiver's failure.
  std::string limit = std::to_string(tasks + 1);
  ASSERT_EQ(0, run_shell("rm -f " + shell_quote(c.root() + "/db") + "/main.*"));
  RunResult r = c.run_wrapped(kAsRunUser + " prlimit --nproc=" + limit + ":" + limit,
                              {"build", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.errors;
  EXPECT_NE(std::string::npos, r.output.find("Error executing 'cat " + c.root() +
                                             "/area/A0.ARJ'.  Exit status = 127\n"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Archives listed: 80, added: 40, re-indexed: 0"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("archiver failed: 40")) << r.output;
}

}  // namespace
}  // namespace dupsift::testing
