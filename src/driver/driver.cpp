#include "driver/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/duplicate_contents.h"
#include "analysis/duplicate_names.h"
#include "analysis/unlisted_files.h"
#include "config/configuration.h"
#include "config/definitions.h"
#include "dates/date_reset.h"
#include "db/database.h"
#include "display/display.h"
#include "indexing/build.h"
#include "indexing/preflight.h"
#include "indexing/update.h"
#include "log/log.h"
#include "purge/purge_report.h"
#include "purge/restore.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Positional parameters first, then the qualifiers; a qualifier is found by
// its first four characters, so a new one must not share them with another.
constexpr CLICMD kQualifiers[] = {
    {.name = "action",
     .kind = kPositional,
     .type = kText,
     .text = &Settings::ActionWord,
     .capacity = kWordCapacity},
    {.name = "action",
     .kind = kPositional,
     .type = kText,
     .text = &Settings::ObjectWord,
     .capacity = kWordCapacity},
    {.name = "filename",
     .kind = kPositional,
     .type = kText,
     .text = &Settings::FileName,
     .capacity = kFileNameCapacity},
    {.name = "config", .type = kText, .text = &Settings::ConfigFile, .capacity = kPathCapacity},
    {.name = "debug",
     .type = kInteger,
     .integer = &Settings::Debug,
     .ranged = true,
     .minimum = 0,
     .maximum = 9},
    {.name = "log", .type = kFlag, .integer = &Settings::Log},
    {.name = "loglevel",
     .type = kInteger,
     .integer = &Settings::LogLevel,
     .ranged = true,
     .minimum = 1,
     .maximum = 4},
    {.name = "logfile", .type = kText, .text = &Settings::LogFile, .capacity = kPathCapacity},
    {.name = "quiet", .type = kFlag, .integer = &Settings::Quiet},
    {.name = "basenum",
     .type = kInteger,
     .integer = &Settings::Basenum,
     .ranged = true,
     .minimum = 1,
     .maximum = 12},
    {.name = "output", .type = kText, .text = &Settings::OutputFile, .capacity = kPathCapacity},
    {.name = "report", .type = kList, .list = &Settings::Reports},
    {.name = "percent",
     .type = kDouble,
     .real = &Settings::Percent,
     .ranged = true,
     .minimum = 0,
     .maximum = 100},
    {.name = "datematch", .type = kSwitch, .integer = &Settings::DateMatch},
    {.name = "sizematch", .type = kSwitch, .integer = &Settings::SizeMatch},
    {.name = "crcmatch", .type = kSwitch, .integer = &Settings::CrcMatch},
    {.name = "include", .type = kList, .list = &Settings::Includes},
    {.name = "creation", .type = kFlag, .integer = &Settings::Creation},
    {.name = "lastwrite", .type = kFlag, .integer = &Settings::LastWrite},
    {.name = "input", .type = kText, .text = &Settings::InputFile, .capacity = kPathCapacity},
    {.name = "mark", .type = kList, .list = &Settings::Marks},
    {.name = "keep", .type = kList, .list = &Settings::Keep},
    {.name = "dryrun", .type = kFlag, .integer = &Settings::DryRun},
    {.name = "format", .type = kText, .text = &Settings::Format, .capacity = kWordCapacity},
};

// One keyword of a qualifier's values: its first four characters (in lower
// case) and what it sets.
struct Keyword {
  const char* word;
  void (*set)(Settings&);
};

// A qualifier whose values are keywords, matched on their first four
// characters without regard to case (a shorter value matches none).
struct KeywordQualifier {
  std::vector<std::string> (*values)(const Settings&) = nullptr;
  std::span<const Keyword> keywords;
  // The fault for a value that matches no keyword (%s: the value, in lower
  // case when `lower`); nullptr: `unknown` keeps it for the action, which
  // says so when it comes to it.
  const char* fault = nullptr;
  bool lower = false;
  void (*unknown)(Settings&) = nullptr;
};

constexpr Keyword kIncludeKeywords[] = {
    {"path", [](Settings& s) { s.IncludePaths = 1; }},
    {"desc", [](Settings& s) { s.IncludeDescriptions = 1; }},
    {"addr", [](Settings& s) { s.IncludeAddresses = 1; }},
};
constexpr Keyword kMarkKeywords[] = {
    {"perf", [](Settings& s) { s.MarkPerfect = 1; }},
    {"incl", [](Settings& s) { s.MarkIncluded = 1; }},
};
constexpr Keyword kKeepKeywords[] = {
    {"firs", [](Settings& s) { s.KeepRules.push_back(KeepPolicy::kFirst); }},
    {"newe", [](Settings& s) { s.KeepRules.push_back(KeepPolicy::kNewest); }},
    {"olde", [](Settings& s) { s.KeepRules.push_back(KeepPolicy::kOldest); }},
    {"larg", [](Settings& s) { s.KeepRules.push_back(KeepPolicy::kLargest); }},
    {"smal", [](Settings& s) { s.KeepRules.push_back(KeepPolicy::kSmallest); }},
    {"sect", [](Settings& s) { s.KeepRules.push_back(KeepPolicy::kSection); }},
};
constexpr Keyword kFormatKeywords[] = {
    {"text", [](Settings& s) { s.Form = OutputFormat::kText; }},
    {"json", [](Settings& s) { s.Form = OutputFormat::kJson; }},
};
constexpr Keyword kReportKeywords[] = {
    {"dupa", [](Settings& s) { s.ReportTypes.push_back(ReportType::kDuplicateNames); }},
    {"dupc", [](Settings& s) { s.ReportTypes.push_back(ReportType::kDuplicateContents); }},
    {"unli", [](Settings& s) { s.ReportTypes.push_back(ReportType::kUnlistedFiles); }},
};

constexpr KeywordQualifier kInclude = {
    .values = [](const Settings& s) { return s.Includes.entries; },
    .keywords = kIncludeKeywords,
    .fault = "Unknown /Include keyword '%s'",
    .lower = true};
constexpr KeywordQualifier kMark = {.values = [](const Settings& s) { return s.Marks.entries; },
                                    .keywords = kMarkKeywords,
                                    .fault = "Unknown /Mark keyword '%s'"};
constexpr KeywordQualifier kKeep = {.values = [](const Settings& s) { return s.Keep.entries; },
                                    .keywords = kKeepKeywords,
                                    .fault = "Unknown /Keep keyword '%s'"};
constexpr KeywordQualifier kFormat = {
    .values = [](const Settings& s) { return std::vector<std::string>{s.Format}; },
    .keywords = kFormatKeywords,
    .fault = "Unknown /Format keyword '%s'"};
constexpr KeywordQualifier kReport = {
    .values = [](const Settings& s) { return s.Reports.entries; },
    .keywords = kReportKeywords,
    .unknown = [](Settings& s) { s.ReportTypes.push_back(ReportType::kUnknown); }};

// Every action refuses an /Include, /Mark, /Keep or /Format keyword it
// does not know, so that a slip of the pen is never taken without a word.
constexpr const KeywordQualifier* kCheckedKeywords[] = {&kInclude, &kMark, &kKeep, &kFormat};
constexpr const KeywordQualifier* kAnalyzeKeywords[] = {&kInclude, &kMark, &kKeep, &kFormat,
                                                        &kReport};

bool starts_with_word(const std::string& word, const char* expected) {
  return word.size() >= 4 && word.compare(0, 4, expected) == 0;
}

// What a run holds between start-up and its exit code.
struct Run {
  platform::Env& env;
  Settings settings;
  Configuration configuration;
  std::string start_directory;
  // Where the analyses write their reports; standard output unless /Output
  // names a file that could be created.
  std::FILE* report = stdout;
  // Standard output carries the action's data, so messages go to standard
  // error; progress lines are shown on a terminal only.
  bool messages_to_stderr = true;
  bool progress_lines = true;
};

LogOptions log_options(const Run& run) {
  LogOptions options;
  options.log_level = run.settings.LogLevel;
  options.quiet = run.settings.Quiet != 0;
  options.env = &run.env;
  options.messages_to_stderr = run.messages_to_stderr;
  options.progress_lines = run.progress_lines;
  return options;
}

// What a stage is given.
struct StageInput {
  const Settings& settings;
  const Configuration& configuration;
  Database& database;
  std::FILE* report;
  // The FILES.BBS lists the check before the open read (BUILD and UPDATE).
  SectionLists* lists;
};

// The common exit path: back to the start directory, the End log line, the
// log closed; returns `code`.
int exit_program(Run& run, int code) {
  if (!run.start_directory.empty()) (void)run.env.change_directory(run.start_directory);
  log_message(kLogOnly, kBeginEnd, "End");
  close_log();
  std::fflush(stdout);
  std::fflush(stderr);
  if (run.report != nullptr && run.report != stdout) {
    std::fclose(run.report);
    run.report = nullptr;
  }
  return code;
}

// A fault on the command line: the text, the pause (when someone at a
// terminal can answer it), the usage text, exit 1.
int command_line_fault(Run& run, const std::string& text) {
  std::FILE* out = message_stream();
  std::fprintf(out, "%s\n", text.c_str());
  if (run.env.is_terminal(platform::StandardStream::kInput) &&
      run.env.is_terminal(platform::StandardStream::kError)) {
    std::fprintf(out, "Press [enter] for more information.\n");
    std::fflush(out);
    run.env.read_one_character();
  }
  std::fprintf(out, "\n");
  print_usage(run.settings, out);
  return exit_program(run, 1);
}

// True when the report at `path` holds a line marked "-" or "+": the work
// of a review that writing the report anew would destroy.
bool report_holds_marks(platform::Env& env, const std::string& path) {
  std::unique_ptr<platform::File> report = env.open_file(path, platform::OpenMode::kRead);
  if (!report) return false;
  std::string line;
  bool at_line_start = true;
  std::string line_end;
  while (report->read_line(&line, kLinePiece, &line_end)) {
    if (at_line_start && !line.empty() && (line[0] == '-' || line[0] == '+')) return true;
    at_line_start = !line_end.empty();
  }
  return false;
}

// /Output: created for every action (an existing file is emptied); when it
// cannot be, the report goes to standard output.
void open_report_file(Run& run) {
  run.report = stdout;
  const std::string& output = run.settings.OutputFile;
  if (output.empty()) return;
  std::FILE* report = run.env.open_stream(output, "w");
  if (report == nullptr) {
    log_message(kToScreen, kError, "Could not create report file '%s' -- using stdout",
                platform::shown_path(run.env, output).c_str());
    return;
  }
  run.report = report;
}

// Sets what the keywords of the qualifiers select; false after the fault of
// a value that matches none.
bool parse_keywords(Settings& s, std::span<const KeywordQualifier* const> qualifiers) {
  for (const KeywordQualifier* qualifier : qualifiers) {
    for (const std::string& value : qualifier->values(s)) {
      std::string folded = to_lower(value);
      const Keyword* match = nullptr;
      for (const Keyword& keyword : qualifier->keywords) {
        if (starts_with_word(folded, keyword.word)) {
          match = &keyword;
          break;
        }
      }
      if (match != nullptr) {
        match->set(s);
      } else if (qualifier->fault == nullptr) {
        qualifier->unknown(s);
      } else {
        log_message(kToScreen, kError, qualifier->fault,
                    (qualifier->lower ? folded : value).c_str());
        return false;
      }
    }
  }
  return true;
}

bool analyze(const StageInput& in) {
  const Settings& s = in.settings;
  if (s.ReportTypes.empty()) return analyze_duplicate_names(s, in.database, in.report);
  for (size_t i = 0; i < s.ReportTypes.size(); ++i) {
    if (in.database.env().stop_signal() != 0) break;
    switch (s.ReportTypes[i]) {
      case ReportType::kDuplicateNames:
        analyze_duplicate_names(s, in.database, in.report);
        break;
      case ReportType::kDuplicateContents:
        analyze_duplicate_contents(s, in.database, in.report, in.configuration.ignored_members);
        break;
      case ReportType::kUnlistedFiles:
        analyze_unlisted_files(s, in.database, in.report);
        break;
      case ReportType::kUnknown:
        log_message(kToScreen, kError, "Unkown report type '%s'",
                    to_upper(s.Reports.entries[i]).c_str());
        break;
    }
  }
  return true;
}

// RESTORE puts the quarantined files and their lines back, then indexes
// them again as UPDATE does.
bool restore(const StageInput& in) {
  RestoreCounts counts;
  bool restored = restore_quarantine(in.settings, in.database, &counts);
  if (in.settings.DryRun != 0 || counts.lines_back == 0 || in.database.env().stop_signal() != 0) {
    return restored;
  }
  return update_database(in.settings, in.configuration, in.database) && restored;
}

// Where an action's data goes.
enum class Data {
  kNone,     // nowhere: standard output shows the messages
  kListing,  // standard output
  kReport,   // the report file: /Output, or standard output without it
};

// What an action reads that /Input names.
enum class Input {
  kNone,
  kReport,         // the marked report: /Input must name it
  kQuarantineLog,  // the quarantine log: /Input, or purged.log in the QuarantineDirectory
};

// One row of the dispatch table: everything the driver does differently for
// one action.
struct Action {
  const char* word = "";      // first four characters of the action word
  const char* name = "";      // the action's name in messages
  const char* object = "";    // first four characters of the second word
  int wrong_object_code = 1;  // exit code for a wrong second word
  int failure_code = 0;       // exit code when a step fails
  bool creates = false;       // whether the database files are created or emptied
  Data data = Data::kNone;
  Input input = Input::kNone;
  // Whether the report it writes must not replace one that holds marks.
  bool keeps_marked_reports = false;
  // The qualifiers whose keywords it takes.
  std::span<const KeywordQualifier* const> keywords = kCheckedKeywords;
  bool (*stage)(const StageInput&) = nullptr;  // nullptr: the action opens no database
  // Checked before the database is opened, so that a run that cannot do its
  // work leaves the files untouched; nullptr when there is nothing to check.
  // It hands the stage the FILES.BBS lists it read.
  bool (*preflight)(const Settings&, const Configuration&, const DatabaseDefinition&,
                    platform::Env&, SectionLists*) = nullptr;
  // The line that says where a stop signal left the action (%d: the signal).
  const char* stopped_text = "Interrupted by signal %d; stopped after the last whole record";
  // Whether the stage loads the Contents Database itself, as it goes.
  ContentsLoad contents = ContentsLoad::kAtOpen;
};

constexpr char kIndexingStopped[] =
    "Interrupted by signal %d; the database holds every archive added before it, and UPDATE "
    "adds the rest";

constexpr Action kActions[] = {
    {.word = "buil",
     .name = "Building",
     .object = "data",
     .failure_code = 2,
     .creates = true,
     .stage =
         [](const StageInput& in) {
           return build_database(in.settings, in.configuration, in.database, in.lists);
         },
     .preflight = check_indexing_preconditions,
     .stopped_text = kIndexingStopped},
    {.word = "upda",
     .name = "Updating",
     .object = "data",
     .failure_code = 3,
     .stage =
         [](const StageInput& in) {
           return update_database(in.settings, in.configuration, in.database, in.lists);
         },
     .preflight = check_indexing_preconditions,
     .stopped_text = kIndexingStopped,
     .contents = ContentsLoad::kChecked},
    {.word = "anal",
     .name = "Analyzing",
     .object = "data",
     .failure_code = 3,
     .data = Data::kReport,
     .keeps_marked_reports = true,
     .keywords = kAnalyzeKeywords,
     .stage = analyze,
     .stopped_text = "Interrupted by signal %d; the report ends after the last whole group"},
    {.word = "disp",
     .name = "Displaying",
     .object = "data",
     .failure_code = 4,
     .data = Data::kListing,
     .stage =
         [](const StageInput& in) { return display_database(in.settings, in.database, stdout); },
     .stopped_text = "Interrupted by signal %d; the listing ends after the last whole archive",
     .contents = ContentsLoad::kByStage},
    {.word = "rese",
     .name = "Resetting Dates",
     .object = "data",
     .failure_code = 4,
     .stage =
         [](const StageInput& in) {
           return reset_dates(in.settings, in.database, in.configuration.ignored_members);
         },
     .stopped_text = "Interrupted by signal %d; the archives not reached yet keep their dates"},
    {.word = "test", .name = "Testing", .object = "file"},
    {.word = "purg",
     .name = "Purging",
     .object = "data",
     .wrong_object_code = 5,
     .failure_code = 5,
     .input = Input::kReport,
     .stage =
         [](const StageInput& in) {
           return purge_database(in.settings, in.configuration, in.database);
         },
     .stopped_text = "Interrupted by signal %d; the marks starred in the report were carried "
                     "out, the others were not"},
    {.word = "rest",
     .name = "Restoring",
     .object = "data",
     .wrong_object_code = 5,
     .failure_code = 5,
     .input = Input::kQuarantineLog,
     .stage = restore,
     .stopped_text = "Interrupted by signal %d; the entries logged as restored were put back, "
                     "the others were not"},
};

// The row whose word the action word begins with, or nullptr.
const Action* find_action(const Settings& s) {
  std::string action = to_lower(s.ActionWord);
  for (const Action& row : kActions) {
    if (starts_with_word(action, row.word)) return &row;
  }
  return nullptr;
}

// The end of a run that a stop signal ended: its line, and 128 plus the
// signal's number.
int stopped_exit(Run& run, const Action& row) {
  int signal_number = run.env.stop_signal();
  std::fflush(stdout);
  log_message(kToScreen, kError, row.stopped_text, signal_number);
  return exit_program(run, 128 + signal_number);
}

// The command line into the run's settings; false after its fault.
bool parse_arguments(Run& run, int argc, char** argv, int* code) {
  Settings& s = run.settings;
  if (const char* config = run.env.get_environment("DUPSIFT_CONFIG")) {
    if (std::strlen(config) > kPathCapacity) {
      *code =
          command_line_fault(run, str_printf("Value of DUPSIFT_CONFIG is longer than %d characters",
                                             static_cast<int>(kPathCapacity)));
      return false;
    }
    s.ConfigFile = config;
  }
  std::string fault;
  std::string hint;
  if (!parse_command_line(qualifier_table(), argc, argv, &s, &fault, &hint)) {
    // The hint is the line after the fault's own.
    if (!hint.empty()) {
      if (!fault.empty() && fault.back() == '\n') fault.pop_back();
      fault += "\n" + hint + "\n";
    }
    *code = command_line_fault(run, fault);
    return false;
  }
  return true;
}

// The configuration, the log and the report file; false after a fault.
bool open_run(Run& run, const Action* row, int* code) {
  Settings& s = run.settings;
  if (!read_configuration(run.env, s.ConfigFile, &s, &run.configuration)) {
    std::fprintf(message_stream(), "\nInvalid configuration file '%s'.\n\n",
                 platform::shown_path(run.env, s.ConfigFile).c_str());
    return false;
  }
  configure_log(log_options(run));
  if (!open_log(run.env, s.Log != 0, s.LogFile)) return false;
  log_message(kLogOnly, kBeginEnd, "Begin, Version %s", kVersion);

  if (row != nullptr && row->keeps_marked_reports && !s.OutputFile.empty() &&
      report_holds_marks(run.env, s.OutputFile)) {
    log_message(kToScreen, kError,
                "Report '%s' holds marks; choose another /Output or remove the marks",
                platform::shown_path(run.env, s.OutputFile).c_str());
    *code = row->failure_code;
    return false;
  }
  open_report_file(run);
  return true;
}

// The checks that tie several settings together, and the keywords of the
// action's qualifiers parsed into the settings; false after a fault.
bool check_settings(Run& run, const Action* row) {
  Settings& s = run.settings;
  if (s.LogLevel < 1) s.LogLevel = 1;
  if (s.LogLevel > 4) s.LogLevel = 4;
  configure_log(log_options(run));

  if (s.WorkDirectory.empty()) {
    log_message(kToScreen, kError, "Must define WorkDirectory in '%s'",
                platform::shown_path(run.env, s.ConfigFile).c_str());
    return false;
  }
  if (!parse_keywords(s, row != nullptr ? row->keywords : kCheckedKeywords)) return false;
  // Marked lines are found again through their addresses.
  if (s.MarkPerfect != 0 || s.MarkIncluded != 0) s.IncludeAddresses = 1;
  if (s.Creation == 0 && s.LastWrite == 0) {
    log_message(kToScreen, kError, "Must specify at least /creation or /lastwrite");
    return false;
  }
  return true;
}

// The action words, and what the row needs before its work: the report it
// reads and the database definition. False after a fault, with its exit
// code in *code.
bool check_action(Run& run, const Action* row, const DatabaseDefinition** definition, int* code) {
  const Settings& s = run.settings;
  std::string action = to_lower(s.ActionWord);
  if (row == nullptr) {
    log_message(kToScreen, kError, "Invalid action command '%s'", action.c_str());
    return false;
  }
  std::string object = to_lower(s.ObjectWord);
  if (!starts_with_word(object, row->object)) {
    log_message(kToScreen, kError, "Invalid action command '%s %s'", action.c_str(),
                object.c_str());
    *code = row->wrong_object_code;
    return false;
  }
  if (row->stage == nullptr) return true;
  *code = row->failure_code;
  const bool input_named = !s.InputFile.empty() ||
                           (row->input == Input::kQuarantineLog && !s.QuarantineDirectory.empty());
  if (row->input != Input::kNone && !input_named) {
    log_message(kToScreen, kError, "Must specify /INPUT on command line");
    return false;
  }
  if (!find_database_definition(run.configuration, s.FileName, definition)) {
    log_message(kToScreen, kError, "Could not find Database Definition for '%s'",
                s.FileName.c_str());
    return false;
  }
  return true;
}

// Everything before an action's work. Its faults go to standard error
// whatever standard output carries. False after a fault, with the run's
// exit code in *code.
bool start_up(Run& run, int argc, char** argv, const Action** action,
              const DatabaseDefinition** definition, int* code) {
  *code = 1;
  if (!parse_arguments(run, argc, argv, code)) return false;
  configure_log(log_options(run));
  // The row is found now and its faults said in their turn, after the log
  // is open.
  const Action* row = find_action(run.settings);
  if (!open_run(run, row, code) || !check_settings(run, row) ||
      !check_action(run, row, definition, code)) {
    return false;
  }
  *action = row;
  return true;
}

// The action's work: its preflight (whose faults are start-up faults: the
// action has not started), the banner (unless a start-up message showed
// it) on the stream its messages use, then the row's steps.
int run_action(Run& run, const Action& row, const DatabaseDefinition* definition) {
  const Settings& s = run.settings;
  SectionLists lists;
  if (row.stage != nullptr && row.preflight != nullptr &&
      !row.preflight(s, run.configuration, *definition, run.env, &lists)) {
    return exit_program(run, row.failure_code);
  }
  // Standard output that carries the action's data holds that alone.
  run.messages_to_stderr =
      row.data == Data::kListing || (row.data == Data::kReport && run.report == stdout);
  configure_log(log_options(run));
  (void)message_stream();  // the banner, if still held
  if (s.Debug != 0) show_configuration(run.configuration);

  if (row.stage == nullptr) return exit_program(run, 0);
  const int code = row.failure_code;
  if (run.env.stop_signal() != 0) return stopped_exit(run, row);
  Database database(run.env);
  if (!database.open(*definition, row.creates, row.name, row.contents)) {
    return exit_program(run, code);
  }
  bool done = row.stage(StageInput{s, run.configuration, database, run.report, &lists});
  // A stage that a stop signal ended has stopped at a whole record; what it
  // wrote is closed like any other run's.
  bool closed = database.close();
  if (run.env.stop_signal() != 0) return stopped_exit(run, row);
  if (!closed || !done) return exit_program(run, code);
  return exit_program(run, 0);
}

}  // namespace

std::span<const CLICMD> qualifier_table() { return kQualifiers; }

std::string banner_text() {
  return str_printf(
      "\nDupsift - Duplicate archive finder for BBS file collections, Version %s\n"
      "Written by the Dupsift developers; free to use and share.\n\n",
      kVersion);
}

void print_banner(std::FILE* stream) { std::fputs(banner_text().c_str(), stream); }

namespace {

// The /Keep rules as the command line gives them: one word, or a list.
std::string keep_rules_text(const QualifierList& rules) {
  if (rules.count() == 1) return rules.entries[0];
  std::string text = "(";
  for (const std::string& rule : rules.entries) {
    if (text.size() > 1) text += ", ";
    text += rule;
  }
  return text + ")";
}

}  // namespace

void print_usage(const Settings& s, std::FILE* stream) {
  std::fprintf(stream, "Dupsift [action] [qualifiers...]\n\n");
  std::fprintf(stream, "Common qualifiers to all [action] commands:\n\n");
  std::fprintf(stream, "                                               Defaults\n\n");
  std::fprintf(stream, "    /Config = <path+file name>                 : %s\n",
               s.ConfigFile.c_str());
  std::fprintf(stream, "    /[no]Log                                   : %sLog\n",
               s.Log ? "" : "No");
  std::fprintf(stream, "    /LogFile = <path+file name>                : None\n");
  std::fprintf(stream, "    /LogLevel = <1..4>                         : %d\n", s.LogLevel);
  std::fprintf(stream, "    /[no]Quiet                                 : %sQuiet\n",
               s.Quiet ? "" : "No");
  std::fprintf(stream, "\nSpecific [action] commands and qualifiers:\n");
  std::fprintf(stream, "\nDupsift BUILD DATABASE <database name>\n");
  std::fprintf(stream, "\nDupsift UPDATE DATABASE <database name>\n");
  std::fprintf(stream, "\nDupsift ANALYZE DATABASE <database name>\n");
  std::fprintf(stream, "    /Basenum=<number>                          : %d\n", s.Basenum);
  std::fprintf(stream, "    /Output=<filename>                         : STDOUT\n");
  std::fprintf(stream, "    /Report=(DUPARCHIVENAMES, DUPCONTENTS)     : DUPARCHIVENAMES\n");
  std::fprintf(stream, "    /Percent=<percent threshold>               : %.0lf%%\n", s.Percent);
  std::fprintf(stream, "    /[no]DateMatch                             : %sDateMatch\n",
               s.DateMatch != 0 ? "" : "No");
  std::fprintf(stream, "    /[no]SizeMatch                             : %sSizeMatch\n",
               s.SizeMatch != 0 ? "" : "No");
  std::fprintf(stream, "    /[no]CrcMatch                              : %sCrcMatch\n",
               s.CrcMatch != 0 ? "" : "No");
  std::fprintf(stream, "    /Include=(paths, descriptions, addresses)  : No Includes\n");
  std::fprintf(stream, "    /Mark=(PERFECT, INCLUDED)                  : No Marks\n");
  std::fprintf(stream, "    /Keep=(<rule>, ...)                        : %s\n",
               keep_rules_text(s.Keep).c_str());
  std::fprintf(stream, "      rules: FIRST, NEWEST, OLDEST, LARGEST, SMALLEST, SECTION\n");
  std::fprintf(stream, "    /Format=<TEXT|JSON>                        : %s\n", s.Format.c_str());
  std::fprintf(stream, "\nDupsift PURGE DATABASE <database name>\n");
  std::fprintf(stream, "    /Input=<report filename>                   : None\n");
  std::fprintf(stream, "    /[no]DryRun                                : %sDryRun\n",
               s.DryRun != 0 ? "" : "No");
  std::fprintf(stream, "\nDupsift RESTORE DATABASE <database name>\n");
  std::fprintf(stream, "    /Input=<quarantine log>                    : QuarantineDirectory\n");
  std::fprintf(stream, "    /[no]DryRun                                : %sDryRun\n",
               s.DryRun != 0 ? "" : "No");
  std::fprintf(stream, "\nDupsift RESETDATES DATABASE <database name>\n");
  std::fprintf(stream, "    /Creation                                  : %sCreation\n",
               s.Creation ? "" : "No");
  std::fprintf(stream, "    /LastWrite                                 : %sLastWrite\n",
               s.LastWrite ? "" : "No");
  std::fprintf(stream, "\nDupsift DISPLAY DATABASE <database name>\n");
  std::fprintf(stream, "    /Include=(paths)                           : No Includes\n");
  std::fprintf(stream, "    /Format=<TEXT|JSON>                        : %s\n", s.Format.c_str());
  std::fprintf(stream, "\nDupsift TEST FILE <filename>\n");
  std::fprintf(stream,
               "    /Database=<database name>                  : (first defined database)\n");
  std::fprintf(stream, "\n");
}

namespace {

enum class Request { kRun, kHelp, kVersion };

bool is_request(std::string_view word, Request* request) {
  if (word == "--help" || word == "-h" || word == "-?") {
    *request = Request::kHelp;
    return true;
  }
  if (word == "--version") {
    *request = Request::kVersion;
    return true;
  }
  return false;
}

// --help, -h and -? ask for the usage, --version for the version, wherever
// they stand on the command line (also as words of a command given as one
// argument); the first of them counts.
Request information_request(int argc, char** argv) {
  Request request = Request::kRun;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    std::string_view argument = argv[i];
    if (is_request(argument, &request)) return request;
    if (argc != 2) continue;
    for (size_t at = argument.find_first_not_of(" \t"); at != std::string_view::npos;
         at = argument.find_first_not_of(" \t", at)) {
      size_t end = std::min(argument.find_first_of(" \t", at), argument.size());
      if (is_request(argument.substr(at, end - at), &request)) return request;
      at = end;
    }
  }
  return Request::kRun;
}

// The answer to --help or --version; neither waits.
int show_information(platform::Env& env, Request request) {
  if (request == Request::kVersion) {
    std::printf("dupsift %s\n", kVersion);
  } else {
    Settings defaults;
    const char* config = env.get_environment("DUPSIFT_CONFIG");
    if (config != nullptr && std::strlen(config) <= kPathCapacity) defaults.ConfigFile = config;
    print_banner(stdout);
    print_usage(defaults, stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int run_program(platform::Env& env, int argc, char** argv) {
  if (Request request = information_request(argc, argv); request != Request::kRun) {
    return show_information(env, request);
  }
  Run run{env, Settings{}, Configuration{}, std::string(), stdout};
  // SIGINT, SIGTERM and SIGHUP end the action at a whole record (see
  // stopped_exit) instead of wherever they come.
  env.install_stop_signals();
  run.progress_lines = env.is_terminal(platform::StandardStream::kOutput);
  // Until the work starts every message is a fault that ends the run: it
  // goes to standard error, after the banner, and standard output stays
  // empty. The clock of the log lines is the environment's.
  run.messages_to_stderr = true;
  configure_log(log_options(run));
  hold_for_message_stream(banner_text());

  run.start_directory = env.current_directory();
  if (run.start_directory.empty()) {
    std::fprintf(message_stream(), "Could not determine current working directory.\n\n");
    std::fflush(message_stream());
    return 1;
  }

  const Action* row = nullptr;
  const DatabaseDefinition* definition = nullptr;
  int code = 1;
  if (!start_up(run, argc, argv, &row, &definition, &code)) return exit_program(run, code);
  return run_action(run, *row, definition);
}

}  // namespace dupsift
