// UPDATE on sections of real archives, listed by the external archivers of
// the example configuration: after it the database holds what a BUILD of
// the collection would hold, whether one archiver runs or several; a
// collection that did not change is left byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/collection.h"
#include "support/database_files.h"
#include "support/e2e.h"
#include "support/example_config.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

bool installed(const char* program) {
  return run_shell(std::string("command -v ") + program + " >/dev/null 2>&1") == 0;
}

// The three statements of the example configuration's `extension` archiver.
std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The output from `from` on, work file names replaced.
std::string scan_output(const std::string& text, const char* from) {
  size_t start = text.find(from);
  return std::regex_replace(start == std::string::npos ? text : text.substr(start),
                            std::regex("([\\\\/])[0-9-]+\\.tmp"), "$1WORK.tmp");
}

// Two sections of ZIP, 7Z and ARJ archives made by zip, 7z and arj.
class RealArchivesUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"zip", "unzip", "7z", "arj"}) {
      if (!installed(program)) GTEST_SKIP() << program << " is not installed (.ci/run installs it)";
    }
    for (auto [extension, lister] : {std::pair{"ZIP", "unzip"}, {"7Z", "7z"}, {"ARJ", "arj"}}) {
      definitions_ += example_definition(extension, lister);
    }
    ASSERT_NE(std::string::npos, definitions_.find("ArchiveExtension ARJ"));
    make("s1/A.ZIP", {"README.TXT", "PROG.EXE"});
    make("s1/B.7Z", {"README.TXT", "SETUP.EXE", "LISTER.DOC"});
    make("s1/C.ARJ", {"C.DOC", "C.EXE"});
    make("s1/D.ZIP", {"D.TXT"});
    make("s2/E.7Z", {"E.TXT", "README.TXT"});
    make("s2/F.ARJ", {"F.TXT"});
    c_.write("s1/FILES.BBS", "A.ZIP  first\nB.7Z  lister\nC.ARJ  third\nD.ZIP  fourth\n");
    c_.write("s2/FILES.BBS", "E.7Z  fifth\nF.ARJ  sixth\n");
    configure(1);
    RunResult build = c_.run({"build", "database", "main", "/Quiet"});
    ASSERT_EQ(0, build.exit_code) << build.output;
    ASSERT_EQ(6u, c_.summary().size());
  }

  // Makes an archive of the named members (each file holds its own name
  // `repeat` times) with the archiver its extension calls for.
  void make(const std::string& archive, const std::vector<std::string>& members, int repeat = 3) {
    std::string tree = c_.root() + "/tree-" + std::to_string(trees_++);
    std::string words;
    for (const std::string& name : members) {
      std::string data;
      for (int i = 0; i < repeat; ++i) data += name + "\n";
      c_.write(tree.substr(c_.root().size() + 1) + "/" + name, data);
      ASSERT_EQ(0, run_shell("TZ=UTC touch -t 199603041230.00 " + shell_quote(tree + "/" + name)));
      words += " " + name;
    }
    std::string path = c_.root() + "/" + archive;
    std::string extension = archive.substr(archive.rfind('.') + 1);
    std::string command = extension == "ZIP"  ? "zip -X -q"
                          : extension == "7Z" ? "7z a -bd"
                                              : "arj a -y";
    ASSERT_EQ(
        0, run_shell("mkdir -p " + shell_quote(path.substr(0, path.rfind('/'))) + " && rm -f " +
                     shell_quote(path) + " && cd " + shell_quote(tree) + " && TZ=UTC " + command +
                     " " + shell_quote(path) + words + " >/dev/null"));
  }

  void configure(int jobs) {
    c_.write_config({"s1", "s2"});
    // The collection's own ZIP archiver (cat) gives way to the real ones.
    std::string config = c_.read("Dupsift.cfg");
    config = config.substr(0, config.find("ArchiveExtension ZIP"));
    c_.write("Dupsift.cfg", config + "ListJobs " + std::to_string(jobs) + "\n" + definitions_);
  }

  void save_database(const std::string& name) {
    std::string db = shell_quote(c_.root() + "/db");
    ASSERT_EQ(0, run_shell("mkdir -p " + db + "/" + name + " && cp " + db + "/main.* " + db + "/" +
                           name + "/"));
  }
  void restore_database(const std::string& name) {
    std::string db = shell_quote(c_.root() + "/db");
    ASSERT_EQ(0, run_shell("cp " + db + "/" + name + "/main.* " + db + "/"));
  }

  // Replaces B.7Z and C.ARJ by new versions (another size, a member more),
  // removes D.ZIP and its entry, takes E.7Z out of its list (its file stays)
  // and lists a new G.ZIP.
  void change_collection() {
    make("s1/B.7Z", {"README.TXT", "SETUP.EXE", "LISTER.DOC", "WHATSNEW.TXT"}, 4);
    make("s1/C.ARJ", {"C.DOC", "C.EXE", "C.HLP"}, 4);
    c_.remove("s1/D.ZIP");
    make("s2/G.ZIP", {"G.TXT"});
    c_.write("s1/FILES.BBS", "A.ZIP  first\nB.7Z  lister, new version\nC.ARJ  third\n");
    c_.write("s2/FILES.BBS", "F.ARJ  sixth\nG.ZIP  new\n");
  }

  std::string path(const char* relative) const { return c_.root() + "/" + relative; }

  Collection c_;
  std::string definitions_;
  int trees_ = 0;
};

TEST_F(RealArchivesUpdateTest, UpdateThenBuildHoldTheSameLiveRecordsAndMembers) {
  change_collection();
  save_database("before");
  RunResult r = c_.run({"update", "database", "main"});
  EXPECT_EQ(0, r.exit_code) << r.output;
  for (const std::string& line :
       {"Re-indexing file " + path("s1/B.7Z") + ": changed since it was indexed\n",
        "Re-indexing file " + path("s1/C.ARJ") + ": changed since it was indexed\n",
        "Removing file " + path("s2/E.7Z") + " from database: no longer listed in '" + c_.root() +
            "/s2/FILES.BBS'\n",
        "File '" + path("s1/D.ZIP") +
            "' is not accessible or no longer exists on disk.  Deleting from database.\n"}) {
    EXPECT_NE(std::string::npos, r.output.find(line)) << line << r.output;
  }
  EXPECT_NE(std::string::npos,
            r.output.find(summary_lines(
                {.listed = 5, .added = 1, .reindexed = 2, .removed = 2, .members = 4 + 3 + 1})))
      << r.output;
  std::vector<std::string> updated = sorted(c_.summary());
  ASSERT_EQ(5u, updated.size());
  // The new versions are what the database holds of B and C.
  EXPECT_NE(std::string::npos, updated[1].find("WHATSNEW.TXT")) << updated[1];
  EXPECT_NE(std::string::npos, updated[2].find("C.HLP")) << updated[2];

  // A second update finds nothing to do.
  std::string bytes = c_.database_bytes();
  RunResult again = c_.run({"update", "database", "main", "/Quiet"});
  EXPECT_EQ(0, again.exit_code);
  EXPECT_EQ(banner(), again.output);
  EXPECT_EQ(bytes, c_.database_bytes());

  ASSERT_EQ(0, c_.run({"build", "database", "main", "/Quiet"}).exit_code);
  EXPECT_EQ(sorted(c_.summary()), updated);
}

TEST_F(RealArchivesUpdateTest, ParallelUpdateMatchesASequentialOne) {
  change_collection();
  save_database("before");
  RunResult sequential = c_.run({"update", "database", "main", "/Debug=1"});
  ASSERT_EQ(0, sequential.exit_code) << sequential.output;
  std::string sequential_bytes = c_.database_bytes();

  restore_database("before");
  configure(4);
  RunResult parallel = c_.run({"update", "database", "main", "/Debug=1"});
  EXPECT_EQ(0, parallel.exit_code);
  EXPECT_EQ(scan_output(sequential.output, "Updating existing"),
            scan_output(parallel.output, "Updating existing"));
  EXPECT_EQ(sequential_bytes, c_.database_bytes());
}

// A listing line whose member name has two dots is dropped; with Debug the
// trace says how many of an archive's lines went that way.
TEST_F(RealArchivesUpdateTest, DebugCountsTheListingLinesDroppedFromAnArchive) {
  make("s1/A.ZIP", {"README.TXT", "SRC.TAR.GZ", "OLD.V1.DOC", "PROG.EXE"});
  RunResult r = c_.run({"update", "database", "main", "/Debug=1"});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_NE(std::string::npos,
            r.output.find("2 lines of the listing of '" + path("s1/A.ZIP") +
                          "' had a member's date but a name that is not accepted; they were "
                          "dropped\n"))
      << r.output;
  // Without Debug nothing is said; an archive without a dropped line has
  // no such line.
  make("s1/A.ZIP", {"README.TXT", "SRC.TAR.GZ", "PROG.EXE", "MORE.EXE"});
  r = c_.run({"update", "database", "main"});
  EXPECT_EQ(std::string::npos, r.output.find("they were dropped")) << r.output;
  make("s1/A.ZIP", {"README.TXT"});
  r = c_.run({"update", "database", "main", "/Debug=1"});
  EXPECT_EQ(std::string::npos, r.output.find("they were dropped")) << r.output;
}

// The real sections beside the project, built and updated with the example's
// external archivers: an update of an unchanged collection changes no byte.
TEST(WalnutUpdateTest, AnUnchangedCollectionKeepsTheDatabaseByteForByte) {
  const std::string root = DUPSIFT_COLLECTIONS "/walnut";
  if (std::string(DUPSIFT_COLLECTIONS).empty() || !std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "the walnut collection is not at '" << root
                 << "': point the CMake cache variable DUPSIFT_COLLECTIONS at the directory that "
                    "holds it";
  }
  std::string definitions;
  for (auto [extension, program] : {std::pair{"ARC", "nomarch"}, {"LZH", "7z"}, {"ZIP", "unzip"}}) {
    if (installed(program)) definitions += example_definition(extension, program);
  }
  if (definitions.empty()) GTEST_SKIP() << "none of nomarch, 7z and unzip is installed";

  TempDir dir;
  dir.write_file("work/.keep", "");
  dir.write_file("db/.keep", "");
  std::string config = "WorkDirectory " + dir.path() + "/work\nDatabaseName MAIN\n" +
                       "DatabaseDirectory " + dir.path() + "/db\n";
  for (const char* section : {"BEEHIVE/UTILITYS", "ENTERPRS/CPM/TERMS", "COMMODOR", "OSBORNE",
                              "UTILS/22DISK", "CPM/C128", "SIMTEL/HZ100/A-L", "LAMBDA/MISC"}) {
    config += "FileSection_FILESBBS " + root + "/" + section + "/FILES.BBS\n";
  }
  dir.write_file("Dupsift.cfg", config + definitions);
  const std::map<std::string, std::string> env = {{"TZ", "UTC"}};

  RunResult build = run_dupsift(dir.path(), {"build", "database", "main", "/Quiet"}, env);
  ASSERT_EQ(0, build.exit_code) << build.output;
  ASSERT_LT(0u, database_summary(dir.path() + "/db", "main").size());
  std::string built =
      dir.read_file("db/main.dir") + dir.read_file("db/main.arc") + dir.read_file("db/main.con");

  RunResult update = run_dupsift(dir.path(), {"update", "database", "main"}, env);
  EXPECT_EQ(0, update.exit_code);
  EXPECT_EQ(std::string::npos, update.output.find("Re-indexing")) << update.output;
  EXPECT_EQ(std::string::npos, update.output.find("Removing file")) << update.output;
  EXPECT_EQ(built, dir.read_file("db/main.dir") + dir.read_file("db/main.arc") +
                       dir.read_file("db/main.con"));
}

}  // namespace
}  // namespace dupsift::testing
