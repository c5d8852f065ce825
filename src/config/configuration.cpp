#include "config/configuration.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/definitions.h"
#include "config/list_format.h"
#include "config/section_tree.h"
#include "config/settings.h"
#include "log/log.h"
#include "platform/code_page.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// The statement word ends at these; a plain argument also at a semicolon,
// and semicolons, blanks and tabs before a plain argument are skipped.
constexpr std::string_view kWordDelimiters = " \t\n";
constexpr std::string_view kArgumentDelimiters = "; \t\n";
constexpr std::string_view kBlanks = " \t";
// The ArchiveList argument that names the builtin readers.
constexpr std::string_view kBuiltinListWord = "builtin";
// Jobs a ListJobs statement may ask for (0: one per processor).
constexpr long kMaxListJobs = 256;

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

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A word as a message shows it: control bytes and bytes above 0x7e as
// \xNN, so that a line of binary garbage is named legibly.
std::string shown_word(std::string_view word) {
  std::string shown;
  for (char c : word) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) {
      shown += str_printf("\\x%02X", byte);
    } else {
      shown += c;
    }
  }
  return shown;
}

// The rest of one line, taken from the front. Works on the bytes as they
// are, NUL included.
class LineScan {
 public:
  explicit LineScan(std::string_view line) : rest_(line) {}

  void skip(std::string_view delimiters) {
    size_t start = rest_.find_first_not_of(delimiters);
    rest_.remove_prefix(start == std::string_view::npos ? rest_.size() : start);
  }
  // The next run of bytes that are not delimiters, after the delimiters;
  // nullopt when there is none.
  std::optional<std::string_view> run(std::string_view delimiters) {
    skip(delimiters);
    if (rest_.empty()) return std::nullopt;
    size_t end = std::min(rest_.find_first_of(delimiters), rest_.size());
    std::string_view token = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return token;
  }
  // The text between a double quote that comes next after `delimiters`
  // and the next double quote; nullopt (and nothing taken) when the next
  // byte is no quote or the quote is never closed.
  std::optional<std::string_view> quoted(std::string_view delimiters) {
    skip(delimiters);
    if (!next_is('"')) return std::nullopt;
    size_t close = rest_.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view token = rest_.substr(1, close - 1);
    rest_.remove_prefix(close + 1);
    return token;
  }
  bool next_is(char c) const { return !rest_.empty() && rest_.front() == c; }
  // After `delimiters`: whether the next byte is `c`.
  bool next_after_is(std::string_view delimiters, char c) const {
    size_t start = rest_.find_first_not_of(delimiters);
    return start != std::string_view::npos && rest_[start] == c;
  }
  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The reader's state between lines: the definitions opened but not yet
// completed live here, so that the tables only ever hold complete ones.
class ConfigurationReader {
 public:
  ConfigurationReader(platform::Env& env, Settings* settings, Configuration* configuration,
                      std::string file)
      : env_(env), settings_(*settings), configuration_(*configuration), file_(std::move(file)) {}
  // Reads one line (or piece of a line) that stands in line `line_number`.
  [[nodiscard]] bool read_line(std::string_view line, int line_number);
  // The checks of the end of the file, and the sections of the
  // FileSectionTree statements put in place.
  [[nodiscard]] bool finish();

 private:
  // A FileSectionTree statement, walked once the whole file is read: the
  // quarantine and the work directory may be set after it.
  struct SectionTree {
    size_t database = 0;  // its index in the database definitions
    size_t position = 0;  // how many sections were configured before it
    int line = 0;
    std::string root;
  };

  // Reports a fault of the current line (or of `line_number`).
  bool fault(const std::string& text) { return fault_in_line(line_number_, text); }
  bool fault_in_line(int line_number, const std::string& text);

  // Whether an argument holds a NUL (after reporting it): paths, names and
  // commands end at one where the system takes them, and would name
  // something else.
  bool holds_nul(std::string_view argument);
  // The next plain argument, or nullopt (after reporting `invalid`).
  std::optional<std::string_view> plain_argument(const char* invalid);
  // A path: plain, or in double quotes when it holds blanks. Nothing but a
  // comment may follow it. nullopt after reporting the fault.
  std::optional<std::string_view> path_argument(const char* invalid);
  // A path that a database record holds: at most kDirectoryWidth characters.
  [[nodiscard]] bool fits_record(std::string_view path) {
    return fits_record_in_line(line_number_, path);
  }
  [[nodiscard]] bool fits_record_in_line(int line_number, std::string_view path);
  // A path setting that must stay below kPathCapacity characters.
  [[nodiscard]] bool path_setting(const char* statement, const char* invalid, std::string* target,
                                  bool strip_backslash);

  [[nodiscard]] bool database_name();
  [[nodiscard]] bool database_directory();
  [[nodiscard]] bool file_section(bool filesbbs);
  [[nodiscard]] bool file_section_tree();
  // Walks each FileSectionTree and mixes the sections found into their
  // database's configured ones, at the statement's place.
  [[nodiscard]] bool expand_section_trees();
  // The sections of one tree, each checked to fit a record; false after
  // reporting the fault in the tree's line.
  [[nodiscard]] bool walk_section_tree(const SectionTree& tree,
                                       const std::vector<std::string>& left_out,
                                       std::vector<FileSectionDefinition>* sections);
  [[nodiscard]] bool archive_extension();
  [[nodiscard]] bool archive_list(bool list_format);
  [[nodiscard]] bool complete_archiver();
  [[nodiscard]] bool code_page();
  [[nodiscard]] bool log_level();
  [[nodiscard]] bool list_jobs();
  // The checks shared by the statements that need a completed database.
  [[nodiscard]] bool check_completed_database();
  template <typename T>
  [[nodiscard]] bool append(std::vector<T>* table, T value, const char* table_name);
  // An archiver given a list command is useless without its list format.
  [[nodiscard]] bool check_open_archiver();

  platform::Env& env_;
  Settings& settings_;
  Configuration& configuration_;
  const std::string file_;
  LineScan scan_{""};
  int line_number_ = 0;
  bool database_named_ = false;
  bool extension_named_ = false;
  std::optional<DatabaseDefinition> open_database_;
  std::optional<ArchiverDefinition> open_archiver_;
  int open_archiver_line_ = 0;
  // The completed databases by folded name, with the line that named each.
  std::map<std::string, int> database_lines_;
  int open_database_line_ = 0;
  std::vector<SectionTree> section_trees_;
};

bool ConfigurationReader::fault_in_line(int line_number, const std::string& text) {
  log_message(kToScreen, kError, "Line %d of '%s': %s", line_number, file_.c_str(), text.c_str());
  return false;
}

// Appends to a table, reporting a table that cannot grow.
template <typename T>
bool ConfigurationReader::append(std::vector<T>* table, T value, const char* table_name) {
  try {
    table->push_back(std::move(value));
  } catch (const std::bad_alloc&) {
    fault(str_printf("Memory allocation error on %s", table_name));
    log_os_error(ENOMEM);
    return false;
  }
  return true;
}

bool ConfigurationReader::holds_nul(std::string_view argument) {
  if (argument.find('\0') == std::string_view::npos) return false;
  fault(str_printf("'%s' holds a NUL byte", shown_word(argument).c_str()));
  return true;
}

std::optional<std::string_view> ConfigurationReader::plain_argument(const char* invalid) {
  std::optional<std::string_view> argument = scan_.run(kArgumentDelimiters);
  if (!argument) fault(invalid);
  if (argument && holds_nul(*argument)) return std::nullopt;
  return argument;
}

std::optional<std::string_view> ConfigurationReader::path_argument(const char* invalid) {
  std::optional<std::string_view> argument;
  if (scan_.next_after_is(kArgumentDelimiters, '"')) {
    argument = scan_.quoted(kArgumentDelimiters);
    if (argument && argument->empty()) argument.reset();
  } else {
    argument = scan_.run(kArgumentDelimiters);
  }
  if (!argument) {
    fault(invalid);
    return std::nullopt;
  }
  if (holds_nul(*argument)) return std::nullopt;
  // A path with blanks written without quotes would be taken cut at its
  // first blank, naming another place.
  scan_.skip(kBlanks);
  if (!scan_.empty() && !scan_.next_is(';')) {
    std::string_view rest = scan_.rest();
    size_t end = std::min(rest.find_first_of("; \t"), rest.size());
    if (rest.front() == '"') {
      size_t close = rest.find('"', 1);
      end = close == std::string_view::npos ? rest.size() : close + 1;
    }
    fault(str_printf("'%s' follows the path; a path with blanks is written in double quotes",
                     shown_word(rest.substr(0, end)).c_str()));
    return std::nullopt;
  }
  return argument;
}

bool ConfigurationReader::fits_record_in_line(int line_number, std::string_view path) {
  if (path.size() <= kDirectoryWidth) return true;
  // A record holds the path cut; the cut path would name another place.
  log_message(kToScreen, kError,
              "Path '%s' in line %d of '%s' is longer than the 79 characters a database can "
              "hold",
              std::string(path).c_str(), line_number, file_.c_str());
  return false;
}

bool ConfigurationReader::path_setting(const char* statement, const char* invalid,
                                       std::string* target, bool strip_backslash) {
  std::optional<std::string_view> argument = path_argument(invalid);
  if (!argument) return false;
  std::string value(*argument);
  if (strip_backslash && !value.empty() && value.back() == '\\') value.pop_back();
  // The setting holds kPathCapacity characters with its terminator; a cut
  // path would silently name another place.
  if (value.size() >= kPathCapacity) {
    return fault(str_printf("%s statment argument is longer than 126 characters", statement));
  }
  *target = std::move(value);
  return true;
}

bool ConfigurationReader::database_name() {
  std::optional<std::string_view> argument = plain_argument("Invalid DatabaseName statment");
  if (!argument) return false;
  std::string name = cut(*argument, kDatabaseNameWidth);
  // The command line selects a database by its name: a second one of the
  // same name could never be chosen.
  if (auto first = database_lines_.find(to_lower(name)); first != database_lines_.end()) {
    return fault(str_printf("Database '%s' is defined a second time (first in line %d)",
                            name.c_str(), first->second));
  }
  // A database that was named but never given its directory is replaced.
  open_database_.emplace();
  open_database_->name = std::move(name);
  open_database_line_ = line_number_;
  database_named_ = true;
  return true;
}

bool ConfigurationReader::database_directory() {
  if (!database_named_) return fault("No DatabaseName defined");
  if (!open_database_) return fault("No DatabaseName defined for DatabaseDirectory");
  std::optional<std::string_view> argument = path_argument("Invalid DatabaseDirectory statment");
  if (!argument || !fits_record(*argument)) return false;
  open_database_->directory = std::string(*argument);
  DatabaseDefinition completed = std::move(*open_database_);
  open_database_.reset();
  std::string key = to_lower(completed.name);
  if (!append(&configuration_.database_definitions, std::move(completed), "Database Definitions")) {
    return false;
  }
  database_lines_.emplace(std::move(key), open_database_line_);
  return true;
}

bool ConfigurationReader::check_completed_database() {
  if (!database_named_) return fault("No DatabaseName defined");
  if (configuration_.database_definitions.empty()) {
    return fault(str_printf("No DatabaseDirectory defined for Database %s",
                            open_database_ ? open_database_->name.c_str() : ""));
  }
  return true;
}

bool ConfigurationReader::file_section(bool filesbbs) {
  if (!check_completed_database()) return false;
  DatabaseDefinition& database = configuration_.database_definitions.back();
  if (filesbbs) {
    std::optional<std::string_view> argument =
        path_argument("Invalid FileSection_FILESBBS statment");
    if (!argument || !fits_record(*argument)) return false;
    FileSectionDefinition section;
    section.filesbbs_path = std::string(*argument);
    std::string name;
    split_path(*argument, &section.directory, &name);
    return append(&database.sections, std::move(section), "FileSection Definitions");
  }
  if (database.sections.empty()) {
    return fault(
        str_printf("No FileSection_FILESBBS defined for Database %s", database.name.c_str()));
  }
  // Coming after a tree, it would give a section configured before the tree
  // another directory.
  const size_t database_index = configuration_.database_definitions.size() - 1;
  if (!section_trees_.empty() && section_trees_.back().database == database_index &&
      section_trees_.back().position == database.sections.size()) {
    return fault("FileSection_Directory follows a FileSectionTree, not a FileSection_FILESBBS");
  }
  std::optional<std::string_view> argument =
      path_argument("Invalid FileSection_Directory statment");
  if (!argument || !fits_record(*argument)) return false;
  database.sections.back().directory = std::string(*argument);
  return true;
}

bool ConfigurationReader::file_section_tree() {
  if (!check_completed_database()) return false;
  std::optional<std::string_view> argument = path_argument("Invalid FileSectionTree statement");
  if (!argument) return false;
  SectionTree tree;
  tree.database = configuration_.database_definitions.size() - 1;
  tree.position = configuration_.database_definitions.back().sections.size();
  tree.line = line_number_;
  tree.root = std::string(*argument);
  return append(&section_trees_, std::move(tree), "FileSectionTree Definitions");
}

bool ConfigurationReader::walk_section_tree(const SectionTree& tree,
                                            const std::vector<std::string>& left_out,
                                            std::vector<FileSectionDefinition>* sections) {
  SectionTreeWalk walk = find_file_sections(env_, tree.root, left_out);
  switch (walk.fault) {
    case SectionTreeFault::kNone:
      break;
    case SectionTreeFault::kRootMissing:
      return fault_in_line(tree.line, str_printf("FileSectionTree directory '%s' does not exist",
                                                 platform::shown_path(env_, tree.root).c_str()));
    case SectionTreeFault::kRootNotDirectory:
      return fault_in_line(tree.line, str_printf("FileSectionTree '%s' is not a directory",
                                                 platform::shown_path(env_, tree.root).c_str()));
    case SectionTreeFault::kRootUnreadable:
      fault_in_line(tree.line, str_printf("Could not read FileSectionTree directory '%s'",
                                          platform::shown_path(env_, tree.root).c_str()));
      log_os_error(walk.error);
      return false;
  }
  for (const FileSectionDefinition& section : walk.sections) {
    if (!fits_record_in_line(tree.line, section.directory) ||
        !fits_record_in_line(tree.line, section.filesbbs_path)) {
      return false;
    }
  }
  *sections = std::move(walk.sections);
  return true;
}

bool ConfigurationReader::expand_section_trees() {
  if (section_trees_.empty()) return true;
  const std::vector<std::string> left_out = {settings_.QuarantineDirectory,
                                             settings_.WorkDirectory};
  std::vector<std::vector<FileSectionDefinition>> found(section_trees_.size());
  for (size_t t = 0; t < section_trees_.size(); ++t) {
    if (!walk_section_tree(section_trees_[t], left_out, &found[t])) return false;
  }

  try {
    // The trees stand in the file's order, so by database and place.
    size_t t = 0;
    for (size_t d = 0; d < configuration_.database_definitions.size(); ++d) {
      std::vector<FileSectionDefinition>& configured =
          configuration_.database_definitions[d].sections;
      // Each directory is one section: a configured one keeps its place, a
      // found one comes where the first tree that finds it stands.
      std::unordered_set<std::string> taken;
      for (const FileSectionDefinition& section : configured) taken.insert(section.directory);
      std::vector<FileSectionDefinition> mixed;
      for (size_t i = 0; i <= configured.size(); ++i) {
        for (; t < section_trees_.size() && section_trees_[t].database == d &&
               section_trees_[t].position == i;
             ++t) {
          for (FileSectionDefinition& section : found[t]) {
            if (taken.insert(section.directory).second) mixed.push_back(std::move(section));
          }
        }
        if (i < configured.size()) mixed.push_back(std::move(configured[i]));
      }
      configured = std::move(mixed);
    }
  } catch (const std::bad_alloc&) {
    fault_in_line(section_trees_.front().line,
                  "Memory allocation error on FileSection Definitions");
    log_os_error(ENOMEM);
    return false;
  }
  return true;
}

bool ConfigurationReader::check_open_archiver() {
  if (!open_archiver_ || open_archiver_->list_command.empty()) return true;
  // Dropped, the archiver would leave its archives unlisted and BUILD would
  // empty the database without a word.
  return fault_in_line(open_archiver_line_,
                       str_printf("ArchiveExtension %s has an ArchiveList but no "
                                  "ArchiveListFormat",
                                  open_archiver_->extension.c_str()));
}

bool ConfigurationReader::archive_extension() {
  std::optional<std::string_view> argument = plain_argument("Invalid ArchiveExtension statment");
  if (!argument) return false;
  if (!check_open_archiver()) return false;
  // An archiver that was never given its list format or command is replaced.
  open_archiver_.emplace();
  open_archiver_->extension = cut(to_upper(*argument), kExtensionWidth);
  open_archiver_line_ = line_number_;
  extension_named_ = true;
  return true;
}

bool ConfigurationReader::archive_list(bool list_format) {
  const char* statement = list_format ? "ArchiveListFormat" : "ArchiveList";
  if (!extension_named_) return fault("No ArchiveExtension defined");
  if (!open_archiver_) return fault(str_printf("No ArchiveExtension defined for %s", statement));
  if (list_format) {
    std::optional<std::string_view> argument = scan_.quoted(kBlanks);
    if (!argument) return fault("Invalid ArchiveListFormat statment");
    if (holds_nul(*argument)) return false;
    open_archiver_->list_format = cut(*argument, kListFormatWidth);
    return complete_archiver();
  }
  // `builtin` may stand unquoted; a command line is always quoted.
  const bool quoted = scan_.next_after_is(kBlanks, '"');
  std::optional<std::string_view> argument =
      quoted ? scan_.quoted(kBlanks) : scan_.run(kArgumentDelimiters);
  if (!argument || (!quoted && to_lower(*argument) != kBuiltinListWord)) {
    return fault("Invalid ArchiveList statment");
  }
  if (holds_nul(*argument)) return false;
  if (to_lower(*argument) == kBuiltinListWord) {
    // A builtin archiver needs no list format: its definition is complete.
    open_archiver_->builtin = true;
    return complete_archiver();
  }
  open_archiver_->list_command = cut(*argument, kListCommandWidth);
  return true;
}

bool ConfigurationReader::complete_archiver() {
  ArchiverDefinition completed = std::move(*open_archiver_);
  open_archiver_.reset();
  return append(&configuration_.archiver_definitions, std::move(completed), "Archiver Definitions");
}

bool ConfigurationReader::log_level() {
  std::optional<std::string_view> argument = plain_argument("Invalid LogLevel statment");
  if (!argument) return false;
  std::string_view digits = *argument;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  // The driver brings a number outside 1 to 4 into range.
  if (!all_digits(digits)) {
    return fault(str_printf("LogLevel '%s' is not a number", shown_word(*argument).c_str()));
  }
  settings_.LogLevel = int_value(*argument);
  return true;
}

bool ConfigurationReader::list_jobs() {
  std::optional<std::string_view> argument = plain_argument("Invalid ListJobs statment");
  if (!argument) return false;
  if (!all_digits(*argument) || decimal_value(*argument) > kMaxListJobs) {
    return fault(
        str_printf("ListJobs '%s' is not a number from 0 to 256", shown_word(*argument).c_str()));
  }
  settings_.ListJobs = int_value(*argument);
  return true;
}

// The code page of the collection's names and descriptions, which the JSON
// form converts to UTF-8: one iconv knows, in its spelling.
bool ConfigurationReader::code_page() {
  std::optional<std::string_view> argument = plain_argument("Invalid CodePage statement");
  if (!argument) return false;
  std::array<std::string, 256> table;
  if (!platform::code_page_table(std::string(*argument), &table)) {
    return fault(
        str_printf("CodePage '%s' is not a code page iconv knows", shown_word(*argument).c_str()));
  }
  settings_.CodePage = std::string(*argument);
  return true;
}

bool ConfigurationReader::read_line(std::string_view line, int line_number) {
  line_number_ = line_number;
  scan_ = LineScan(line);
  std::optional<std::string_view> word = scan_.run(kWordDelimiters);
  if (!word || word->front() == ';') return true;

  std::string keyword = to_lower(*word);
  bool flag = true;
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
  if (keyword == "databasename") return database_name();
  if (keyword == "databasedirectory") return database_directory();
  if (keyword == "filesection_filesbbs") return file_section(true);
  if (keyword == "filesection_directory") return file_section(false);
  if (keyword == "filesectiontree") return file_section_tree();
  if (keyword == "archiveextension") return archive_extension();
  if (keyword == "archivelist") return archive_list(false);
  if (keyword == "archivelistformat") return archive_list(true);
  if (keyword == "loglevel") return log_level();
  if (keyword == "logfile") {
    return path_setting("LogFile", "Invalid LogFile statment", &s.LogFile, false);
  }
  if (keyword == "ignorefilelist") {
    return path_setting("IgnoreFileList", "Invalid IgnoreFileList statment",
                        &configuration_.IgnoreFileList, false);
  }
  if (keyword == "listjobs") return list_jobs();
  if (keyword == "codepage") return code_page();
  return fault(str_printf("Unknown configuration statment '%s'", shown_word(keyword).c_str()));
}

bool ConfigurationReader::finish() { return check_open_archiver() && expand_section_trees(); }

}  // namespace

bool read_configuration(platform::Env& env, const std::string& path, Settings* settings,
                        Configuration* configuration) {
  const std::string shown = platform::shown_path(env, path);
  std::unique_ptr<platform::File> file = env.open_file(path, platform::OpenMode::kRead);
  if (file == nullptr) {
    log_message(kToScreen, kError, "Could not open configuration file '%s'", shown.c_str());
    return false;
  }
  ConfigurationReader reader(env, settings, configuration, shown);
  std::string line;
  std::string line_end;
  // A line longer than one read is read as several, all of the same line.
  int line_number = 1;
  while (file->read_line(&line, kLinePiece, &line_end)) {
    if (!reader.read_line(line, line_number)) return false;
    if (!line_end.empty()) ++line_number;
  }
  if (!reader.finish()) return false;
  parse_list_formats(configuration);
  if (!configuration->IgnoreFileList.empty() &&
      !configuration->ignored_members.read(env, configuration->IgnoreFileList)) {
    return false;
  }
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
