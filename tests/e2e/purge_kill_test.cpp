// A PURGE killed at any moment loses nothing, end to end: the real binary
// is killed at each of its system calls that change files (by strace's
// fault injection), with a quarantine and without, and by SIGKILLs at
// random moments, and each kill is followed by a second run of the same
// report. After the kill each mark is whole (file, entry lines and record
// as they were), carried out (file quarantined and logged, or deleted;
// entry gone; record marked or not yet), or quarantined and logged (or
// deleted) with its entry still listed; after the second run every mark is
// carried out, and no unmarked byte has changed; with a quarantine, RESTORE
// then puts the tree back as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/purge_tree.h"
#include "util/text.h"

namespace dupsift::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<ZipMember> kDoom = {{"DOOM.EXE", std::string(3000, 'd')},
                                      {"README.TXT", "play\n"}};
const std::vector<ZipMember> kOther = {{"OTHER.TXT", "other\n"}};
const std::vector<ZipMember> kFar = {{"FAR.TXT", std::string(500, 'f')}};

// The system calls by which a run changes files. An openat counts only
// when it may create or change the file it opens.
const char* const kChangingCalls[] = {
    "unlink",   "unlinkat", "rename",   "renameat",  "renameat2",       "write",     "pwrite64",
    "writev",   "pwritev",  "openat",   "creat",     "fsync",           "fdatasync", "ftruncate",
    "mkdir",    "mkdirat",  "link",     "linkat",    "symlink",         "symlinkat", "fchmod",
    "fchmodat", "fchown",   "fchownat", "utimensat", "copy_file_range", "sendfile",
};

// strace as the kill runs start it, following every process. LeakSanitizer
// cannot work under ptrace: a sanitizer build checks traced runs without it.
const std::string kStrace =
    "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq";

// One list entry's lines; `mark` is the index of the mark it belongs to, or
// -1 for an entry or a line that stays.
struct Block {
  std::string text;
  int mark = -1;
};

struct Mark {
  std::string name;                // as listed and stored
  std::string file;                // relative to the root
  std::vector<std::string> lines;  // its entry lines, without line ends
};

class PurgeKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = PurgeTree::unusable();
    if (!why.empty()) GTEST_SKIP() << why;
    t_ = std::make_unique<PurgeTree>();
  }

  // A collection with `count` marked copies of KEEP.ZIP, one of every two
  // in the second section, each with a description line, among entries and
  // files that stay; a quarantine or none; the report marked by
  // /Mark=PERFECT /Keep=NEWEST. The whole tree is saved, for restore().
  void lay_out(int count, bool quarantine = true) {
    quarantine_ = quarantine;
    lists_ = {{"area1/FILES.BBS",
               {{"-- Area one --\r\n"}, {"KEEP.ZIP  the one kept\r\n"}, {"OTHER.ZIP other\r\n"}}},
              {"area2/FILES.BBS", {{"FAR.ZIP   stays\r\n   | far's second line\r\n"}}}};
    t_->zip("area1/KEEP.ZIP", kDoom, "199901011200");
    t_->zip("area1/OTHER.ZIP", kOther, "199601011200");
    t_->zip("area2/FAR.ZIP", kFar, "199501011200");
    t_->write("area1/NOTES.TXT", "not listed\n");
    for (int i = 0; i < count; ++i) {
      Mark m;
      m.name = str_printf("M%02d.ZIP", i + 1);
      const std::string area = i % 2 == 0 ? "area1" : "area2";
      m.file = area + "/" + m.name;
      t_->zip(m.file, kDoom, str_printf("1998%02d%02d1200", i % 12 + 1, i / 12 + 1));
      m.lines = {str_printf("%-9s copy %d", m.name.c_str(), i + 1),
                 str_printf("  | more of copy %d", i + 1)};
      std::vector<Block>& list = lists_[area + "/FILES.BBS"];
      list.insert(list.end() - 1, Block{m.lines[0] + "\r\n" + m.lines[1] + "\r\n", i});
      marks_.push_back(m);
    }
    for (const auto& [list, blocks] : lists_) t_->write(list, text_of(blocks, false));
    if (quarantine) {
      t_->write_quarantine_config({"area1/FILES.BBS", "area2/FILES.BBS"});
    } else {
      t_->write_config({"area1/FILES.BBS", "area2/FILES.BBS"});
    }
    ASSERT_TRUE(t_->build());
    std::string report = t_->analyze({"/Mark=PERFECT", "/Keep=NEWEST"});
    int marked = 0;
    for (const std::string& line : text_lines(report)) marked += !line.empty() && line[0] == '-';
    ASSERT_EQ(count, marked) << report;
    before_ = snapshot(*t_);
    t_->save();
  }

  // A list's bytes with its marks' entries (or without them).
  static std::string text_of(const std::vector<Block>& blocks, bool without_marks) {
    std::string text;
    for (const Block& b : blocks) {
      if (!without_marks || b.mark < 0) text += b.text;
    }
    return text;
  }

  // The command line of every run of the report.
  std::vector<std::string> purge_args() const {
    return {"purge", "database", "main", "/Input=report.txt"};
  }

  // What is wrong with the tree after a run that may have been killed
  // (nothing: empty); with `finished`, after the run that finishes the
  // report, every mark must be carried out.
  std::vector<std::string> problems(bool finished) const {
    std::vector<std::string> wrong;
    auto expect = [&](bool holds, const std::string& what) {
      if (!holds) wrong.push_back(what);
    };
    PurgeSnapshot now = snapshot(*t_);
    std::error_code error;
    const std::string root = fs::weakly_canonical(t_->root(), error).string();
    const std::string quarantine_prefix = "quarantine" + root + "/";

    // Where each mark is: in place, in the quarantine, logged, listed.
    const size_t count = marks_.size();
    std::vector<bool> in_place(count), quarantined(count), logged(count), listed(count),
        deleted(count), lines_logged(count);
    std::vector<std::string> landed(count);
    TreeState expected = before_.tree, found = now.tree;
    expected.erase("report.txt");
    found.erase("report.txt");
    for (size_t i = 0; i < count; ++i) {
      const Mark& m = marks_[i];
      const FileState original = before_.tree.at(m.file);
      expected.erase(m.file);
      auto here = found.find(m.file);
      if (here != found.end()) {
        expect(original == here->second, m.file + " changed in place");
        in_place[i] = true;
        found.erase(here);
      }
      for (const std::string& name : {quarantine_prefix + m.file, quarantine_prefix + m.file + ".1",
                                      quarantine_prefix + m.file + ".2"}) {
        auto there = found.find(name);
        if (there == found.end()) continue;
        expect(original == there->second, name + " is not the file as it was");
        expect(!quarantined[i], m.file + " is in the quarantine twice");
        quarantined[i] = true;
        landed[i] = name;
        found.erase(there);
      }
      if (quarantine_) {
        expect(in_place[i] != quarantined[i],
               m.file + (in_place[i] ? " is both in place and in the quarantine" : " is lost"));
      } else {
        expect(!quarantined[i], m.file + " is in a quarantine that is not configured");
      }
      for (const LogEntry& entry : log_entries(now.log)) {
        if (entry.original != t_->path(m.file)) continue;
        if (landed[i].empty() || entry.moved_to == t_->root() + "/" + landed[i]) logged[i] = true;
        if (entry.lines == m.lines) lines_logged[i] = true;
      }
      for (const ArchiveRecord& record : now.database.archives) {
        if (record.name_text() == m.name) deleted[i] = record.deleted();
      }
    }
    // The quarantine's directories, the lists and their backups are
    // checked apart; a prepared list may be left by a kill.
    for (auto it = found.begin(); it != found.end();) {
      bool quarantine_dir = it->first.rfind("quarantine", 0) == 0 && it->second.kind == 'd';
      bool list_file = false;
      for (const auto& [list, blocks] : lists_) {
        std::string backup = list.substr(0, list.rfind('.')) + ".bak";
        // A kill may leave the prepared new list and the prepared backup.
        if (it->first == list || it->first == backup ||
            (!finished && (it->first == list + ".new" || it->first == backup + ".new"))) {
          list_file = true;
        }
      }
      it = quarantine_dir || list_file ? found.erase(it) : std::next(it);
    }
    for (const auto& [list, blocks] : lists_) expected.erase(list);
    std::string differences = tree_differences(expected, found);
    expect(differences.empty(), "unmarked files changed:\n" + differences);

    // Each list is the old one with some marks' entries gone, and no other
    // change.
    for (const auto& [list, blocks] : lists_) {
      const std::string text = t_->read(list);
      size_t at = 0;
      bool whole = true;
      for (const Block& b : blocks) {
        if (text.compare(at, b.text.size(), b.text) == 0) {
          at += b.text.size();
          if (b.mark >= 0) listed[b.mark] = true;
        } else if (b.mark < 0) {
          whole = false;
        }
      }
      expect(whole && at == text.size(),
             list + " lost or gained lines that were not marked:\n" + text);
      if (finished)
        expect(text_of(blocks, true) == text, list + " is not as carried out:\n" + text);
    }

    // Every record but the marks' is as it was.
    if (before_.database.archives.size() != now.database.archives.size()) {
      wrong.push_back("the archive file has another number of records");
      return wrong;
    }
    for (size_t r = 0; r < now.database.archives.size(); ++r) {
      ArchiveRecord was = before_.database.archives[r], is = now.database.archives[r];
      bool of_a_mark = false;
      for (const Mark& m : marks_) of_a_mark = of_a_mark || m.name == was.name_text();
      if (of_a_mark) was.flags &= ~kArchiveDeleted, is.flags &= ~kArchiveDeleted;
      expect(was == is, "record " + std::to_string(r) + " " + was.name_text() + " changed");
    }
    expect(before_.database.directories == now.database.directories, "the sections changed");
    expect(before_.database.contents == now.database.contents, "the members changed");
    expect(now.log.compare(0, before_.log.size(), before_.log) == 0, "the log lost lines");

    // Each mark whole, carried out, or quarantined and logged while listed.
    for (size_t i = 0; i < count; ++i) {
      const std::string& f = marks_[i].file;
      if (in_place[i]) {
        expect(listed[i], f + " is in place but its entry is gone");
        expect(!deleted[i], f + " is in place but its record is deleted");
      }
      if (quarantined[i]) expect(logged[i], f + " is in the quarantine but not logged");
      if (deleted[i]) expect(!listed[i], f + "'s record is deleted but its entry is listed");
      if (finished && quarantine_) {
        expect(lines_logged[i], f + "'s entry lines are not in the quarantine log");
      }
      if (finished) {
        expect((quarantine_ ? quarantined[i] : !in_place[i]) && !listed[i] && deleted[i],
               f + " is not carried out" +
                   (quarantine_ && !quarantined[i] ? ": not quarantined" : "") +
                   (in_place[i] ? ": in place" : "") + (listed[i] ? ": listed" : "") +
                   (deleted[i] ? "" : ": record live"));
      }
    }
    // The report: only marks became "*", and only of records deleted.
    std::vector<std::string> was = text_lines(before_.report), is = text_lines(now.report);
    if (was.size() != is.size()) {
      wrong.push_back("the report has another number of lines");
      return wrong;
    }
    for (size_t l = 0; l < was.size(); ++l) {
      if (was[l] == is[l]) continue;
      expect(!was[l].empty() && was[l][0] == '-' && !is[l].empty() && is[l][0] == '*' &&
                 was[l].substr(1) == is[l].substr(1),
             "report line " + std::to_string(l + 1) + " changed: " + is[l]);
      std::string name = archive_line_name(is[l]);
      for (size_t i = 0; i < count; ++i) {
        if (marks_[i].name == name) expect(deleted[i], name + " is starred but its record is live");
      }
    }
    return wrong;
  }

  // Kills a run by `kill`, then checks the tree, runs the report again and
  // checks it once more; what is wrong, one line per fault.
  std::string after_kill(const std::function<RunResult()>& kill, bool* killed) const {
    t_->restore();
    RunResult r = kill();
    *killed = r.exit_code == 128 + SIGKILL;
    std::string text;
    for (const std::string& p : problems(false)) text += "after the kill: " + p + "\n";
    RunResult second = t_->purge();
    if (second.exit_code != 0 || second.output.find(", failed: 0;") == std::string::npos) {
      text += "the second run failed:\n" + second.output;
    }
    for (const std::string& p : problems(true)) text += "after the second run: " + p + "\n";
    if (quarantine_) text += restored_problems();
    return text;
  }

  // RESTORE puts every quarantined mark back from the log, once, even where
  // a kill made the second run log a move again: every file and every list
  // is then as it was before the first run.
  std::string restored_problems() const {
    RunResult r = t_->run({"restore", "database", "main"});
    std::string text;
    if (r.exit_code != 0 || r.output.find(", failed: 0") == std::string::npos) {
      text += "RESTORE failed:\n" + r.output;
    }
    auto files = [&](const TreeState& state) {
      TreeState kept;
      for (const auto& [file, f] : state) {
        bool backup = false;
        for (const auto& [list, blocks] : lists_) {
          backup = backup || file == list.substr(0, list.rfind('.')) + ".bak";
        }
        if (!backup && file.rfind("quarantine", 0) != 0 && file != "report.txt") {
          kept[file] = f;
        }
      }
      return kept;
    };
    TreeState expected = files(before_.tree), found = files(t_->state());
    // A list put back is written anew: its bytes and mode count, not its date.
    for (const auto& [list, blocks] : lists_) {
      if (found.count(list) != 0) found[list].mtime_ns = expected[list].mtime_ns;
    }
    std::string differences = tree_differences(expected, found);
    if (!differences.empty()) text += "after RESTORE: the tree is not as it was:\n" + differences;
    return text;
  }

  // Expects every step to have lost nothing; tells each step that did,
  // the first one in full.
  static void expect_no_faults(const std::vector<std::pair<std::string, std::string>>& steps) {
    std::string first, list;
    int failed = 0;
    for (const auto& [step, faults] : steps) {
      if (faults.empty()) continue;
      if (failed++ == 0) first = step + ":\n" + faults;
      // The fault's first line, and the first of its details.
      size_t end = faults.find('\n');
      if (end != std::string::npos && faults.compare(end - 1, 1, ":") == 0) {
        end = faults.find('\n', end + 1);
      }
      list += "  " + step + ": " + faults.substr(0, end) + "\n";
    }
    EXPECT_EQ(0, failed) << failed << " of " << steps.size() << " kills lost something:\n"
                         << list << "The first in full, " << first;
  }

  void kill_at_each_call();

  std::unique_ptr<PurgeTree> t_;
  std::map<std::string, std::vector<Block>> lists_;
  std::vector<Mark> marks_;
  bool quarantine_ = true;
  PurgeSnapshot before_;
};

// Whether strace can trace and inject here.
std::string why_no_strace() {
  if (run_shell("command -v strace >/dev/null") != 0) return "strace is not installed";
  if (run_shell("strace -f -qq -o /dev/null -e trace=write -e inject=write:retval=1:when=1000 "
                "true 2>/dev/null") != 0) {
    return "strace cannot trace here";
  }
  return "";
}

// The calls of the traced run, by name, in order: for each, whether it may
// change a file.
std::map<std::string, std::vector<bool>> changing_calls(const std::string& trace) {
  std::map<std::string, std::vector<bool>> calls;
  std::string first_pid;
  for (const std::string& line : text_lines(trace)) {
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string pid = line.substr(0, blank);
    if (first_pid.empty()) first_pid = pid;
    if (pid != first_pid) continue;  // each tracee counts apart: the first one's
    size_t start = line.find_first_not_of(' ', blank);
    size_t paren = line.find('(', start);
    if (start == std::string::npos || paren == std::string::npos) continue;
    std::string name = line.substr(start, paren - start);
    bool changes = true;
    if (name == "openat") {
      changes = line.find("O_CREAT") != std::string::npos ||
                line.find("O_TRUNC") != std::string::npos ||
                line.find("O_WRONLY") != std::string::npos;
    }
    calls[name].push_back(changes);
  }
  return calls;
}

// Kills a run of the report at each call that changes a file, one run for
// each, and checks the tree after the kill and after a second run.
void PurgeKillTest::kill_at_each_call() {
  // The calls this machine has (strace refuses a name it does not know).
  std::string set;
  for (const char* call : kChangingCalls) {
    if (run_shell(std::string("strace -qq -o /dev/null -e trace=") + call + " true 2>/dev/null") ==
        0) {
      set += std::string(set.empty() ? "" : ",") + call;
    }
  }
  // A run traced to the end: which calls it makes.
  TempDir traces;
  RunResult traced = t_->run(
      purge_args(), kStrace + " -o " + shell_quote(traces.path() + "/trace") + " -e trace=" + set);
  ASSERT_EQ(0, traced.exit_code) << traced.output << traced.errors;
  std::vector<std::string> undisturbed = problems(true);
  ASSERT_TRUE(undisturbed.empty()) << undisturbed.front();
  std::map<std::string, std::vector<bool>> calls = changing_calls(traces.read_file("trace"));
  ASSERT_FALSE(calls.empty());
  std::vector<std::pair<std::string, std::string>> steps;
  int not_killed = 0;
  for (const auto& [call, changes] : calls) {
    for (size_t n = 1; n <= changes.size(); ++n) {
      if (!changes[n - 1]) continue;
      const std::string step = str_printf("killed at %s number %zu", call.c_str(), n);
      bool killed = false;
      std::string faults = after_kill(
          [&] {
            return t_->run(purge_args(), kStrace + str_printf(" -o /dev/null -e trace=%s -e "
                                                              "inject=%s:signal=KILL:when=%zu",
                                                              call.c_str(), call.c_str(), n));
          },
          &killed);
      // A run that makes fewer calls than the traced one ends whole; it is
      // checked all the same.
      not_killed += !killed;
      steps.emplace_back(step, faults);
    }
  }
  std::printf("%zu runs killed, one at each call that changes a file (%d ended before)\n",
              steps.size(), not_killed);
  EXPECT_GT(steps.size(), 10u);
  expect_no_faults(steps);
}

TEST_F(PurgeKillTest, AKillAtEachCallThatChangesAFileLosesNothing) {
  std::string why = why_no_strace();
  if (!why.empty()) GTEST_SKIP() << why;
  lay_out(3);
  if (HasFatalFailure()) return;
  kill_at_each_call();
}

// Without a quarantine a kill may leave a file deleted while its entry is
// still listed; the second run finishes it as already gone.
TEST_F(PurgeKillTest, AKillAtEachCallOfADeletingPurgeLosesNothing) {
  std::string why = why_no_strace();
  if (!why.empty()) GTEST_SKIP() << why;
  lay_out(3, false);
  if (HasFatalFailure()) return;
  kill_at_each_call();
}

TEST_F(PurgeKillTest, KillsAtRandomMomentsLoseNothing) {
  lay_out(12);
  if (HasFatalFailure()) return;
  // How long an undisturbed run takes, started as the killed ones are.
  auto started = std::chrono::steady_clock::now();
  BackgroundRun whole(t_->root(), purge_args(), {{"TZ", "UTC"}});
  RunResult done = whole.wait();
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(0, done.exit_code) << done.output;
  std::vector<std::string> undisturbed = problems(true);
  ASSERT_TRUE(undisturbed.empty()) << undisturbed.front();
  const long long span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> moment(0, span);
  std::vector<std::pair<std::string, std::string>> steps;
  int killed_count = 0;
  for (int k = 0; k < 20; ++k) {
    const long long at = moment(random);
    bool killed = false;
    std::string faults = after_kill(
        [&] {
          BackgroundRun run(t_->root(), purge_args(), {{"TZ", "UTC"}});
          std::this_thread::sleep_for(std::chrono::microseconds(at));
          ::kill(run.pid(), SIGKILL);
          return run.wait();
        },
        &killed);
    killed_count += killed;
    steps.emplace_back(str_printf("killed %lld us after the start", at), faults);
  }
  std::printf("%d of 20 runs killed before they ended (a run takes %lld us)\n", killed_count, span);
  expect_no_faults(steps);
}

}  // namespace
}  // namespace dupsift::testing
