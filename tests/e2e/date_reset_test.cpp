// RESETDATES DATABASE end to end: the real binary on a database written by
// the test, archive files in a temporary directory, and what the run leaves
// on the files (their times and creation attribute) and in the records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "db/records.h"
#include "support/database_files.h"
#include "support/e2e.h"

namespace dupsift::testing {
namespace {

// The runs use TZ=UTC, so a local date is a UTC date.
std::time_t epoch_of(const Stamp& s) {
  // struct tm counts years from 1900 and months from 0, so 1995-06-30 goes in as 95, 5 and 30. The
  // fields not set here stay zero.
  std::tm tm{};
  tm.tm_year = s.year - 1900;
  tm.tm_mon = s.month - 1;
  tm.tm_mday = s.day;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  // timegm reads the fields as UTC whatever time zone the test process has, which mktime would not
  // do.
  return ::timegm(&tm);
}

// Today's date as the run will see it. Close to midnight the test waits for
// the new day, so that the run and the test agree on the date.
Stamp today() {
  std::time_t now = std::time(nullptr);
  // `now % 86400` is the number of seconds since UTC midnight. In the last 15 seconds of the day,
  // say at 86390, the sleep is 86400 - 86390 + 1 = 11 seconds and ends just inside the new day.
  // The clock is then read again, since the old value still names yesterday.
  if (now % 86400 > 86400 - 15) {
    std::this_thread::sleep_for(std::chrono::seconds(86400 - now % 86400 + 1));
    now = std::time(nullptr);
  }
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  // Only the date matters to the callers. The time of day stays zero, and tests that need one
  // build their own Stamp from year, month and day.
  return Stamp{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0};
}

// A file's two settable times. timespec has no operator== of its own, so the comparison goes
// through seconds and nanoseconds of both; a run that rewrote the access time to whole seconds
// would therefore fail the check.
struct FileTimes {
  timespec last_write{};
  timespec last_access{};
  friend bool operator==(const FileTimes& a, const FileTimes& b) {
    return a.last_write.tv_sec == b.last_write.tv_sec &&
           a.last_write.tv_nsec == b.last_write.tv_nsec &&
           a.last_access.tv_sec == b.last_access.tv_sec &&
           a.last_access.tv_nsec == b.last_access.tv_nsec;
  }
};

// What a file starts with: its last write at the archive record's date, an
// access time of its own (with nanoseconds, so that a rewritten one shows).
FileTimes initial_times(const Stamp& stored) {
  FileTimes times;
  times.last_write = {epoch_of(stored), 0};
  times.last_access = {epoch_of({2003, 4, 5, 6, 7, 8}), 123456789};
  return times;
}

// Each test writes the configuration, describes archives with add() or the builder, calls run(),
// then compares output, file times and records. Archives must be added before run(), because that
// is where the builder's records are written to disk.
class DateResetE2eTest : public ::testing::Test {
 protected:
  // today_ is fixed before anything else is prepared, so a wait for midnight happens here and not
  // between building the members and the run. section_ keeps the builder's number for area1, which
  // add() uses by default.
  void SetUp() override {
    root_ = dir_.path();
    area_ = root_ + "/area1";
    today_ = today();
    dir_.write_file("work/.keep", "");
    dir_.write_file("db/.keep", "");
    dir_.write_file("area1/FILES.BBS", "");
    section_ = builder_.add_section(area_ + "/FILES.BBS", area_);
  }

  void TearDown() override {
    // An immutable file cannot be unlinked, so the flag has to go before the temporary directory
    // can be removed. TearDown runs while dir_ still exists, as members are destroyed after it.
    if (!immutable_.empty()) run_shell("chattr -i " + shell_quote(immutable_) + " 2>/dev/null");
  }

  // `more_sections` must be complete configuration lines, each with its newline, because it is
  // pasted in between the section line and the archiver settings.
  void write_config(const std::string& more_sections = "") {
    dir_.write_file("Dupsift.cfg", "WorkDirectory " + root_ + "/work\n" +
                                       "DatabaseName MAIN\n"
                                       "DatabaseDirectory " +
                                       root_ + "/db\n" + "FileSection_FILESBBS " + area_ +
                                       "/FILES.BBS\n" + more_sections +
                                       "ArchiveExtension ZIP\n"
                                       "ArchiveList \"unzip -l %a\"\n"
                                       "ArchiveListFormat \"zzzzzzzzz  mm-dd-yyyy hh:ii   f\"\n");
  }

  // Adds an archive to the database and, when `on_disk`, its file in the
  // section directory with initial_times(stored).
  void add(const std::string& name, const Stamp& stored, const std::vector<ContentsRecord>& members,
           bool on_disk = true, int32_t section = -1) {
    // A negative `section` stands for area1's own. Another number changes only the record: the
    // file below still goes into area1, which lets a test have a file on disk whose record points
    // to no section.
    builder_.add_archive(name, 100, stored, section < 0 ? section_ : section, members);
    if (!on_disk) return;
    std::string path = area_ + "/" + name;
    dir_.write_file("area1/" + name, "archive " + name);
    // The times are set after the contents, since writing the file would move its last write to
    // the present.
    set_times(path, initial_times(stored));
  }

  static void set_times(const std::string& path, const FileTimes& times) {
    // utimensat expects the access time first and the last write second, the reverse of the order
    // in FileTimes.
    timespec both[2] = {times.last_access, times.last_write};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), both, 0)) << path;
  }

  static FileTimes times_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return FileTimes{st.st_mtim, st.st_atim};
  }

  static std::optional<std::string> created_attribute(const std::string& path) {
    char value[128];
    // getxattr returns the length and adds no terminating zero, so the string is built from
    // exactly that many bytes. A negative result, as for a file without the attribute, becomes
    // nullopt.
    ssize_t length = ::getxattr(path.c_str(), "user.dupsift.created", value, sizeof value);
    if (length < 0) return std::nullopt;
    return std::string(value, static_cast<size_t>(length));
  }

  // Writes the database and runs RESETDATES DATABASE MAIN with `qualifiers`.
  RunResult run(const std::vector<std::string>& qualifiers = {}) {
    // The database is written afresh from the builder on each call, so a second run in the same
    // test starts from the original record dates and not from those the first run stored. The
    // contents file is read right after, before the program can touch it, as the reference for
    // expect_records().
    builder_.write(root_ + "/db", "main");
    contents_before_ = dir_.read_file("db/main.con");
    std::vector<std::string> args = {"resetdates", "database", "main"};
    args.insert(args.end(), qualifiers.begin(), qualifiers.end());
    return run_dupsift(root_, args, {{"TZ", "UTC"}, {"PATH", "/usr/bin:/bin"}});
  }

  // What every run that opens the database prints first.
  std::string opening(int archives) const {
    // The messages show the name as the configuration spells it, MAIN, although the command line
    // says main and the files are named in lower case.
    return banner() + "Resetting Dates existing Database '" + root_ + "/db/MAIN'\n" + "Loaded " +
           std::to_string(archives) + " archive definitions from Database 'MAIN'\n" +
           "Loading Contents Database 'MAIN' into memory.  Please wait.\n";
  }

  static std::string progress(int number, int total, const std::string& name, const Stamp& from,
                              const Stamp& to) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "[%4d/%4d] %-12s | Changing date from %02d/%02d/%04d %02d:%02d:%02d\n", number,
                  total, name.c_str(), from.month, from.day, from.year, from.hour, from.minute,
                  from.second);
    std::string text = line;
    // The empty string padded to 43 puts "to " under the end of the first line. There the date
    // starts after 46 characters (12 for the counter, 12 for the name, 3 for the bar, 19 for the
    // words), and here after 43 + 3, so the two dates line up.
    std::snprintf(line, sizeof line, "%43sto %02d/%02d/%04d %02d:%02d:%02d\n", "", to.month, to.day,
                  to.year, to.hour, to.minute, to.second);
    return text + line;
  }

  std::string path_of(const std::string& name) const { return area_ + "/" + name; }

  // The archive records as the test wrote them, with the record at `index`
  // taking the date `when`.
  std::vector<ArchiveRecord> records_with(std::vector<std::pair<size_t, Stamp>> changes) const {
    std::vector<ArchiveRecord> records = builder_.files().archives;
    // The index is the position in which the archive was added, deleted records included. It is
    // not the number shown in the progress lines, which skip those.
    for (const auto& [index, when] : changes) {
      ArchiveRecord& r = records[index];
      r.year = static_cast<int16_t>(when.year);
      r.month = static_cast<int16_t>(when.month);
      r.day = static_cast<int16_t>(when.day);
      r.hour = static_cast<int16_t>(when.hour);
      r.minute = static_cast<int16_t>(when.minute);
      r.second = static_cast<int16_t>(when.second);
    }
    return records;
  }

  void expect_records(const std::vector<ArchiveRecord>& expected) const {
    // The files are read back from disk and compared as a whole, so a change to a record that the
    // test did not expect fails too, as does one to the directory records.
    DatabaseFiles files = read_database(root_ + "/db", "main");
    EXPECT_EQ(expected, files.archives);
    EXPECT_EQ(builder_.files().directories, files.directories);
    EXPECT_EQ(contents_before_, dir_.read_file("db/main.con"));  // members are not written back
  }

  // The file keeps the dates it was given.
  void expect_unchanged(const std::string& name, const Stamp& stored) {
    EXPECT_EQ(initial_times(stored), times_of(area_ + "/" + name)) << name;
    EXPECT_EQ(std::nullopt, created_attribute(area_ + "/" + name)) << name;
  }

  // The file's last write is now `when` with its seconds 0; its access time
  // is the one it had.
  void expect_last_write(const std::string& name, const Stamp& stored, Stamp when) {
    // `when` is a copy, so dropping its seconds leaves the caller's Stamp as it was; 13:47:31 is
    // expected on the file as 13:47:00.
    when.second = 0;
    FileTimes expected = initial_times(stored);
    expected.last_write = {epoch_of(when), 0};
    EXPECT_EQ(expected, times_of(area_ + "/" + name)) << name;
  }

  TempDir dir_;
  std::string root_, area_;
  Stamp today_;
  DatabaseBuilder builder_;
  int32_t section_ = 0;
  // Bytes of main.con as the latest run() wrote them, before the program started.
  std::string contents_before_;
  // Path of a file that was given the immutable flag, for TearDown to clear; empty when there is
  // none.
  std::string immutable_;
};

// The stored date is later than k1995, so a reset here moves dates back, and a run that only ever
// advanced them would fail.
const Stamp kStored{2001, 2, 3, 4, 5, 6};
const Stamp k1995{1995, 6, 30, 13, 47, 31};

TEST_F(DateResetE2eTest, GivesEachArchiveItsNewestPlausibleMemberDate) {
  write_config();
  const Stamp tonight{today_.year, today_.month, today_.day, 23, 59, 58};
  // On the last day of a month, day + 1 is a day the calendar does not have. The member must be
  // passed over either way, as a future date or as an invalid one.
  const Stamp tomorrow{today_.year, today_.month, today_.day + 1, 0, 0, 0};
  const Stamp next_year{today_.year + 1, 1, 1, 0, 0, 0};
  // The newest date, next year's, is not plausible, so the choice falls on 1995 over 1993. The
  // members are in no date order, so taking the first or the last valid one would not be enough to
  // tell the rules apart from position alone; TODAY.ZIP below has its newest valid member last.
  add("YEARS.ZIP", kStored,
      {member("A93.TXT", 1, {1993, 3, 1, 10, 0, 0}), member("NEXT.TXT", 1, next_year),
       member("A95.TXT", 1, k1995)});
  // The file is on disk, but section 9999 does not exist in the database, so no path can be made
  // and the run reports the missing directory entry.
  add("NOSECT.ZIP", kStored, {member("A.TXT", 1, k1995)}, true, 9999);
  add("ALLBAD.ZIP", kStored,
      {member("NEXT.TXT", 1, next_year), member("MONTH.TXT", 1, {1995, 13, 1, 0, 0, 0})});
  add("GONE.ZIP", kStored, {member("A.TXT", 1, k1995)}, false);
  // 1975 passes as a member date and gets its progress line, but is then refused as a file date.
  // The file and the record both keep the stored date.
  add("OLD.ZIP", kStored, {member("A.TXT", 1, {1975, 5, 6, 7, 8, 10})});
  add("EMPTY.ZIP", kStored, {});
  // This record takes index 6 in the database but is neither counted nor shown: eight records give
  // "Loaded 7", and TODAY.ZIP is number 7 of 7 while its index is 7 counted from zero.
  builder_.add_archive("DROPPED.ZIP", 1, kStored, section_, {member("A.TXT", 1, k1995)},
                       kArchiveDeleted);
  add("TODAY.ZIP", kStored,
      {member("OLD.TXT", 1, {2001, 1, 1, 0, 0, 0}), member("TOMORROW.TXT", 1, tomorrow),
       member("TONIGHT.TXT", 1, tonight)});

  RunResult r = run();
  // Archives without a usable date or section still use up a number, although they print no
  // progress line: the shown numbers are 1, 4, 5 and 7.
  EXPECT_EQ(
      opening(7) + progress(1, 7, "YEARS.ZIP", kStored, k1995) +
          "Could not find directory entry for file 'NOSECT.ZIP'\n"
          "All dates within the archive '" +
          path_of("ALLBAD.ZIP") + "' are invalid\n" + progress(4, 7, "GONE.ZIP", kStored, k1995) +
          "File '" + path_of("GONE.ZIP") + "' does not exist or is not accessible\n" +
          progress(5, 7, "OLD.ZIP", kStored, {1975, 5, 6, 7, 8, 10}) +
          "Date 05/06/1975 of archive '" + path_of("OLD.ZIP") +
          "' cannot be stored in a file date\n" + "All dates within the archive '" +
          path_of("EMPTY.ZIP") + "' are invalid\n" + progress(7, 7, "TODAY.ZIP", kStored, tonight),
      r.output);
  EXPECT_EQ(0, r.exit_code);

  expect_last_write("YEARS.ZIP", kStored, k1995);
  EXPECT_EQ(std::nullopt, created_attribute(area_ + "/YEARS.ZIP"));
  expect_last_write("TODAY.ZIP", kStored, tonight);
  for (const char* name : {"NOSECT.ZIP", "ALLBAD.ZIP", "OLD.ZIP", "EMPTY.ZIP"}) {
    expect_unchanged(name, kStored);
  }
  // The records keep the members' seconds, which the files cannot.
  expect_records(records_with({{0, k1995}, {7, tonight}}));
}

TEST_F(DateResetE2eTest, SetsTheDatesTheQualifiersChoose) {
  struct Case {
    std::vector<std::string> qualifiers;
    bool last_write;
    // The expected text of the creation attribute, with seconds 0 like the last write; nullopt
    // means that the attribute must be absent.
    std::optional<std::string> creation;
  };
  const Case cases[] = {
      {{}, true, std::nullopt},
      {{"/LastWrite"}, true, std::nullopt},
      {{"/Creation", "/NoLastWrite"}, false, "1995-06-30 13:47:00"},
      {{"/Creation"}, true, "1995-06-30 13:47:00"},
  };
  write_config();
  add("FOO.ZIP", kStored, {member("A.TXT", 1, {1994, 1, 1, 0, 0, 0}), member("B.TXT", 1, k1995)});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.qualifiers));
    std::string path = area_ + "/FOO.ZIP";
    // The cases share one file, so its times and its attribute are put back first. Otherwise a
    // creation date left by one case could pass for the work of the next.
    set_times(path, initial_times(kStored));
    ::removexattr(path.c_str(), "user.dupsift.created");

    RunResult r = run(c.qualifiers);
    EXPECT_EQ(opening(1) + progress(1, 1, "FOO.ZIP", kStored, k1995), r.output);
    EXPECT_EQ(0, r.exit_code);
    if (c.last_write) {
      expect_last_write("FOO.ZIP", kStored, k1995);
    } else {
      EXPECT_EQ(initial_times(kStored), times_of(path));
    }
    EXPECT_EQ(c.creation, created_attribute(path));
    // The record takes the member's date whichever file dates were set.
    expect_records(records_with({{0, k1995}}));
  }
}

TEST_F(DateResetE2eTest, QuietShowsOnlyTheFailures) {
  write_config();
  add("FOO.ZIP", kStored, {member("A.TXT", 1, k1995)});
  add("GONE.ZIP", kStored, {member("A.TXT", 1, k1995)}, false);

  RunResult r = run({"/Quiet"});
  EXPECT_EQ(banner() + "File '" + path_of("GONE.ZIP") + "' does not exist or is not accessible\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  expect_last_write("FOO.ZIP", kStored, k1995);
  expect_records(records_with({{0, k1995}}));
}

TEST_F(DateResetE2eTest, RefusesAnArchivePathLongerThan79Characters) {
  // A section directory that leaves room for a 9-character name but not
  // for a 10-character one.
  if (root_.size() > 60) GTEST_SKIP() << "temporary directory too long for this case";
  // The directory path is made exactly 69 characters long: with a root of 20, 20 + 1 + 48 letters.
  // A slash and ABCDE.ZIP then give 79, the longest path accepted, and ABCDEF.ZIP gives 80.
  std::string long_area = root_ + "/" + std::string(69 - root_.size() - 1, 'd');
  ASSERT_EQ(69u, long_area.size());
  dir_.write_file(long_area.substr(root_.size() + 1) + "/FILES.BBS", "");
  write_config("FileSection_FILESBBS " + long_area + "/FILES.BBS\n");
  int32_t long_section = builder_.add_section(long_area + "/FILES.BBS", long_area);
  // add() cannot be used here, since it puts its files into area1.
  for (const char* name : {"ABCDE.ZIP", "ABCDEF.ZIP"}) {
    dir_.write_file(long_area.substr(root_.size() + 1) + "/" + name, "x");
    set_times(long_area + "/" + name, initial_times(kStored));
    builder_.add_archive(name, 1, kStored, long_section, {member("A.TXT", 1, k1995)});
  }

  RunResult r = run();
  EXPECT_EQ(opening(2) + progress(1, 2, "ABCDE.ZIP", kStored, k1995) + "Archive path '" +
                long_area + "/ABCDEF.ZIP' is longer than 79 characters\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(initial_times(kStored), times_of(long_area + "/ABCDEF.ZIP"));
  expect_records(records_with({{0, k1995}}));
}

TEST_F(DateResetE2eTest, AFileLockedByAnotherProcessKeepsItsDates) {
  write_config();
  add("LOCKED.ZIP", kStored, {member("A.TXT", 1, k1995)});
  add("FREE.ZIP", kStored, {member("A.TXT", 1, k1995)});
  // The lock belongs to this open file and lasts until the descriptor is closed after the run.
  // O_CLOEXEC keeps the program under test from inheriting it, so the program meets the lock as a
  // stranger would.
  int fd = ::open((area_ + "/LOCKED.ZIP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));

  // With /Creation both kinds of date are asked for, so the check below shows that a locked file
  // gets neither a new last write nor the attribute.
  RunResult r = run({"/Creation"});
  ::close(fd);
  EXPECT_EQ(opening(2) + progress(1, 2, "LOCKED.ZIP", kStored, k1995) + "File '" +
                path_of("LOCKED.ZIP") + "' does not exist or is not accessible\n" +
                progress(2, 2, "FREE.ZIP", kStored, k1995),
            r.output);
  EXPECT_EQ(0, r.exit_code);
  expect_unchanged("LOCKED.ZIP", kStored);
  expect_last_write("FREE.ZIP", kStored, k1995);
  expect_records(records_with({{1, k1995}}));
}

TEST_F(DateResetE2eTest, AFileThatCannotBeOpenedForWritingKeepsItsDates) {
  write_config();
  add("RDONLY.ZIP", kStored, {member("A.TXT", 1, k1995)});
  std::string path = area_ + "/RDONLY.ZIP";
  ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
  // access() succeeds for root in spite of mode 0444. Only then is the immutable flag tried, and
  // the test is skipped where that cannot be set either.
  if (::access(path.c_str(), W_OK) == 0) {
    // Permissions do not bind this user; an immutable file refuses it too.
    if (run_shell("chattr +i " + shell_quote(path) + " 2>/dev/null") != 0) {
      GTEST_SKIP() << "no way to make a file unwritable for this user";
    }
    // Recorded only once the flag is really set, so TearDown has something to undo exactly in that
    // case.
    immutable_ = path;
  }

  RunResult r = run();
  EXPECT_EQ(opening(1) + progress(1, 1, "RDONLY.ZIP", kStored, k1995) + "File '" +
                path_of("RDONLY.ZIP") + "' does not exist or is not accessible\n",
            r.output);
  EXPECT_EQ(0, r.exit_code);
  expect_unchanged("RDONLY.ZIP", kStored);
  // A file that could not be changed leaves its record alone too, so the database must equal what
  // the builder wrote.
  expect_records(builder_.files().archives);
}

}  // namespace
}  // namespace dupsift::testing
