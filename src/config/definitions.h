// The configured databases, file sections and archivers.
#ifndef DUPSIFT_CONFIG_DEFINITIONS_H_
#define DUPSIFT_CONFIG_DEFINITIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/ignore_list.h"

namespace dupsift {

// The kind of field a token marks; the values are the token types.
enum ListFormatType {
  kMonthName = 1,    // "MMM": JAN to DEC
  kMonthNumber,      // "mm"
  kDay,              // "dd"
  kHour,             // "hh"
  kHour24,           // "HH", treated as "hh"
  kMinute,           // "ii"
  kSecond,           // "ss"
  kAfternoonMarker,  // "X": a P as its first character means afternoon
  kSize,             // "zzzzz", as wide as the run of z letters
  kFileName,         // "ffffffff", as wide as the run of f letters and dots
  kYear,             // "yy": two digits
};

// One field of a listing line, compiled from an ArchiveListFormat template.
struct ListFormatToken {
  int32_t type = 0;      // a ListFormatType
  int32_t position = 0;  // column of the field's first character, from 0
  int32_t length = 0;    // width in characters
};

// One file section of a database. Texts hold at most 79 characters; the
// record written to the directory file is these three fields byte for byte.
struct FileSectionDefinition {
  std::string filesbbs_path;
  std::string directory;
  // The position of the section's record in the directory file, which the
  // open database gives its own copy of the section.
  int32_t record_position = 0;
};

struct DatabaseDefinition {
  std::string name;       // at most 19 characters
  std::string directory;  // at most 79 characters
  std::vector<FileSectionDefinition> sections;
  int section_count() const { return static_cast<int>(sections.size()); }
};

struct ArchiverDefinition {
  std::string extension;  // upper case, at most 3 characters
  // `ArchiveList builtin`: the archive is read in-process by the builtin
  // readers; list_command and list_format are then empty.
  bool builtin = false;
  std::string list_command;             // at most 39 characters
  std::string list_format;              // at most 127 characters
  std::vector<ListFormatToken> tokens;  // at most 20; one per type in practice
  int token_count() const { return static_cast<int>(tokens.size()); }
};

// Field widths of the definitions (characters, without the terminator).
inline constexpr size_t kDatabaseNameWidth = 19;
inline constexpr size_t kDirectoryWidth = 79;
inline constexpr size_t kExtensionWidth = 3;
inline constexpr size_t kListCommandWidth = 39;
inline constexpr size_t kListFormatWidth = 127;
inline constexpr size_t kMaxTokens = 20;

// The tables read from the configuration file. Only complete definitions are
// kept here; one still being defined lives in the reader.
struct Configuration {
  std::vector<DatabaseDefinition> database_definitions;
  std::vector<ArchiverDefinition> archiver_definitions;
  std::string IgnoreFileList;
  // The member names of IgnoreFileList, read at start-up.
  IgnoreList ignored_members;
  int database_count() const { return static_cast<int>(database_definitions.size()); }
  int archiver_count() const { return static_cast<int>(archiver_definitions.size()); }
};

// Points *out at the configured database whose name equals `name` without
// regard to case; false (silently) when there is none.
[[nodiscard]] bool find_database_definition(const Configuration& configuration,
                                            const std::string& name,
                                            const DatabaseDefinition** out);

}  // namespace dupsift

#endif  // DUPSIFT_CONFIG_DEFINITIONS_H_
