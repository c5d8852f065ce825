/*
 * Reads the configuration file into Settings and Configuration, one statement per line.
 * read_configuration feeds the lines to a ConfigurationReader, whose read_line chooses a handler
 * by keyword and stops the whole read at the first bad statement. Order matters: DatabaseName
 * opens a database, DatabaseDirectory completes it, and file sections then join the database
 * completed last; likewise ArchiveExtension opens an archiver that ArchiveListFormat or a builtin
 * ArchiveList completes. List formats are parsed and the ignore list is loaded only after the last
 * line.
 */
#include "config/configuration.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/definitions.h"
#include "config/list_format.h"
#include "config/settings.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/text.h"
#include "util/tokenizer.h"

namespace dupsift {
namespace {

// The statement word ends at these; the plain argument also at a semicolon.
constexpr char kWordDelimiters[] = " \t\n";
// With these delimiters a plain argument can hold neither a blank nor a semicolon, so a comment
// may follow it directly: `LogLevel 3;note` gives 3.
constexpr char kArgumentDelimiters[] = "; \t\n";
// The ArchiveList argument that names the builtin readers.
constexpr std::string_view kBuiltinListWord = "builtin";

// Shortens without a message, unlike path_setting, which refuses a long value. A text within the
// width is returned whole.
std::string cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// Limits the value to the range of int before the cast: where long has 64 bits, 3000000000 becomes
// 2147483647.
int int_value(std::string_view text) {
  long value = decimal_value(text);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Appends to a table, reporting a table that cannot grow.
template <typename T>
[[nodiscard]] bool append(std::vector<T>* table, T value, const char* table_name) {
  // Turning the exception into a false return lets a full memory end the read the same way as a
  // bad statement.
  try {
    table->push_back(std::move(value));
  } catch (const std::bad_alloc&) {
    log_message(kToScreen, kError, "Memory allocation error on %s", table_name);
    log_os_error(ENOMEM);
    return false;
  }
  return true;
}

// The reader's state between lines: the definitions opened but not yet
// completed live here, so that the tables only ever hold complete ones.
class ConfigurationReader {
 public:
  // Both pointers are dereferenced at once and kept as references, so neither may be null and both
  // objects must outlive the reader.
  ConfigurationReader(Settings* settings, Configuration* configuration)
      : settings_(*settings), configuration_(*configuration) {}
  [[nodiscard]] bool read_line(const std::string& line);

 private:
  // The next plain argument, or nullptr (after reporting `invalid`).
  const char* plain_argument(const char* invalid);
  // The next double-quoted argument, or nullptr (after reporting `invalid`).
  const char* quoted_argument(const char* invalid);
  // A path setting that must stay below kPathCapacity characters.
  [[nodiscard]] bool path_setting(const char* statement, const char* invalid, std::string* target,
                                  bool strip_backslash);

  [[nodiscard]] bool database_directory();
  [[nodiscard]] bool file_section(bool filesbbs);
  [[nodiscard]] bool archive_list(bool list_format);
  [[nodiscard]] bool complete_builtin_archiver();
  // The checks shared by the statements that need a completed database.
  [[nodiscard]] bool check_completed_database();

  Settings& settings_;
  Configuration& configuration_;
  // Keeps the place in the current line: read_line starts it on a new line, and the argument
  // helpers go on from where the last token ended.
  Tokenizer tokens_;
  // Once set, this and extension_named_ stay set, while the optionals below are emptied on
  // completion. Together they tell "never named" from "named, but already completed", which get
  // different messages.
  bool database_named_ = false;
  bool extension_named_ = false;
  std::optional<DatabaseDefinition> open_database_;
  std::optional<ArchiverDefinition> open_archiver_;
};

// The nullptr continues the line that read_line started, so this may be called only while that
// statement is being handled.
const char* ConfigurationReader::plain_argument(const char* invalid) {
  const char* argument = tokens_.next_token(nullptr, kArgumentDelimiters);
  if (argument == nullptr) log_message(kToScreen, kError, "%s", invalid);
  return argument;
}

const char* ConfigurationReader::quoted_argument(const char* invalid) {
  const char* argument = tokens_.next_quoted_token(" \t", "\"\"");
  if (argument == nullptr) log_message(kToScreen, kError, "%s", invalid);
  return argument;
}

// Leaves *target untouched on failure, so an earlier value or default survives a refused argument.
bool ConfigurationReader::path_setting(const char* statement, const char* invalid,
                                       std::string* target, bool strip_backslash) {
  const char* argument = plain_argument(invalid);
  if (argument == nullptr) return false;
  std::string value = argument;
  // Takes off one backslash at most, turning `C:\WORK\` into `C:\WORK`. It happens before the
  // length test, so the removed character does not count against the limit.
  if (strip_backslash && !value.empty() && value.back() == '\\') value.pop_back();
  // The setting holds kPathCapacity characters with its terminator; a cut
  // path would silently name another place.
  if (value.size() >= kPathCapacity) {
    log_message(kToScreen, kError, "%s statment argument is longer than 126 characters", statement);
    return false;
  }
  *target = std::move(value);
  return true;
}

// Completes the open database and moves it to the table. The second test catches a
// DatabaseDirectory that follows a completed database without a new DatabaseName between them.
bool ConfigurationReader::database_directory() {
  if (!database_named_) {
    log_message(kToScreen, kError, "No DatabaseName defined");
    return false;
  }
  if (!open_database_) {
    log_message(kToScreen, kError, "No DatabaseName defined for DatabaseDirectory");
    return false;
  }
  const char* argument = plain_argument("Invalid DatabaseDirectory statment");
  if (argument == nullptr) return false;
  open_database_->directory = cut(argument, kDirectoryWidth);
  DatabaseDefinition completed = std::move(*open_database_);
  // A moved-from optional still holds a value. Without the reset, another DatabaseDirectory would
  // pass the test above and append a second database made of leftovers.
  open_database_.reset();
  return append(&configuration_.database_definitions, std::move(completed), "Database Definitions");
}

// Asks only whether some database has been completed; file_section then uses the last one in the
// table, not one that is still open.
bool ConfigurationReader::check_completed_database() {
  if (!database_named_) {
    log_message(kToScreen, kError, "No DatabaseName defined");
    return false;
  }
  if (configuration_.database_definitions.empty()) {
    log_message(kToScreen, kError, "No DatabaseDirectory defined for Database %s",
                open_database_ ? open_database_->name.c_str() : "");
    return false;
  }
  return true;
}

// FileSection_FILESBBS adds a section, and FileSection_Directory changes the directory of the
// section added last, so the second statement is optional and must follow the first.
bool ConfigurationReader::file_section(bool filesbbs) {
  if (!check_completed_database()) return false;
  DatabaseDefinition& database = configuration_.database_definitions.back();
  if (filesbbs) {
    const char* argument = plain_argument("Invalid FileSection_FILESBBS statment");
    if (argument == nullptr) return false;
    FileSectionDefinition section;
    section.filesbbs_path = cut(argument, kDirectoryWidth);
    // The files are taken to lie beside their list until a FileSection_Directory says otherwise.
    // The split works on the uncut argument, so shortening filesbbs_path does not disturb the
    // directory.
    std::string directory, name;
    split_path(argument, &directory, &name);
    section.directory = cut(directory, kDirectoryWidth);
    return append(&database.sections, std::move(section), "FileSection Definitions");
  }
  if (database.sections.empty()) {
    log_message(kToScreen, kError, "No FileSection_FILESBBS defined for Database %s",
                database.name.c_str());
    return false;
  }
  const char* argument = plain_argument("Invalid FileSection_Directory statment");
  if (argument == nullptr) return false;
  database.sections.back().directory = cut(argument, kDirectoryWidth);
  return true;
}

bool ConfigurationReader::archive_list(bool list_format) {
  const char* statement = list_format ? "ArchiveListFormat" : "ArchiveList";
  if (!extension_named_) {
    log_message(kToScreen, kError, "No ArchiveExtension defined");
    return false;
  }
  // A `builtin` list completes and closes the archiver, so an ArchiveListFormat after it is
  // refused here, as is a second ArchiveListFormat for the same extension.
  if (!open_archiver_) {
    log_message(kToScreen, kError, "No ArchiveExtension defined for %s", statement);
    return false;
  }
  if (!list_format) {
    // `builtin` may stand unquoted; a command line is always quoted.
    bool quoted = tokens_.peek_char('"', " \t") >= 0;
    // The quote has only been peeked at, so it is still there for quoted_argument to find.
    const char* argument = quoted ? quoted_argument("Invalid ArchiveList statment")
                                  : tokens_.next_token(nullptr, kArgumentDelimiters);
    // An unquoted argument must be the builtin word in any letter case; a missing one is reported
    // here too. A null from quoted_argument has already been reported, so the next test returns
    // without a message.
    if (!quoted && (argument == nullptr || to_lower(argument) != kBuiltinListWord)) {
      log_message(kToScreen, kError, "Invalid ArchiveList statment");
      return false;
    }
    if (argument == nullptr) return false;
    // Reached for the quoted form as well, so `"Builtin"` selects the builtin reader rather than
    // naming a command.
    if (to_lower(argument) == kBuiltinListWord) return complete_builtin_archiver();
    // The archiver stays open, since a command's output cannot be read until ArchiveListFormat
    // describes it.
    open_archiver_->list_command = cut(argument, kListCommandWidth);
    return true;
  }
  const char* argument = quoted_argument("Invalid ArchiveListFormat statment");
  if (argument == nullptr) return false;
  open_archiver_->list_format = cut(argument, kListFormatWidth);
  ArchiverDefinition completed = std::move(*open_archiver_);
  // As with databases, the moved-from optional must be emptied, or the next ArchiveListFormat
  // would append the leftovers as another archiver.
  open_archiver_.reset();
  return append(&configuration_.archiver_definitions, std::move(completed), "Archiver Definitions");
}

// A builtin archiver needs no list format: its definition is complete.
bool ConfigurationReader::complete_builtin_archiver() {
  open_archiver_->builtin = true;
  ArchiverDefinition completed = std::move(*open_archiver_);
  open_archiver_.reset();
  return append(&configuration_.archiver_definitions, std::move(completed), "Archiver Definitions");
}

// Handles one statement; false means that the reason has been logged and the read must stop.
bool ConfigurationReader::read_line(const std::string& line) {
  const char* word = tokens_.next_token(line.c_str(), kWordDelimiters);
  // A semicolon does not end a word here, so a comment line shows up as a word that begins with
  // one. Blank lines yield no word at all.
  if (word == nullptr || word[0] == ';') return true;

  std::string keyword = to_lower(word);
  bool flag = true;
  // `NoQuiet` becomes `quiet` with flag false and so sets Quiet to 0. Only Quiet and Log look at
  // the flag. A new statement whose own name begins with "no" would lose those letters here and
  // never match its full keyword.
  if (keyword.starts_with("no")) {
    keyword.erase(0, 2);
    flag = false;
  }

  Settings& s = settings_;
  if (keyword == "workdirectory") {
    return path_setting("WorkDirectory", "Invalid WorkDirectory statment", &s.WorkDirectory, true);
  }
  if (keyword == "quarantinedirectory") {
    return path_setting("QuarantineDirectory", "Invalid QuarantineDirectory statement",
                        &s.QuarantineDirectory, true);
  }
  if (keyword == "quiet") {
    s.Quiet = flag ? 1 : 0;
    return true;
  }
  if (keyword == "log") {
    s.Log = flag ? 1 : 0;
    return true;
  }
  if (keyword == "databasename") {
    const char* argument = plain_argument("Invalid DatabaseName statment");
    if (argument == nullptr) return false;
    // A database that was named but never given its directory is replaced.
    open_database_.emplace();
    open_database_->name = cut(argument, kDatabaseNameWidth);
    database_named_ = true;
    return true;
  }
  if (keyword == "databasedirectory") return database_directory();
  if (keyword == "filesection_filesbbs") return file_section(true);
  if (keyword == "filesection_directory") return file_section(false);
  if (keyword == "archiveextension") {
    const char* argument = plain_argument("Invalid ArchiveExtension statment");
    if (argument == nullptr) return false;
    // An archiver that was never given its list format is replaced.
    open_archiver_.emplace();
    // Stored in upper case, so `zip` and `ZIP` in the file define the same extension.
    open_archiver_->extension = cut(to_upper(argument), kExtensionWidth);
    extension_named_ = true;
    return true;
  }
  if (keyword == "archivelist") return archive_list(false);
  if (keyword == "archivelistformat") return archive_list(true);
  if (keyword == "loglevel") {
    const char* argument = plain_argument("Invalid LogLevel statment");
    if (argument == nullptr) return false;
    s.LogLevel = int_value(argument);
    return true;
  }
  if (keyword == "logfile") {
    return path_setting("LogFile", "Invalid LogFile statment", &s.LogFile, false);
  }
  if (keyword == "ignorefilelist") {
    return path_setting("IgnoreFileList", "Invalid IgnoreFileList statment",
                        &configuration_.IgnoreFileList, false);
  }
  if (keyword == "listjobs") {
    const char* argument = plain_argument("Invalid ListJobs statment");
    if (argument == nullptr) return false;
    s.ListJobs = int_value(argument);
    return true;
  }
  // The keyword is shown as it was compared, in lower case and without its "no": `NoSuch` is
  // reported as 'such'.
  log_message(kToScreen, kError, "Unknown configuration statment '%s'", keyword.c_str());
  return false;
}

}  // namespace

// Returns false only after a message. Settings and definitions from the lines before a failure
// stay in place, so the caller must not take them for a complete configuration. A database or
// archiver still open at the last line is discarded with the reader.
bool read_configuration(platform::Env& env, const std::string& path, Settings* settings,
                        Configuration* configuration) {
  std::unique_ptr<platform::File> file = env.open_file(path, platform::OpenMode::kRead);
  if (file == nullptr) {
    log_message(kToScreen, kError, "Could not open configuration file '%s'",
                platform::shown_path(env, path).c_str());
    return false;
  }
  ConfigurationReader reader(settings, configuration);
  std::string line;
  while (file->read_line(&line, kLinePiece)) {
    if (!reader.read_line(line)) return false;
  }
  // By now every archiver that will be kept is in the table, so one pass covers them all.
  parse_list_formats(configuration);
  // Loading the list this late lets IgnoreFileList stand anywhere in the file, and of several
  // statements only the last one's list is read. An empty path means there is none to read.
  if (!configuration->IgnoreFileList.empty() &&
      !configuration->ignored_members.read(env, configuration->IgnoreFileList)) {
    return false;
  }
  // No statement in read_line sets Debug, so it must be set before this call. Showing comes last
  // so that the parsed tokens are there to print.
  if (settings->Debug != 0) show_configuration(*configuration);
  return true;
}

void show_configuration(const Configuration& config) {
  for (const DatabaseDefinition& database : config.database_definitions) {
    print("\nDatabase Name '%s' (Dir: '%s')\n", database.name.c_str(), database.directory.c_str());
    if (database.sections.empty()) print("    No File Sections Defined\n\n");
    for (const FileSectionDefinition& section : database.sections) {
      print("    FILES.BBS: %s\n", section.filesbbs_path.c_str());
      print("    Directory: %s\n", section.directory.c_str());
    }
  }
  print("\nArchivers Defined:\n");
  for (const ArchiverDefinition& archiver : config.archiver_definitions) {
    print("\nExtension: %s\n", archiver.extension.c_str());
    // The flag decides, since a builtin archiver does not need a command.
    print("ListCmd  : %s\n", archiver.builtin ? "builtin" : archiver.list_command.c_str());
    print("Format   : %s\n", archiver.list_format.c_str());
    print("Tokens   : ");
    // Eleven blanks after each token line put the next one under the first.
    for (const ListFormatToken& token : archiver.tokens) {
      print("Type: %2d, Pos: %2d, Len: %2d\n           ", token.type, token.position, token.length);
    }
  }
  // The output can end in the blanks after a token line, without a newline, and would then wait in
  // the buffer.
  std::fflush(stdout);
}

}  // namespace dupsift
