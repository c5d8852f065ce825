/*
 * Ties the entries of a list to files on disk and to the archive records made from them. A lookup
 * prefers the exact spelling over names that differ in case and yields the path to work on. A stat
 * of that path then feeds the comparison with the record, which goes by clamped size first and by
 * dates to the minute after that. The functions keep no state of their own, while ListedSpellings
 * holds a table per list, filled through read_entry_lines on first use.
 */
#include "filesbbs/archive_files.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "filesbbs/files_bbs.h"
#include "log/log.h"
#include "util/text.h"

namespace dupsift {

bool query_archive_file(platform::Env& env, const std::string& path, platform::FileInfo* info) {
  int error = 0;
  bool opened = false;
  if (env.query_file_info(path, info, &error, &opened)) return true;
  report_archive_query_failure(env, path, error, opened);
  return false;
}

// Sizes above the 32-bit maximum are held at it: 3,000,000,000 bytes become 2,147,483,647. Two
// files beyond that limit therefore compare as equal in size.
int32_t record_size_of(int64_t size) {
  return size > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(size);
}

namespace {

bool same_minute(const platform::DateTime& a, const ArchiveRecord& r) {
  return a.year == r.year && a.month == r.month && a.day == r.day && a.hour == r.hour &&
         a.minute == r.minute;
}

}  // namespace

// The live size goes through the same clamp as the recorded one, so a file too large for the field
// can still match its record.
bool is_file_as_indexed(const platform::FileInfo& info, const ArchiveRecord& record) {
  return record_size_of(info.size) == record.size &&
         (same_minute(info.last_write, record) || same_minute(info.creation, record));
}

FilePlace place_of_archive_file(platform::Env& env, const std::string& directory,
                                const std::string& path, std::string* canonical) {
  std::string file = env.canonical_path(path);
  if (canonical != nullptr) *canonical = file;
  // An empty canonical path means the file could not be resolved; *canonical has been set by then,
  // so the caller gets the empty string too.
  if (file.empty()) return FilePlace::kMissing;
  std::string section = env.canonical_path(directory);
  size_t slash = file.find_last_of('/');
  // The parent of "/files/A.ZIP" is "/files", but for "/A.ZIP" the slash is at 0 and the cut would
  // give an empty string, so the root is named outright.
  std::string parent = slash == 0 ? "/" : file.substr(0, slash);
  // A section directory that cannot be resolved counts as outside, never as a match.
  return !section.empty() && parent == section ? FilePlace::kInSection : FilePlace::kOutside;
}

void report_archive_query_failure(platform::Env& env, const std::string& path, int error,
                                  bool opened) {
  // The system error is logged only for a file that was opened; a failed open gets the one message
  // alone.
  if (!opened) {
    log_message(kToScreen, kError, "File '%s' does not exist or is not accessible",
                platform::shown_path(env, path).c_str());
    return;
  }
  log_message(kToScreen, kError, "Could not get file information for file '%s'",
              platform::shown_path(env, path).c_str());
  log_os_error(error);
}

ListedFile find_listed_file(platform::Env& env, const std::string& directory,
                            const std::string& spelling) {
  ListedFile found;
  found.name = spelling;
  found.path = join_path(directory, spelling);
  if (env.exists_as_written(platform::to_native(found.path))) {
    found.match = ListedFileMatch::kExact;
    return found;
  }
  std::vector<std::string> names = env.case_variants(found.path);
  // The match is still kMissing here, with the name and path as spelt.
  if (names.empty()) return found;
  found.match = names.size() == 1 ? ListedFileMatch::kFolded : ListedFileMatch::kSeveral;
  // The first name must be copied before the vector is moved into found.names below, which leaves
  // it empty.
  found.name = names.front();
  found.path = join_path(directory, found.name);
  if (names.size() > 1) found.names = std::move(names);
  return found;
}

ListedFile find_listed_file_in_listing(platform::Env& env, const std::string& directory,
                                       const std::string& spelling) {
  ListedFile found;
  found.name = spelling;
  found.path = join_path(directory, spelling);
  std::vector<std::string> names = env.case_variants(found.path);
  if (names.empty()) return found;
  // The variants may include the spelling itself. With "A.ZIP" and "a.zip" on disk and "a.zip"
  // listed, this gives kExact rather than kSeveral.
  if (std::find(names.begin(), names.end(), spelling) != names.end()) {
    found.match = ListedFileMatch::kExact;
    return found;
  }
  found.match = names.size() == 1 ? ListedFileMatch::kFolded : ListedFileMatch::kSeveral;
  found.name = names.front();
  found.path = join_path(directory, found.name);
  if (names.size() > 1) found.names = std::move(names);
  return found;
}

bool stat_listed_file(platform::Env& env, const std::string& directory, const std::string& spelling,
                      platform::FileInfo* info, int* error, ListedFile* found) {
  std::string path = join_path(directory, spelling);
  if (env.stat_file(path, info, error)) {
    if (found != nullptr) {
      found->match = ListedFileMatch::kExact;
      found->path = std::move(path);
      found->name = spelling;
      found->names.clear();
    }
    return true;
  }
  ListedFile located = find_listed_file(env, directory, spelling);
  // A second stat is made only for a name found by case folding. For a missing file, or one that
  // exists as spelt but failed the first stat, *error keeps the reason from that first attempt.
  bool stated = located.match != ListedFileMatch::kMissing &&
                located.match != ListedFileMatch::kExact &&
                env.stat_file(located.path, info, error);
  if (found != nullptr) *found = std::move(located);
  return stated;
}

// Takes info by value, so putting the stored creation date into it leaves the caller's copy alone.
// When no such date can be read, the creation date that came with info is compared.
bool is_stated_file_as_indexed(platform::Env& env, const std::string& path, platform::FileInfo info,
                               const ArchiveRecord& record) {
  if (record_size_of(info.size) != record.size) return false;
  if (same_minute(info.last_write, record)) return true;
  platform::DateTime created;
  if (env.read_created_date(path, &created)) info.creation = created;
  return same_minute(info.creation, record);
}

std::string shown_listed_path(platform::Env& env, const std::string& directory,
                              const std::string& spelling) {
  // An empty directory gives the bare name, since joining would put a slash in front of it.
  return directory.empty() ? spelling : platform::shown_path(env, directory) + "/" + spelling;
}

bool read_entry_lines(platform::Env& env, const std::string& filesbbs_path,
                      const std::function<void(std::string_view line)>& entry) {
  std::unique_ptr<platform::File> list = env.open_file(filesbbs_path, platform::OpenMode::kRead);
  if (!list) return false;
  std::string line, line_end;
  bool at_line_start = true;
  while (list->read_line(&line, kLinePiece, &line_end)) {
    // The later pieces of a long line are not entries.
    bool starts_line = at_line_start;
    // An empty line end means the piece stopped inside a line, so the next piece continues it. The
    // flag describes that next piece, which is why its old value is saved first.
    at_line_start = !line_end.empty();
    if (starts_line && is_entry_line(line)) entry(line);
  }
  return true;
}

// The keys are folded to upper case, so a name in any other case is not found and comes back
// unchanged. A list that cannot be opened is stored as an empty table and not tried again.
std::string ListedSpellings::spelling(const std::string& filesbbs_path, const std::string& name) {
  auto list = lists_.find(filesbbs_path);
  if (list == lists_.end()) {
    std::unordered_map<std::string, std::string> spellings;
    (void)read_entry_lines(env_, filesbbs_path, [&spellings](std::string_view line) {
      std::string_view spelt = entry_spelling(line);
      // emplace leaves an existing key alone: if "Foo.zip" is listed before "FOO.ZIP", the
      // spelling stays "Foo.zip".
      spellings.emplace(to_upper(spelt), std::string(spelt));
    });
    list = lists_.emplace(filesbbs_path, std::move(spellings)).first;
  }
  auto found = list->second.find(name);
  return found == list->second.end() ? name : found->second;
}

}  // namespace dupsift
