#include <string>
#include <string_view>
#include <vector>

#include "analysis/report_format.h"
#include "config/definitions.h"
#include "config/list_format.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "filesbbs/descriptions.h"
#include "filesbbs/files_bbs.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "indexing/build.h"
#include "platform/platform.h"
#include "util/text.h"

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

Configuration configuration_of(const Collection& c) {
  DatabaseDefinition database;
  database.name = "Fuzz";
  database.directory = c.root + "/db";
  database.sections.push_back({c.filesbbs_path, c.section_directory, 0});
  Configuration configuration;
  configuration.database_definitions.push_back(database);
  configuration.archiver_definitions = {
      archiver("ZIP", "dupsift-no-such-lister -v %a"),
      archiver("ARJ", ""),
      archiver("LZH", "dupsift-no-such-lister %x"),
  };
  return configuration;
}

// The size of a database file once it is closed; -1 when it cannot be read.
int64_t file_size(platform::Env& env, const std::string& path) {
  platform::FileInfo info;
  int error = 0;
  bool opened = false;
  return env.query_file_info(path, &info, &error, &opened) ? info.size : -1;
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
  fuzz::Input in;
  const Collection& c = collection();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::write_file(platform::to_native(c.filesbbs_path), input);
  const Configuration configuration = configuration_of(c);
  const DatabaseDefinition& definition = configuration.database_definitions[0];
  Settings settings;
  settings.WorkDirectory = c.root + "/work";
  // Both the sequential scan and the one that starts archivers ahead run.
  settings.ListJobs = size % 2 == 0 ? 1 : 2;
  settings.Quiet = size % 3 == 0 ? 1 : 0;
  in.set_quiet(settings.Quiet != 0);

  Database database(in.env());
  fuzz::require(database.open(definition, true, "Building"),
                "the scratch database cannot be built");
  fuzz::require(database.write_directory_records(), "the directory records cannot be written");
  {
    SectionScanner scanner(settings, configuration, database);
    fuzz::require(scanner.scan_section(0, false), "a build scan failed");
  }
  fuzz::require(database.close(), "the database cannot be closed");

  fuzz::require(database.open(definition, false, "Updating"),
                "the scratch database cannot be opened");
  {
    SectionScanner scanner(settings, configuration, database);
    fuzz::require(scanner.scan_section(0, true), "an update scan failed");
  }
  fuzz::require(database.directory_list().size() == 1, "the section is stored more than once");
  fuzz::require(database.close(), "the database cannot be closed");
  // No archiver can run, so no archive is added.
  fuzz::require(file_size(in.env(), database.archive_file_path()) == 0 &&
                    file_size(in.env(), database.contents_file_path()) == 0,
                "an archive that no archiver listed was added");

  // A report's lookup of the descriptions, as its archive lines make it.
  ReportWriter writer(settings, database, stdout);
  const FileSectionDefinition& section = definition.sections[0];
  DirectoryRecord directory;
  copy_to_field(directory.filesbbs_path, kPathFieldSize, section.filesbbs_path);
  copy_to_field(directory.directory, kPathFieldSize, section.directory);
  for (const std::string& name : names_to_look_up(input)) {
    ArchiveListEntry entry;
    copy_to_field(entry.record.name, kNameFieldSize, name);
    std::string text;
    (void)writer.lookup_description(entry, directory, &text);
    fuzz::require(text.size() <= kDescriptionCapacity, "a description is longer than its include");
  }
}

}  // namespace dupsift
