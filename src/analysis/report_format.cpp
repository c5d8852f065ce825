// The report's includes and read-back rules.
//
// The description include asks a section's FILES.BBS for the first entry
// line of an archive's name. A report with descriptions asks that for every
// archive line, so each list is read once per report into a table of the
// first entry line of every name it lists; a list that cannot be opened is
// remembered too, and every line that needs it reports that again, as a
// fresh attempt would. The table is dropped when the next report starts.
#include "analysis/report_format.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "build/files_bbs.h"
#include "db/master_lists.h"
#include "driver/settings.h"
#include "driver/text.h"
#include "log/log.h"
#include "platform/platform.h"

namespace dupsift {
namespace {

// What the first entry line of a name says after the name.
struct FirstEntry {
  bool anything_follows = false;
  std::string description;  // cut to kDescriptionCapacity
};

// One FILES.BBS as the description include sees it.
struct ListedDescriptions {
  bool opened = false;
  std::unordered_map<std::string, FirstEntry> first_entries;  // by upper-case name
};

std::map<std::string, std::unique_ptr<ListedDescriptions>>& description_cache() {
  static std::map<std::string, std::unique_ptr<ListedDescriptions>> cache;
  return cache;
}

std::unique_ptr<ListedDescriptions> read_listed_descriptions(const std::string& path) {
  auto listed = std::make_unique<ListedDescriptions>();
  std::unique_ptr<platform::File> list = platform::File::open(path, platform::OpenMode::kRead);
  if (!list) return listed;
  listed->opened = true;
  std::string line;
  while (list->read_line(&line, kFilesBbsPiece)) {
    if (!is_entry_line(line)) continue;
    FirstEntry entry;
    entry.description = entry_description(line, &entry.anything_follows);
    if (entry.description.size() > kDescriptionCapacity) {
      entry.description.resize(kDescriptionCapacity);
    }
    // Only the first entry line of a name counts.
    listed->first_entries.emplace(entry_name(line), std::move(entry));
  }
  return listed;
}

const ListedDescriptions& listed_descriptions(const std::string& path) {
  std::unique_ptr<ListedDescriptions>& listed = description_cache()[path];
  if (!listed) listed = read_listed_descriptions(path);
  return *listed;
}

// The line as the C text it was read as: a zero byte ends it.
std::string_view line_text(const std::string& line) {
  std::string_view text(line);
  return text.substr(0, text.find('\0'));
}

// Up to `count` characters of the text from `start`; none past its end.
std::string_view columns(std::string_view text, size_t start, size_t count) {
  return start >= text.size() ? std::string_view() : text.substr(start, count);
}

}  // namespace

int report_path_width() { return longest_directory_length(); }

void clear_description_cache() { description_cache().clear(); }

bool lookup_description(const ArchiveListEntry& entry, const DirectoryRecord& directory,
                        std::string* text) {
  *text = "???";
  std::string path = directory.filesbbs_path_text();
  const ListedDescriptions& listed = listed_descriptions(path);
  if (!listed.opened) {
    log_message(1, 1, "Could not open FILES.BBS file '%s'", path.c_str());
    return false;
  }
  auto found = listed.first_entries.find(entry.record.name_text());
  if (found == listed.first_entries.end()) return true;
  if (!found->second.anything_follows) return false;
  *text = found->second.description;
  return true;
}

void write_archive_includes(const ArchiveListEntry& entry, int path_width) {
  OutputBuffer report(settings().ReportFile, 4096);
  write_archive_includes(entry, path_width, report);
}

void write_archive_includes(const ArchiveListEntry& entry, int path_width, OutputBuffer& report) {
  const Settings& s = settings();
  if (s.IncludeAddresses != 0) {
    report.append(" [ADDR:");
    report.append_decimal(entry.record.record_position, 7, Fill::kZeros);
    report.append(']');
  }
  const DirectoryRecord* directory = nullptr;
  bool directory_looked_up = false;
  if (s.IncludePaths != 0) {
    directory = find_directory_record(entry.record);
    directory_looked_up = true;
    report.append(" [");
    report.append_text(directory == nullptr
                           ? std::string_view("???")
                           : std::string_view(directory->directory,
                                              strnlen(directory->directory, kPathFieldSize)),
                       path_width, Fill::kLeft);
    report.append(']');
  }
  if (s.IncludeDescriptions != 0) {
    if (!directory_looked_up) directory = find_directory_record(entry.record);
    std::string text = "???";
    if (directory != nullptr) {
      // The lookup reports a list it cannot open, after the lines before.
      if (!listed_descriptions(directory->filesbbs_path_text()).opened) report.flush();
      // A missing description leaves "???", which is all the line needs.
      (void)lookup_description(entry, *directory, &text);
    }
    report.append(" [DESC: ");
    // The text as a C string: a zero byte in a description ends it.
    report.append(std::string_view(text.c_str()));
    report.append(']');
  }
}

bool read_marked_name(const std::string& line, long line_number, std::string* name) {
  std::string_view text = line_text(line);
  std::string_view tag = columns(text, 2, 8);
  bool match_line = tag == "Source :" || tag == "Matches:" || tag == "        ";
  std::string read(columns(text, match_line ? 11 : 2, 12));
  trim_trailing(&read);
  if (read.empty()) {
    log_message(1, 1, "Invalid line marked in input file at line %ld", line_number);
    return false;
  }
  *name = to_upper(read);
  return true;
}

bool read_addr_token(const std::string& line, long line_number, int64_t* position) {
  static constexpr std::string_view kAddressTag = "[ADDR:";
  std::string_view text = line_text(line);
  size_t at = text.find(kAddressTag);
  if (at == std::string_view::npos) {
    log_message(1, 1, "No [ADDR:] token found on line %ld.  Use /Include=Addresses", line_number);
    return false;
  }
  size_t begin = at + kAddressTag.size();
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == ']')) ++begin;
  size_t end = begin;
  while (end < text.size() && text[end] != ' ' && text[end] != ']') ++end;
  if (end == begin) {
    log_message(1, 1, "Invalid [ADDR:] tokne on line %ld", line_number);
    return false;
  }
  *position = decimal_value(text.substr(begin, end - begin));
  return true;
}

bool read_desc_token(const std::string& line, long line_number, std::string* text,
                     size_t capacity) {
  static constexpr std::string_view kDescriptionTag = "[DESC: ";
  std::string_view line_view = line_text(line);
  size_t at = line_view.find(kDescriptionTag);
  if (at == std::string_view::npos) {
    log_message(1, 1, "No [DESC:] token found on line %ld.  Use /Include=Descriptions",
                line_number);
    return false;
  }
  size_t room = capacity == 0 ? 0 : capacity - 1;
  std::string read(line_view.substr(at + kDescriptionTag.size(), room));
  trim_trailing(&read);
  // Only the bracket that closes the include goes: a description that ends
  // in "]" itself keeps its own.
  if (!read.empty() && read.back() == ']') read.pop_back();
  *text = std::move(read);
  return true;
}

void show_analysis_progress(size_t index, size_t count, const ArchiveRecord& archive) {
  OutputBuffer screen(stdout, 256);
  show_analysis_progress(index, count, archive, screen);
}

void show_analysis_progress(size_t index, size_t count, const ArchiveRecord& archive,
                            OutputBuffer& screen) {
  if (settings().Quiet != 0) return;
  screen.append('[');
  screen.append_decimal(static_cast<int>(index + 1), 4);
  screen.append('/');
  screen.append_decimal(static_cast<int>(count), 4);
  screen.append("] Analyzing archive ");
  screen.append(std::string_view(archive.name, strnlen(archive.name, kNameFieldSize)));
  screen.append("            \r");
  screen.flush();
  std::fflush(stdout);
}

void end_analysis_progress() {
  OutputBuffer screen(stdout, 16);
  end_analysis_progress(screen);
}

void end_analysis_progress(OutputBuffer& screen) {
  if (settings().Quiet != 0) return;
  screen.append('\n');
  screen.flush();
}

}  // namespace dupsift
