// BUILD and UPDATE in-process, with an archiver that writes a canned listing
// and with writes that fail at every step of an append.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "config/definitions.h"
#include "config/list_format.h"
#include "config/settings.h"
#include "db/database.h"
#include "indexing/build.h"
#include "indexing/update.h"
#include "support/database_files.h"
#include "support/fault_env.h"
#include "support/stored_archives.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace dupsift::testing {
namespace {

// Columns of the canned listings: size, date, time, name.
constexpr char kListFormat[] = "zzzzzzzz  mm-dd-yy hh:ii  ffffffffffff";

// The widths follow kListFormat: the size is right-aligned in columns 0 to 7, the date starts at
// 10, the time at 19 and the name at 26. A size of more than eight digits would push the later
// columns out of place, and a name of more than 52 characters would lose the newline to the
// 80-byte buffer.
std::string listing_line(int size, const char* date, const char* time, const char* name) {
  char line[80];
  std::snprintf(line, sizeof line, "%8d  %s %s  %s\n", size, date, time, name);
  return line;
}

class IndexingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write_file("work/.keep", "");
    dir_.write_file("db/.keep", "");
    dir_.write_file("area1/FILES.BBS",
                    "A.ZIP     First archive\r\n"
                    "          continued description\r\n"
                    "B.ZIP     Fails to list\r\n"
                    "C.ZIP     Lists nothing valid\r\n"
                    "README    No archiver\r\n");
    for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP"}) {
      dir_.write_file(std::string("area1/") + name, std::string(100, 'x'));
    }
    settings_.WorkDirectory = dir_.path() + "/work";
    settings_.Quiet = 1;
    // One archiver at a time: the messages name the one work file, and the
    // spawns come in list order.
    settings_.ListJobs = 1;
    DatabaseDefinition definition;
    definition.name = "Main";
    definition.directory = dir_.path() + "/db";
    definition.sections = {{dir_.path() + "/area1/FILES.BBS", dir_.path() + "/area1", 0}};
    configuration_.database_definitions.push_back(definition);
    ArchiverDefinition lister;
    lister.extension = "ZIP";
    lister.list_command = "lister %a";
    lister.list_format = kListFormat;
    lister.tokens = compile_list_format(kListFormat);
    configuration_.archiver_definitions.push_back(lister);

    env_.set_listing("A.ZIP",
                     {"Archive: A.ZIP\n" + listing_line(10, "03-14-96", "04:05", "ONE.TXT") +
                          listing_line(20, "11-02-93", "23:59", "TWO.EXE") + "--------\n",
                      0});
    env_.set_listing("B.ZIP", {"", 3});
    env_.set_listing("C.ZIP", {"Archive: C.ZIP\nno members here\n", 0});
  }

  // Runs the stage on a database opened as the action opens it; the output
  // it shows. *done receives the stage's result and the close's.
  std::string run(platform::Env& env, bool create, const std::function<bool(Database&)>& stage,
                  bool* done) {
    ::testing::internal::CaptureStdout();
    Database database(env);
    *done = database.open(configuration_.database_definitions[0], create,
                          create ? "Building" : "Updating") &&
            stage(database);
    *done = database.close() && *done;
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  // A BUILD whose archivers and files come through `env`.
  std::string build_in(platform::Env& env, bool* done) {
    return run(
        env, true, [&](Database& db) { return build_database(settings_, configuration_, db); },
        done);
  }
  std::string build(bool* done) { return build_in(env_, done); }
  std::string update(bool* done) {
    return run(
        env_, false, [&](Database& db) { return update_database(settings_, configuration_, db); },
        done);
  }
  std::vector<std::string> summary() const { return database_summary(dir_.path() + "/db", "main"); }

  std::string area1() const { return dir_.path() + "/area1"; }

  TempDir dir_;
  CannedArchiverEnv env_{test_env()};
  Settings settings_;
  Configuration configuration_;
};

TEST_F(IndexingTest, BuildStoresTheValidMembersOfEachListing) {
  bool done = false;
  std::string output = build(&done);
  EXPECT_TRUE(done);
  const std::string db = dir_.path() + "/db/Main";
  EXPECT_EQ("Building new Database '" + db +
                "'\n"
                "Adding file section '" +
                area1() +
                "' to database\n"
                "Error executing 'lister " +
                area1() +
                "/B.ZIP'.  Exit status = 3\n"
                "Archive '" +
                area1() +
                "/B.ZIP' may be corrupted\n"
                "No valid files found in archive '" +
                area1() +
                "/C.ZIP'.  Archive is either corrupt, or internal files have invalid dates.\n"
                "Archives listed: 3, added: 1, re-indexed: 0, removed: 0, members stored: 2\n"
                "Archives not added: 2 (file missing: 0, not in a format Dupsift reads: 0, may be "
                "corrupted: 0, archiver failed: 1, no valid members: 1, name too long: 0)\n",
            output);
  EXPECT_EQ((std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP"}), env_.listed());
  std::vector<std::string> lines = summary();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("A.ZIP")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("ONE.TXT")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("TWO.EXE")) << lines[0];
}

TEST_F(IndexingTest, UpdateAddsNewArchivesAndDropsVanishedOnes) {
  bool done = false;
  (void)build(&done);
  ASSERT_TRUE(done);
  // B.ZIP and C.ZIP leave the list without consequence, as the BUILD stored no record for them.
  dir_.write_file("area1/FILES.BBS",
                  "A.ZIP     First archive\n"
                  "D.ZIP     New archive\n");
  dir_.write_file("area1/D.ZIP", "d");
  env_.set_listing("D.ZIP", {listing_line(5, "01-01-95", "10:00", "NEW.TXT"), 0});
  // A.ZIP is still named in FILES.BBS; its record has to go because the file is gone from disk.
  ASSERT_TRUE(test_env().remove_file(area1() + "/A.ZIP"));
  std::string output = update(&done);
  EXPECT_TRUE(done);
  EXPECT_NE(std::string::npos,
            output.find("File '" + area1() +
                        "/A.ZIP' is not accessible or no longer exists on disk.  Deleting from "
                        "database.\n"))
      << output;
  std::vector<std::string> lines = summary();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("D.ZIP")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("NEW.TXT")) << lines[0];
}

TEST_F(IndexingTest, AnArchiverThatCannotBeStartedIsReportedAndTheBuildGoesOn) {
  // The first program start is the one for A.ZIP. It counts as exit status 127, and A.ZIP is then
  // absent from listed().
  env_.fail(FaultEnv::kSpawn, 1);
  bool done = false;
  std::string output = build(&done);
  EXPECT_TRUE(done);
  EXPECT_NE(std::string::npos, output.find("Exit status = 127\n")) << output;
  EXPECT_EQ((std::vector<std::string>{"B.ZIP", "C.ZIP"}), env_.listed());
  // A.ZIP was the only archive with valid members, so nothing is left to store.
  EXPECT_TRUE(summary().empty());
}

// A write that fails at any step of an append leaves a database that opens,
// whose records all have their members, and that the next UPDATE completes.
TEST_F(IndexingTest, AFailedWriteAtEveryStepLeavesADatabaseTheNextUpdateCompletes) {
  // With a valid listing for B.ZIP the BUILD stores two archives, so there are also writes that
  // fail after a complete first archive.
  env_.set_listing("B.ZIP", {listing_line(30, "05-06-97", "07:08", "THREE.DOC"), 0});
  bool done = false;
  // The counter runs on over the life of env_, so the writes of one BUILD are the difference
  // between two readings.
  const int before = env_.count(FaultEnv::kWrite);
  (void)build(&done);
  ASSERT_TRUE(done);
  const int writes = env_.count(FaultEnv::kWrite) - before;
  // The directory record, and the two archives' members and their records
  // written together, each written and flushed.
  ASSERT_GE(writes, 6);
  std::vector<std::string> complete = summary();
  ASSERT_EQ(2u, complete.size());
  // An UPDATE after a failure may add the archives in another order than an undisturbed BUILD, so
  // both sides are sorted before they are compared.
  std::sort(complete.begin(), complete.end());

  // Each round starts with a fresh BUILD, so a failure cannot hide behind records of the round
  // before.
  for (int nth = 1; nth <= writes; ++nth) {
    SCOPED_TRACE("write #" + std::to_string(nth));
    env_.fail(FaultEnv::kWrite, nth);
    std::string output = build(&done);
    EXPECT_FALSE(done);
    EXPECT_NE(std::string::npos, output.find("Could not write to ")) << output;
    // Checked before the UPDATE runs, because the UPDATE could cover up an inconsistency that the
    // failed write left.
    for (const std::string& line : summary()) {
      EXPECT_EQ(std::string::npos, line.find("claims position")) << line;
      EXPECT_EQ(std::string::npos, line.find("no section")) << line;
    }
    output = update(&done);
    EXPECT_TRUE(done) << output;
    std::vector<std::string> after = summary();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(complete, after);
  }
}

// A builtin archiver reads in-process: no work file, no program; each way a
// read can fail has its message, and a damaged archive keeps what came
// before the damage.
TEST_F(IndexingTest, BuiltinArchivesAreReadInProcess) {
  const std::vector<StoredMember> members = {{"ONE.TXT", "one\n", {1994, 3, 4, 12, 30, 20}},
                                             {"TWO.TXT", std::string(300, 't'), {1995, 1, 2}}};
  const std::string arc = arc_archive(members);
  dir_.write_file("area2/FILES.BBS",
                  "GOOD.ARC   read whole\n"
                  "CUT.ARC    cut in its second header\n"
                  "TEXT.ARC   no archive\n"
                  "HEAD.ARC   a first header that cannot be read\n"
                  "GONE.ARC   not on disk\n");
  dir_.write_file("area2/GOOD.ARC", arc);
  // The first header (29 bytes), its 4 bytes, 10 bytes of the second header.
  dir_.write_file("area2/CUT.ARC", arc.substr(0, 29 + 4 + 10));
  dir_.write_file("area2/TEXT.ARC", "not an archive\n");
  dir_.write_file("area2/HEAD.ARC", std::string("\x1a\x02", 2) + "ONE.TXT");
  const std::string area2 = dir_.path() + "/area2";
  configuration_.database_definitions[0].sections = {{area2 + "/FILES.BBS", area2, 0}};
  ArchiverDefinition builtin;
  builtin.extension = "ARC";
  builtin.builtin = true;
  configuration_.archiver_definitions = {builtin};
  // No work file is needed.
  settings_.WorkDirectory = dir_.path() + "/missing";

  for (int jobs : {1, 3}) {
    settings_.ListJobs = jobs;
    bool done = false;
    std::string output = build(&done);
    EXPECT_TRUE(done);
    EXPECT_EQ(std::string(jobs == 1 ? "Building new" : "Overwriting existing") + " Database '" +
                  dir_.path() + "/db/Main'\n" + "Adding file section '" + area2 +
                  "' to database\n" + "Archive '" + area2 +
                  "/CUT.ARC' is damaged; the 1 files before the damage are kept\n" + "File '" +
                  area2 + "/TEXT.ARC' is not in a format Dupsift reads\n" + "Archive '" + area2 +
                  "/HEAD.ARC' may be corrupted\n" + "File '" + area2 +
                  "/GONE.ARC' does not exist or is not accessible\n"
                  "Archives listed: 5, added: 2, re-indexed: 0, removed: 0, members stored: 3\n"
                  "Archives not added: 3 (file missing: 1, not in a format Dupsift reads: 1, may "
                  "be corrupted: 1, archiver failed: 0, no valid members: 0, name too long: 0)\n",
              output)
        << jobs;
    EXPECT_TRUE(env_.listed().empty());
    std::vector<std::string> lines = summary();
    ASSERT_EQ(2u, lines.size()) << jobs;
    EXPECT_NE(std::string::npos, lines[0].find("GOOD.ARC")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("ONE.TXT 4 1994-03-04 12:30:20")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("TWO.TXT")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("CUT.ARC")) << lines[1];
    EXPECT_EQ(std::string::npos, lines[1].find("TWO.TXT")) << lines[1];
  }
}

// An environment that runs at most `limit` threads at once, as where the
// system's limit on processes is reached: a start beyond it fails.
class ThreadLimitEnv : public CannedArchiverEnv {
 public:
  ThreadLimitEnv(platform::Env& target, int limit) : CannedArchiverEnv(target), limit_(limit) {}
  std::thread start_thread(std::function<void()> body) override {
    ++starts_;
    if (running_.fetch_add(1) >= limit_) {
      --running_;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return CannedArchiverEnv::start_thread([this, body = std::move(body)] {
      body();
      --running_;
    });
  }
  int starts() const { return starts_; }

 private:
  const int limit_;
  std::atomic<int> running_{0};
  int starts_ = 0;
};

// BUILD goes on with the threads it could start, the scanning thread alone
// when none: the same output and the same database as a sequential run, and
// no exception. Where an external archiver may run, one thread fewer than
// could be started is kept, so that its process can be started.
TEST_F(IndexingTest, BuildGoesOnWithTheThreadsItCouldStart) {
  const std::string arc = arc_archive({{"ONE.TXT", "one\n", {1994, 3, 4, 12, 30, 20}}});
  std::string list;
  for (int i = 0; i < 300; ++i) {
    std::string name = "F" + std::to_string(i) + ".ARC";
    dir_.write_file("area1/" + name, i % 7 == 3 ? std::string("no archive") : arc);
    list += name + "  archive " + std::to_string(i) + "\n";
  }
  dir_.write_file("area1/FILES.BBS", list + "A.ZIP  listed by the archiver\n");
  ArchiverDefinition builtin;
  builtin.extension = "ARC";
  builtin.builtin = true;
  configuration_.archiver_definitions.push_back(builtin);

  settings_.ListJobs = 1;
  bool done = false;
  std::string sequential = build(&done);
  ASSERT_TRUE(done);
  std::vector<std::string> expected = summary();

  struct Case {
    int limit;   // the threads that can run at once
    int starts;  // the starts asked for: up to the failing one, then one fewer again
  };
  const Case cases[] = {{0, 1}, {1, 2}, {2, 3 + 1}, {4, 5 + 3}};
  settings_.ListJobs = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE("at most " + std::to_string(c.limit) + " threads");
    ThreadLimitEnv env(test_env(), c.limit);
    env.set_listing("A.ZIP",
                    {"Archive: A.ZIP\n" + listing_line(10, "03-14-96", "04:05", "ONE.TXT") +
                         listing_line(20, "11-02-93", "23:59", "TWO.EXE") + "--------\n",
                     0});
    std::string output = build_in(env, &done);
    EXPECT_TRUE(done);
    EXPECT_EQ(sequential.substr(sequential.find('\n')), output.substr(output.find('\n')));
    EXPECT_TRUE(expected == summary());
    EXPECT_EQ(c.starts, env.starts());
  }
}

// An archiver environment that runs at most `limit` archivers at once: a
// start beyond that fails with EAGAIN, as fork does at the system's limit
// on processes.
class ProcessLimitEnv : public CannedArchiverEnv {
 public:
  ProcessLimitEnv(platform::Env& target, int limit) : CannedArchiverEnv(target), limit_(limit) {}
  bool start_program(const std::string& program, const std::vector<std::string>& args,
                     std::string_view stdout_path, platform::ChildProcess* child) override {
    if (running_ >= limit_) {
      child->start_error = EAGAIN;
      return false;
    }
    if (!CannedArchiverEnv::start_program(program, args, stdout_path, child)) return false;
    most_ = std::max(most_, ++running_);
    return true;
  }
  int wait_program(const platform::ChildProcess& child) override {
    --running_;
    return CannedArchiverEnv::wait_program(child);
  }
  int most() const { return most_; }

 private:
  const int limit_;
  int running_ = 0;
  int most_ = 0;
};

// An archiver that the system cannot start for lack of resources is started
// again once one that runs has ended, with fewer at once: the run lists
// every archive as a sequential one does. Only where none can run at all is
// it that archive's failure.
TEST_F(IndexingTest, ArchiversThatCannotStartForLackOfResourcesAreStartedAgain) {
  std::string list;
  for (int i = 0; i < 20; ++i) {
    std::string name = "Z" + std::to_string(i) + ".ZIP";
    dir_.write_file("area1/" + name, std::string(10 + i, 'x'));
    list += name + "  archive " + std::to_string(i) + "\n";
  }
  dir_.write_file("area1/FILES.BBS", list);
  auto listing = [](int i) {
    return CannedArchiverEnv::Listing{
        listing_line(i + 1, "03-14-96", "04:05", ("M" + std::to_string(i) + ".TXT").c_str()), 0};
  };
  for (int i = 0; i < 20; ++i) env_.set_listing("Z" + std::to_string(i) + ".ZIP", listing(i));
  settings_.ListJobs = 1;
  bool done = false;
  std::string sequential = build(&done);
  ASSERT_TRUE(done);
  std::vector<std::string> expected = summary();

  settings_.ListJobs = 6;
  for (int limit : {1, 2, 4}) {
    SCOPED_TRACE("at most " + std::to_string(limit) + " archivers");
    ProcessLimitEnv env(test_env(), limit);
    for (int i = 0; i < 20; ++i) env.set_listing("Z" + std::to_string(i) + ".ZIP", listing(i));
    std::string output = build_in(env, &done);
    EXPECT_TRUE(done);
    EXPECT_EQ(sequential.substr(sequential.find('\n')), output.substr(output.find('\n')));
    EXPECT_EQ(expected, summary());
    EXPECT_EQ(limit, env.most());
  }

  ProcessLimitEnv none(test_env(), 0);
  std::string output = build_in(none, &done);
  EXPECT_TRUE(done);
  EXPECT_NE(std::string::npos,
            output.find("Error executing 'lister " + area1() + "/Z0.ZIP'.  Exit status = 127\n"))
      << output;
  EXPECT_NE(std::string::npos, output.find("archiver failed: 20")) << output;
}

}  // namespace
}  // namespace dupsift::testing
