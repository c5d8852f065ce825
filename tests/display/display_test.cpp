// DISPLAY over a database on disk whose members it loads itself: the
// listing is what formatting every archive in turn with printf writes,
// however many threads format it and wherever its pieces are cut; a stop
// signal ends it after a whole archive, a damaged run leaves it empty, and
// a run that can no longer be read ends it after the archives before it,
// with the message after their lines.
#include "display/display.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "db/database.h"
#include "report/json_lines.h"
#include "support/database_files.h"
#include "support/database_fixture.h"
#include "support/test_env.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

// The real environment with a chosen processor count, and a hook on every
// ask for a stop signal (the listing asks once per archive).
class DisplayEnv : public platform::ForwardingEnv {
 public:
  DisplayEnv(int processors, std::function<int(int ask)> on_ask)
      : ForwardingEnv(test_env()), processors_(processors), on_ask_(std::move(on_ask)) {}
  int processor_count() override { return processors_; }
  int stop_signal() override { return on_ask_ ? on_ask_(asks_++) : 0; }

 private:
  int processors_;
  std::function<int(int)> on_ask_;
  int asks_ = 0;
};

// Equal texts; else where they part, with a little of each (the listings
// are too long for a line-by-line difference).
::testing::AssertionResult same_text(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  size_t from = at < 80 ? 0 : at - 80;
  return ::testing::AssertionFailure()
         << "the texts part at byte " << at << " of " << expected.size() << " expected, "
         << actual.size() << " written\nexpected: ..." << expected.substr(from, 160)
         << "\nwritten:  ..." << actual.substr(from, 160);
}

class DisplayTest : public DatabaseTest {
 protected:
  // Builds `count` archives: most with a few members (none for some), and
  // now and then one with thousands, so that pieces are cut by archives
  // and by members, also inside a run of small archives.
  void build_archives(size_t count) {
    std::vector<std::pair<ArchiveRecord, std::vector<ContentsRecord>>> archives;
    for (size_t i = 0; i < count; ++i) {
      ArchiveRecord record = archive(str_printf("A%05zu.ZIP", i), static_cast<int32_t>(i * 977),
                                     static_cast<int32_t>(i % 2 * kDirectoryRecordSize));
      record.second = static_cast<int16_t>(i % 60);
      size_t members = i % 211 == 5 ? 3000 + i % 7 : i % 23;
      std::vector<ContentsRecord> list;
      for (size_t m = 0; m < members; ++m) {
        ContentsRecord one =
            member(m % 5 == 0 ? "A LONG MEMBER NAME.TXT" : str_printf("M%zu.DAT", m),
                   static_cast<int32_t>(m) - 2);
        one.minute = static_cast<int16_t>(m % 60);
        list.push_back(one);
      }
      archives.emplace_back(record, std::move(list));
    }
    build(archives);
    files_ = read_database(dir_.path() + "/db", "MyFiles");
  }

  // The listing of the first `count` archives as printf writes it.
  std::string printed(size_t count) const {
    std::string text;
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
      const ArchiveRecord& a = files_.archives[i];
      text += str_printf("\nArchive: %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d\n",
                         a.name_text().c_str(), a.size, a.month, a.day, a.year, a.hour, a.minute,
                         a.second);
      for (int m = 0; m < a.member_count; ++m) {
        const ContentsRecord& c = files_.contents[at++];
        text += str_printf("         %-12s | %7d | %02d/%02d/%04d %02d:%02d:%02d\n",
                           c.name_text().c_str(), c.size, c.month, c.day, c.year, c.hour, c.minute,
                           c.second);
      }
    }
    return text;
  }

  // Opens the database as DISPLAY does, its members left to the listing,
  // and lists it; what standard output held (the load's messages and the
  // listing, in order) and the result.
  std::pair<std::string, bool> display(DisplayEnv& env, const Settings& settings = Settings{}) {
    database_ = std::make_unique<Database>(env);
    bool opened = false;
    output_of([&] {
      opened = database_->open(definition(), false, "Displaying", ContentsLoad::kByStage);
    });
    EXPECT_TRUE(opened);
    bool done = false;
    std::string out = output_of([&] { done = display_database(settings, *database_, stdout); });
    EXPECT_TRUE(database_->close());
    // The next build works on the real environment again.
    database_ = std::make_unique<Database>(test_env());
    return {out, done};
  }

  static constexpr char kLoading[] =
      "Loading Contents Database 'MyFiles' into memory.  Please wait.\n";
  std::string damaged(size_t index) const {
    return "Could not read contents database '" + shown_path("con") + "' for archive '" +
           files_.archives[index].name_text() + "'.  Database may have to be re-built.\n";
  }

  DatabaseFiles files_;
};

TEST_F(DisplayTest, TheListingIsPrintfsWhateverTheThreadsAndPieces) {
  build_archives(2600);
  for (int processors : {1, 2, 3, 15}) {
    SCOPED_TRACE(processors);
    DisplayEnv env(processors, nullptr);
    auto [out, done] = display(env);
    EXPECT_TRUE(done);
    EXPECT_TRUE(same_text(kLoading + printed(2600), out));
  }
}

// The JSON form: one object per archive that holds its record and every
// member, the same whatever the threads, while the member counts go from
// none to thousands and back inside each piece.
TEST_F(DisplayTest, TheJsonFormHoldsEveryRecordWhateverTheThreads) {
  build_archives(2600);
  Settings settings;
  settings.Form = OutputFormat::kJson;
  std::string first;
  for (int processors : {1, 2, 15}) {
    SCOPED_TRACE(processors);
    DisplayEnv env(processors, nullptr);
    auto [out, done] = display(env, settings);
    EXPECT_TRUE(done);
    ASSERT_EQ(0u, out.find(kLoading));
    if (processors == 1) {
      first = out;
    } else {
      EXPECT_TRUE(same_text(first, out));
    }
  }
  std::string_view lines(first);
  lines.remove_prefix(std::string_view(kLoading).size());
  size_t at = 0;
  for (size_t i = 0; i < 2600; ++i) {
    size_t end = lines.find('\n', at);
    ASSERT_NE(std::string_view::npos, end);
    Json object = Json::parse(lines.substr(at, end - at));
    at = end + 1;
    const ArchiveRecord& a = files_.archives[i];
    EXPECT_EQ(a.name_text(), object["name"]);
    EXPECT_EQ(a.size, object["size"]);
    EXPECT_EQ(str_printf("%04d-%02d-%02dT%02d:%02d:%02d", a.year, a.month, a.day, a.hour, a.minute,
                         a.second),
              object["datetime"]);
    EXPECT_EQ(false, object["damaged"]);
    EXPECT_EQ(nullptr, object["crc_kind"]);
    ASSERT_EQ(static_cast<size_t>(a.member_count), object["members"].size());
    for (size_t m = 0; m < object["members"].size(); ++m) {
      const ContentsRecord& c =
          files_.contents[static_cast<size_t>(a.contents_position) / kContentsRecordSize + m];
      const Json& member = object["members"][m];
      ASSERT_EQ(c.name_text(), member["name"]);
      ASSERT_EQ(static_cast<int32_t>(c.size), member["size"]);
      ASSERT_EQ(nullptr, member["crc"]);
    }
  }
  EXPECT_EQ(lines.size(), at);
}

TEST_F(DisplayTest, SmallDatabasesAreListedWhole) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{1023}, size_t{1024}, size_t{1025}}) {
    SCOPED_TRACE(count);
    build_archives(count);
    DisplayEnv env(15, nullptr);
    auto [out, done] = display(env);
    EXPECT_TRUE(done);
    EXPECT_TRUE(same_text(kLoading + printed(count), out));
  }
}

TEST_F(DisplayTest, AStopSignalEndsTheListingAfterAWholeArchive) {
  build_archives(2600);
  for (int quiet_asks : {0, 1, 5, 1023, 1024, 1025, 2048, 2599, 2600}) {
    SCOPED_TRACE(quiet_asks);
    DisplayEnv env(15, [quiet_asks](int ask) { return ask < quiet_asks ? 0 : SIGINT; });
    auto [out, done] = display(env);
    EXPECT_EQ(quiet_asks >= 2600, done);
    EXPECT_TRUE(same_text(kLoading + printed(static_cast<size_t>(quiet_asks)), out));
  }
}

TEST_F(DisplayTest, ADamagedRunShowsNothingOfTheListing) {
  build_archives(2600);
  DatabaseFiles damaged_files = files_;
  damaged_files.archives[1500].contents_position = 0x7ffffff0;
  write_database(dir_.path() + "/db", "MyFiles", damaged_files);
  DisplayEnv env(15, nullptr);
  auto [out, done] = display(env);
  EXPECT_FALSE(done);
  EXPECT_TRUE(same_text(kLoading + damaged(1500), out));
}

TEST_F(DisplayTest, ARunThatCanNoLongerBeReadEndsTheListingAfterTheArchivesBeforeIt) {
  build_archives(2600);
  // The contents file loses its end while the listing goes on: cut inside
  // the members of archive 1700, once archive 100 is loaded.
  const ArchiveRecord& cut = files_.archives[1700];
  ASSERT_GT(cut.member_count, 1);
  std::string contents = dir_.path() + "/" + disk_file("con");
  DisplayEnv env(15, [&](int ask) {
    if (ask == 100) {
      std::filesystem::resize_file(
          contents, static_cast<uintmax_t>(cut.contents_position) + kContentsRecordSize);
    }
    return 0;
  });
  auto [out, done] = display(env);
  EXPECT_FALSE(done);
  EXPECT_TRUE(same_text(kLoading + printed(1700) + damaged(1700), out));
}

}  // namespace
}  // namespace dupsift::testing
