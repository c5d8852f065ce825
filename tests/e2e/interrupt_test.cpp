// A run ended by SIGINT, SIGTERM or SIGHUP: BUILD and UPDATE kill the
// archivers they started (those started ahead too), delete their work files,
// keep every archive appended before the signal, say so in one line and end
// with 128 plus the signal's number; the next UPDATE completes the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <thread>

#include "support/collection.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

constexpr char kIndexingStopped[] =
    "Interrupted by signal %d; the database holds every archive added before it, and UPDATE "
    "adds the rest\n";

// Whether the process runs (a zombie that nobody reaped has ended).
bool process_alive(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return false;
  size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] != 'Z';
}

// Whether the process still runs a few seconds on: a process that the run
// killed but did not start itself (a lister's child) may take a moment to go.
bool process_runs(const std::string& pid) {
  for (int tries = 0; tries < 500 && process_alive(pid); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return process_alive(pid);
}

struct Interruption {
  const char* name;
  int signal_number;
  int jobs;
  // The archives whose archivers run when the signal comes.
  std::vector<std::string> stuck;
};

void PrintTo(const Interruption& t, std::ostream* out) { *out << t.name; }

class InterruptTest : public ::testing::TestWithParam<Interruption> {
 protected:
  // Eight archives; the lister writes the process ids of itself and of the
  // child it starts, and it never ends for an archive that holds the word
  // STUCK until the collection is removed, so a run stops inside it. An
  // archive is marked when its lister has started.
  void SetUp() override {
    for (int i = 0; i < 8; ++i) {
      std::string name = "A" + std::to_string(i) + ".ZIP";
      std::string text =
          listing_line(10 + i, "12-31-94", "13:45", "M" + std::to_string(i) + ".TXT") + "\n" +
          listing_line(7, "01-05-95", "08:00", "COMMON.DOC") + "\n";
      if (i == 3 || i == 5) text += "STUCK\n";
      c_.write("s0/" + name, text);
      c_.touch("s0/" + name, "199502030405.06");
      list_ += name + "  archive " + std::to_string(i) + "\n";
    }
    c_.write("s0/FILES.BBS", list_);
    c_.remove("work/.keep");
  }

  void configure(int jobs, bool stuck) {
    std::string root = shell_quote(c_.root());
    std::string started = root + "/started-$(basename \"$1\")";
    std::string script = "#!/bin/sh\necho $$ >> " + root + "/pids\n";
    if (stuck) {
      script += "if grep -q STUCK \"$1\"; then\n  ( while [ -d " + root +
                " ]; do sleep 0.05; done ) &\n  echo $! >> " + root + "/pids\n  : > " + started +
                "\n  wait\nfi\n";
    }
    script += ": > " + started + "\nexec cat \"$1\"\n";
    c_.write_program("slowlist", script);
    c_.write_config({"s0"}, "ListJobs " + std::to_string(jobs) + "\n");
    // The ZIP archiver of the collection is cat; this one is the slow lister.
    std::string config = c_.read("Dupsift.cfg");
    size_t at = config.find("\"cat %a\"");
    config.replace(at, 8, "\"slowlist %a\"");
    c_.write("Dupsift.cfg", config);
  }

  std::vector<std::string> sorted_summary() const {
    std::vector<std::string> summary = c_.summary();
    std::sort(summary.begin(), summary.end());
    return summary;
  }

  // Runs `action` with the stuck lister, sends the signal once the stuck
  // archives' listers run, and checks how the run ended: its status, its
  // last line, no lister or child of one left, no work file.
  void interrupt(const std::string& action) {
    const Interruption& t = GetParam();
    ASSERT_EQ(0, run_shell("rm -f " + shell_quote(c_.root()) + "/pids " + shell_quote(c_.root()) +
                           "/started-*"));
    configure(t.jobs, true);
    BackgroundRun run(c_.root(), {action, "database", "main"}, c_.environment());
    for (const std::string& name : t.stuck) {
      ASSERT_TRUE(wait_for_file(c_.root() + "/started-" + name)) << name;
    }
    ASSERT_EQ(
        0, run_shell("kill -" + std::to_string(t.signal_number) + " " + std::to_string(run.pid())));
    RunResult r = run.wait();
    EXPECT_EQ(128 + t.signal_number, r.exit_code);
    std::string line = str_printf(kIndexingStopped, t.signal_number);
    // The line ends the output, and there is no summary.
    ASSERT_NE(std::string::npos, r.output.find(line)) << r.output;
    EXPECT_EQ(r.output.size() - line.size(), r.output.rfind(line)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Archives listed")) << r.output;

    std::istringstream pids(c_.read("pids"));
    std::string pid;
    size_t count = 0;
    while (pids >> pid) {
      ++count;
      EXPECT_FALSE(process_runs(pid)) << pid;
    }
    // Each stuck lister and its child at least.
    EXPECT_GE(count, 2 * t.stuck.size());
    expect_no_work_file();
  }

  void update_completes() {
    configure(GetParam().jobs, false);
    RunResult update = c_.run({"update", "database", "main", "/Quiet"});
    EXPECT_EQ(0, update.exit_code) << update.output;
    expect_no_work_file();
  }

  void expect_no_work_file() {
    std::vector<std::string> work_files;
    ASSERT_TRUE(test_env().list_directory(c_.root() + "/work", &work_files));
    EXPECT_EQ(std::vector<std::string>{}, work_files);
  }

  Collection c_;
  std::string list_;
};

TEST_P(InterruptTest, BuildStopsItsArchiversAndTheNextUpdateCompletesIt) {
  const Interruption& t = GetParam();
  // What an uninterrupted build holds.
  configure(t.jobs, false);
  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  std::vector<std::string> complete = sorted_summary();
  ASSERT_EQ(8u, complete.size());

  ASSERT_NO_FATAL_FAILURE(interrupt("build"));
  // The archives before the first stuck one are in the database, whole.
  std::vector<std::string> kept = c_.summary();
  ASSERT_EQ(3u, kept.size());
  for (const std::string& record : kept) {
    EXPECT_TRUE(std::binary_search(complete.begin(), complete.end(), record)) << record;
  }

  // The next update adds the rest.
  ASSERT_NO_FATAL_FAILURE(update_completes());
  EXPECT_EQ(complete, sorted_summary());
}

// An update that re-indexes changed archives stops the same way: the
// changed archives not listed again yet are added by the next update.
TEST_P(InterruptTest, UpdateStopsItsArchiversAndTheNextUpdateCompletesIt) {
  const Interruption& t = GetParam();
  configure(t.jobs, false);
  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  // A2 to A7 change size; A0 and A1 stay as they are.
  for (int i = 2; i < 8; ++i) {
    std::string name = "s0/A" + std::to_string(i) + ".ZIP";
    c_.write(name, c_.read(name) + "\n");
  }

  ASSERT_NO_FATAL_FAILURE(interrupt("update"));
  // A0 and A1 were kept, A2 was listed anew before the stuck A3.
  EXPECT_EQ(3u, c_.summary().size());

  ASSERT_NO_FATAL_FAILURE(update_completes());
  std::vector<std::string> updated = sorted_summary();
  ASSERT_EQ(8u, updated.size());
  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  EXPECT_EQ(sorted_summary(), updated);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptTest,
    ::testing::Values(Interruption{"SigintSequential", 2, 1, {"A3.ZIP"}},
                      Interruption{"SigtermSequential", 15, 1, {"A3.ZIP"}},
                      // Four at once: the archivers of A3 and A5 (and A4 and
                      // A6, started ahead) run when the signal comes.
                      Interruption{"SigintParallel", 2, 4, {"A3.ZIP", "A5.ZIP", "A6.ZIP"}},
                      Interruption{"SigtermParallel", 15, 4, {"A3.ZIP", "A5.ZIP", "A6.ZIP"}},
                      Interruption{"SighupParallel", 1, 4, {"A3.ZIP", "A5.ZIP", "A6.ZIP"}}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return info.param.name; });

}  // namespace
}  // namespace dupsift::testing
