#include <string>
#include <string_view>
#include <vector>

#include "config/definitions.h"
#include "config/settings.h"
#include "db/database.h"
#include "db/records.h"
#include "display/display.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Takes a little-endian 16-bit length from the input, then that many bytes
// (or what is left).
std::string_view take_part(std::string_view* input, size_t length) {
  // substr shortens a length that reaches past the end, so the prefix removed is the size of the
  // part and not the requested length, which could exceed what is left.
  std::string_view part = input->substr(0, length);
  input->remove_prefix(part.size());
  return part;
}

size_t take_length(std::string_view* input) {
  size_t length = 0;
  for (int shift = 0; shift < 16 && !input->empty(); shift += 8) {
    // The cast to uint8_t keeps bytes above 127 from being sign-extended. Bytes 0x34 and 0x12 give
    // 0x1234; a single remaining byte gives just the low half, and empty input gives 0.
    length |= static_cast<size_t>(static_cast<uint8_t>(input->front())) << shift;
    input->remove_prefix(1);
  }
  return length;
}

// The configured database of the scratch files in `directory`.
Configuration configuration_of(const std::string& directory) {
  DatabaseDefinition database;
  database.name = "Fuzz";
  database.directory = directory;
  // AREA1 is the section the seeds store; AREA2 is appended by every open.
  database.sections.push_back({"AREA1\\FILES.BBS", "AREA1", 0});
  database.sections.push_back({"AREA2\\FILES.BBS", "AREA2", 0});
  Configuration configuration;
  configuration.database_definitions.push_back(database);
  return configuration;
}

// Opens the configured database as DISPLAY DATABASE does.
bool open_configured(const Configuration& configuration, Database& database) {
  const DatabaseDefinition* definition = nullptr;
  fuzz::require(find_database_definition(configuration, "Fuzz", &definition),
                "the configured database is not found");
  return database.open(*definition, false, "Displaying");
}

// Copies the records out, so that they can still be compared after the database is closed.
std::vector<ArchiveRecord> loaded_archives(const Database& database) {
  std::vector<ArchiveRecord> records;
  for (const ArchiveListEntry& entry : database.archive_list()) records.push_back(entry.record);
  return records;
}

// What one open appended (the sections configured since) and what is then
// appended as an update would, the next open loads: nothing else is added,
// and nothing is lost.
void require_next_open_sees_the_same(fuzz::Input& in, const Configuration& configuration,
                                     Database& database) {
  const FileSectionDefinition& section = database.sections()[0];
  // Both lists are taken after the first open and before the append, so they include the sections
  // which that open added.
  std::vector<DirectoryRecord> directories = database.directory_list();
  std::vector<ArchiveRecord> archives = loaded_archives(database);

  ArchiveRecord added;
  copy_to_field(added.name, kNameFieldSize, "ADDED.ZIP");
  added.size = 1234;
  added.year = 1994;
  added.month = 5;
  added.day = 17;
  added.member_count = 1;
  added.directory_position = section.record_position;
  ContentsRecord member;
  copy_to_field(member.name, kNameFieldSize, "README.TXT");
  member.year = 1994;
  member.month = 5;
  member.day = 17;
  // The new record is expected in the next open only if the append succeeded. It is copied after
  // the call, which receives it by pointer and may fill in fields.
  if (database.append_archive(&added, {member})) archives.push_back(added);
  fuzz::require(database.close(), "the database cannot be closed");

  in.set_quiet(true);
  Database next(in.env());
  fuzz::require(open_configured(configuration, next),
                "a database that opened once does not open again");
  fuzz::require(next.directory_list() == directories,
                "the next open loads other directory records");
  fuzz::require(loaded_archives(next) == archives, "the next open loads other archive records");
  (void)next.close();
}

}  // namespace

void fuzz_database(const uint8_t* data, size_t size) {
  fuzz::Input in;
  static const std::string directory = fuzz::scratch_subdirectory("database");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t directory_length = take_length(&input);
  size_t archive_length = take_length(&input);
  std::string_view directory_bytes = take_part(&input, directory_length);
  std::string_view archive_bytes = take_part(&input, archive_length);
  fuzz::write_file(directory + "/fuzz.dir", directory_bytes);
  fuzz::write_file(directory + "/fuzz.arc", archive_bytes);
  fuzz::write_file(directory + "/fuzz.con", input);
  const Configuration configuration = configuration_of(directory);

  Database database(in.env());
  if (!open_configured(configuration, database)) return;
  for (const ArchiveListEntry& entry : database.archive_list()) {
    fuzz::require(!entry.record.deleted(), "a deleted archive was loaded");
    fuzz::require(entry.members.size() * kContentsRecordSize <= input.size(),
                  "an archive holds more members than the contents file");
  }
  fuzz::require(database.directory_list().size() >= 2, "a configured section is not in the list");
  // Both forms, the text one with every column it may show: any bytes of a
  // name or a directory make valid JSON.
  Settings shown;
  shown.Debug = 1;
  shown.IncludePaths = 1;
  (void)display_database(shown, database, stdout);
  Settings json;
  json.Form = OutputFormat::kJson;
  (void)display_database(json, database, stdout);
  (void)database.longest_directory_length();
  const FileSectionDefinition& section = database.sections()[0];
  for (const ArchiveListEntry& entry : database.archive_list()) {
    (void)database.find_directory_record(entry.record);
    (void)database.archive_in_section(entry.record.name_text(), section);
    std::vector<ContentsRecord> members;
    if (database.read_archive_members(entry, &members)) {
      fuzz::require(members.size() == static_cast<size_t>(entry.record.member_count),
                    "a member run was read with the wrong length");
    }
    // The position as the file says it, damaged or not.
    ArchiveRecord read;
    (void)database.read_archive_record(&read, entry.record.record_position);
  }
  ArchiveRecord past_end;
  (void)database.read_archive_record(&past_end, static_cast<int64_t>(archive_bytes.size()));
  require_next_open_sees_the_same(in, configuration, database);
}

}  // namespace dupsift
