/*
 * Writes the input bytes to a scratch file and reads it as a configuration. When the reading
 * succeeds, the result is displayed and its texts and list-format tokens are checked against their
 * limits; a rejected configuration is a normal outcome and ends the run.
 */
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "config/definitions.h"
#include "config/settings.h"
#include "fuzz_bodies.h"
#include "fuzz_support.h"

namespace dupsift {
namespace {

// Looks for ASCII a to z only, so digits, other bytes and an empty text pass.
bool is_upper_case(const std::string& text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') return false;
  }
  return true;
}

void require_definitions_fit(const Settings& s, const Configuration& config) {
  for (const DatabaseDefinition& database : config.database_definitions) {
    fuzz::require(database.name.size() <= kDatabaseNameWidth, "a database name is too long");
    fuzz::require(database.directory.size() <= kDirectoryWidth, "a database directory is too long");
    for (const FileSectionDefinition& section : database.sections) {
      fuzz::require(section.filesbbs_path.size() <= kDirectoryWidth,
                    "a FILES.BBS path is too long");
      fuzz::require(section.directory.size() <= kDirectoryWidth, "a section directory is too long");
      fuzz::require(section.record_position == 0, "a section has a position before any database");
    }
  }
  for (const ArchiverDefinition& archiver : config.archiver_definitions) {
    fuzz::require(archiver.extension.size() <= kExtensionWidth, "an extension is too long");
    fuzz::require(is_upper_case(archiver.extension), "an extension is not upper case");
    fuzz::require(archiver.list_command.size() <= kListCommandWidth, "a list command is too long");
    fuzz::require(archiver.list_format.size() <= kListFormatWidth, "a list format is too long");
    // Bounds the number of tokens only; two tokens of the same type are not told apart here.
    fuzz::require(archiver.tokens.size() <= 11, "a template gave more than one token per type");
    for (const ListFormatToken& token : archiver.tokens) {
      fuzz::require(token.type >= 1 && token.type <= 11, "a token has no type");
      // The signs are tested before the casts, so a negative value cannot wrap to a huge size. In
      // a template of 10 characters, position 7 with length 3 passes and length 4 fails.
      fuzz::require(token.position >= 0 && token.length > 0 &&
                        static_cast<size_t>(token.position) + static_cast<size_t>(token.length) <=
                            archiver.list_format.size(),
                    "a token lies outside its template");
    }
  }
  // Strictly below the capacity, unlike the widths above, which a text may fill exactly.
  fuzz::require(s.WorkDirectory.size() < kPathCapacity, "the work directory is too long");
  fuzz::require(s.LogFile.size() < kPathCapacity, "the log file name is too long");
  fuzz::require(config.IgnoreFileList.size() < kPathCapacity, "IgnoreFileList is too long");
}

}  // namespace

void fuzz_configuration(const uint8_t* data, size_t size) {
  fuzz::Input in;
  // Static, so the scratch directory is set up on the first call only and each input overwrites
  // the same file.
  static const std::string path = fuzz::scratch_subdirectory("configuration") + "/Dupsift.cfg";
  fuzz::write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
  // Fresh objects on every call keep one input's settings from reaching the next.
  Settings settings;
  Configuration configuration;
  // The display after a successful reading is part of what runs.
  if (read_configuration(in.env(), path, &settings, &configuration)) {
    show_configuration(configuration);
    require_definitions_fit(settings, configuration);
  }
}

}  // namespace dupsift
