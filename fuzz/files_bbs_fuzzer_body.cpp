#include <string>
#include <string_view>
#include <vector>

#include "analysis/report_format.h"
#include "build/build.h"
#include "build/files_bbs.h"
#include "config/definitions.h"
#include "config/list_format.h"
#include "db/database.h"
#include "db/master_lists.h"
#include "db/records.h"
#include "driver/settings.h"
#include "driver/text.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "platform/platform.h"

namespace dupsift {
namespace {

// A collection of one section whose archives exist on disk (one of them
// under a lower-case name) and whose archivers name programs that are not
// on PATH, so that every entry is looked up and none is ever listed.
struct Collection {
  std::string root;
  std::string section_directory;
  std::string filesbbs_path;
};

const Collection& collection() {
  static const Collection made = [] {
    Collection c;
    c.root = fuzz::scratch_subdirectory("files_bbs");
    c.section_directory = fuzz::scratch_subdirectory("files_bbs/Area");
    (void)fuzz::scratch_subdirectory("files_bbs/db");
    (void)fuzz::scratch_subdirectory("files_bbs/work");
    c.filesbbs_path = c.section_directory + "\\FILES.BBS";
    fuzz::write_file(c.section_directory + "/foo.zip", "not really an archive");
    fuzz::write_file(c.section_directory + "/BAR.ARJ", "not really an archive either");
    return c;
  }();
  return made;
}

ArchiverDefinition archiver(const char* extension, const char* list_command) {
  ArchiverDefinition definition;
  definition.extension = extension;
  definition.list_command = list_command;
  definition.list_format = "zzzzzzzz  mm-dd-yy  hh:ii  ffffffff.fff";
  definition.tokens = compile_list_format(definition.list_format);
  return definition;
}

void configure(const Collection& c) {
  DatabaseDefinition database;
  database.name = "Fuzz";
  database.directory = c.root + "/db";
  database.sections.push_back({c.filesbbs_path, c.section_directory, 0});
  configuration().database_definitions.push_back(database);
  configuration().archiver_definitions = {
      archiver("ZIP", "dupsift-no-such-lister -v %a"),
      archiver("ARJ", ""),
      archiver("LZH", "dupsift-no-such-lister %x"),
  };
  settings().WorkDirectory = c.root + "/work";
}

// The names of the first few entry lines, as the description lookup sees
// them, and two that the section holds on disk.
std::vector<std::string> names_to_look_up(std::string_view input) {
  std::vector<std::string> names = {"FOO.ZIP", "BAR.ARJ"};
  size_t start = 0;
  while (start < input.size() && names.size() < 6) {
    size_t end = input.find('\n', start);
    std::string_view line = input.substr(start, end == std::string_view::npos ? end : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (is_entry_line(line)) names.push_back(entry_name(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

}  // namespace

void fuzz_files_bbs(const uint8_t* data, size_t size) {
  fuzz::reset_state();
  const Collection& c = collection();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::write_file(platform::to_native(c.filesbbs_path), input);
  configure(c);
  // Both the sequential scan and the one that starts archivers ahead run.
  settings().ListJobs = size % 2 == 0 ? 1 : 2;
  settings().Quiet = size % 3 == 0 ? 1 : 0;

  FileSectionDefinition& section = configuration().database_definitions[0].sections[0];
  fuzz::require(open_database("Fuzz", true), "the scratch database cannot be built");
  fuzz::require(write_directory_records(configuration().database_definitions[0].sections),
                "the directory records cannot be written");
  fuzz::require(scan_files_bbs(section, false), "a build scan failed");
  fuzz::require(close_database(), "the database cannot be closed");

  fuzz::require(open_database("Fuzz", false), "the scratch database cannot be opened");
  fuzz::require(scan_files_bbs(section, true), "an update scan failed");
  // No archiver can run, so no archive is added.
  fuzz::require(database().archive_file->size() == 0 && database().contents_file->size() == 0,
                "an archive that no archiver listed was added");
  fuzz::require(database().directory_list.size() == 1, "the section is stored more than once");

  clear_description_cache();
  DirectoryRecord directory;
  copy_to_field(directory.filesbbs_path, kPathFieldSize, section.filesbbs_path);
  copy_to_field(directory.directory, kPathFieldSize, section.directory);
  for (const std::string& name : names_to_look_up(input)) {
    ArchiveListEntry entry;
    copy_to_field(entry.record.name, kNameFieldSize, name);
    std::string text;
    (void)lookup_description(entry, directory, &text);
    fuzz::require(text.size() <= kDescriptionCapacity, "a description is longer than its include");
  }
  fuzz::reset_state();
}

}  // namespace dupsift
