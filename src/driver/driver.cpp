#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/duplicate_contents.h"
#include "analysis/duplicate_names.h"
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
#include "util/text.h"

namespace dupsift {
namespace {

CLICMD text_entry(const char* name, QualifierKind kind, std::string* text, size_t capacity) {
  CLICMD entry;
  entry.name = name;
  entry.kind = kind;
  entry.type = kText;
  entry.text = text;
  entry.capacity = capacity;
  return entry;
}

CLICMD integer_entry(const char* name, QualifierType type, int* value) {
  CLICMD entry;
  entry.name = name;
  entry.kind = kQualifierEntry;
  entry.type = type;
  entry.integer = value;
  return entry;
}

// An integer qualifier that takes a number from `minimum` to `maximum`, or
// no value at all (which stores 1).
CLICMD ranged_entry(const char* name, int* value, int minimum, int maximum) {
  CLICMD entry = integer_entry(name, kInteger, value);
  entry.ranged = true;
  entry.minimum = minimum;
  entry.maximum = maximum;
  return entry;
}

CLICMD list_entry(const char* name, QualifierList* list) {
  CLICMD entry;
  entry.name = name;
  entry.kind = kQualifierEntry;
  entry.type = kList;
  entry.list = list;
  return entry;
}

}  // namespace

std::vector<CLICMD> qualifier_table(Settings& s) {
  std::vector<CLICMD> table;
  table.push_back(text_entry("action", kPositional, &s.ActionWord, kWordCapacity));
  table.push_back(text_entry("action", kPositional, &s.ObjectWord, kWordCapacity));
  table.push_back(text_entry("filename", kPositional, &s.FileName, kFileNameCapacity));
  table.push_back(text_entry("config", kQualifierEntry, &s.ConfigFile, kPathCapacity));
  table.push_back(ranged_entry("debug", &s.Debug, 0, 9));
  table.push_back(integer_entry("log", kFlag, &s.Log));
  table.push_back(ranged_entry("loglevel", &s.LogLevel, 1, 4));
  table.push_back(text_entry("logfile", kQualifierEntry, &s.LogFile, kPathCapacity));
  table.push_back(integer_entry("quiet", kFlag, &s.Quiet));
  table.push_back(ranged_entry("basenum", &s.Basenum, 1, 12));
  table.push_back(text_entry("output", kQualifierEntry, &s.OutputFile, kPathCapacity));
  table.push_back(list_entry("report", &s.Reports));
  CLICMD percent;
  percent.name = "percent";
  percent.kind = kQualifierEntry;
  percent.type = kDouble;
  percent.real = &s.Percent;
  percent.ranged = true;
  percent.minimum = 0;
  percent.maximum = 100;
  table.push_back(percent);
  table.push_back(ranged_entry("datematch", &s.DateMatch, 0, 1));
  table.push_back(ranged_entry("sizematch", &s.SizeMatch, 0, 1));
  table.push_back(list_entry("include", &s.Includes));
  table.push_back(integer_entry("creation", kFlag, &s.Creation));
  table.push_back(integer_entry("lastwrite", kFlag, &s.LastWrite));
  table.push_back(text_entry("input", kQualifierEntry, &s.InputFile, kPathCapacity));
  table.push_back(list_entry("mark", &s.Marks));
  table.push_back(text_entry("keep", kQualifierEntry, &s.Keep, kWordCapacity));
  table.push_back(integer_entry("dryrun", kFlag, &s.DryRun));
  table.push_back(CLICMD{});  // end of table
  return table;
}

namespace {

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
  bool messages_to_stderr = false;
  bool progress_lines = true;
};

LogOptions log_options(const Run& run, bool quiet) {
  LogOptions options;
  options.log_level = run.settings.LogLevel;
  options.quiet = quiet;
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
      run.env.is_terminal(platform::StandardStream::kOutput)) {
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

void open_report_file(Run& run) {
  run.report = stdout;
  const std::string& output = run.settings.OutputFile;
  if (output.empty()) return;
  std::FILE* report = run.env.open_stream(output, "w");
  if (report == nullptr) {
    // From here on standard output carries the report (after the banner,
    // which went there before the file could be tried).
    if (starts_with_word(to_lower(run.settings.ActionWord), "anal")) {
      run.messages_to_stderr = true;
      configure_log(log_options(run, run.settings.Quiet != 0));
    }
    log_message(kToScreen, kError, "Could not create report file '%s' -- using stdout",
                platform::shown_path(run.env, output).c_str());
    return;
  }
  run.report = report;
}

bool analyze(const StageInput& in) {
  // A copy: the report words are folded to upper case as they are read.
  std::vector<std::string> reports = in.settings.Reports.entries;
  if (reports.empty()) return analyze_duplicate_names(in.settings, in.database, in.report);
  for (std::string& entry : reports) {
    if (in.database.env().stop_signal() != 0) break;
    entry = to_upper(entry);
    if (starts_with_word(entry, "DUPA")) {
      analyze_duplicate_names(in.settings, in.database, in.report);
    } else if (starts_with_word(entry, "DUPC")) {
      analyze_duplicate_contents(in.settings, in.database, in.report,
                                 in.configuration.ignored_members);
    } else {
      log_message(kToScreen, kError, "Unkown report type '%s'", entry.c_str());
    }
  }
  return true;
}

// One row of the dispatch table.
struct Action {
  const char* word;                  // first four characters of the action word
  const char* name;                  // the action's name in messages
  const char* object;                // first four characters of the second word
  int wrong_object_code;             // exit code for a wrong second word
  int failure_code;                  // exit code when a step fails
  bool creates;                      // whether the database files are created or emptied
  bool (*stage)(const StageInput&);  // nullptr: the action opens no database
  // Checked before the database is opened, so that a run that cannot do its
  // work leaves the files untouched; nullptr when there is nothing to check.
  bool (*preflight)(const Settings&, const Configuration&, const DatabaseDefinition&,
                    platform::Env&) = nullptr;
  // The line that says where a stop signal left the action (%d: the signal).
  const char* stopped_text = "Interrupted by signal %d; stopped after the last whole record";
  // Whether the stage loads the Contents Database itself, as it goes.
  ContentsLoad contents = ContentsLoad::kAtOpen;
};

constexpr char kIndexingStopped[] =
    "Interrupted by signal %d; the database holds every archive added before it, and UPDATE "
    "adds the rest";

constexpr Action kActions[] = {
    {"buil", "Building", "data", 1, 2, true,
     [](const StageInput& in) {
       return build_database(in.settings, in.configuration, in.database);
     },
     check_indexing_preconditions, kIndexingStopped},
    {"upda", "Updating", "data", 1, 3, false,
     [](const StageInput& in) {
       return update_database(in.settings, in.configuration, in.database);
     },
     check_indexing_preconditions, kIndexingStopped},
    {"anal", "Analyzing", "data", 1, 3, false, analyze, nullptr,
     "Interrupted by signal %d; the report ends after the last whole group"},
    {"disp", "Displaying", "data", 1, 4, false,
     [](const StageInput& in) { return display_database(in.database, stdout); }, nullptr,
     "Interrupted by signal %d; the listing ends after the last whole archive",
     ContentsLoad::kByStage},
    {"rese", "Resetting Dates", "data", 1, 4, false,
     [](const StageInput& in) {
       return reset_dates(in.settings, in.database, in.configuration.ignored_members);
     },
     nullptr, "Interrupted by signal %d; the archives not reached yet keep their dates"},
    {"test", "Testing", "file", 1, 0, false, nullptr},
    {"purg", "Purging", "data", 5, 5, false,
     [](const StageInput& in) {
       return purge_database(in.settings, in.configuration, in.database);
     },
     nullptr,
     "Interrupted by signal %d; the marks starred in the report were carried out, the others "
     "were not"},
};

// The end of a run that a stop signal ended: its line, and 128 plus the
// signal's number.
int stopped_exit(Run& run, const Action& row) {
  int signal_number = run.env.stop_signal();
  std::fflush(stdout);
  log_message(kToScreen, kError, row.stopped_text, signal_number);
  return exit_program(run, 128 + signal_number);
}

int dispatch(Run& run) {
  const Settings& s = run.settings;
  std::string action = to_lower(s.ActionWord);
  std::string object = to_lower(s.ObjectWord);
  const Action* row = nullptr;
  for (const Action& candidate : kActions) {
    if (starts_with_word(action, candidate.word)) {
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) {
    log_message(kToScreen, kError, "Invalid action command '%s'", action.c_str());
    return exit_program(run, 1);
  }
  if (!starts_with_word(object, row->object)) {
    log_message(kToScreen, kError, "Invalid action command '%s %s'", action.c_str(),
                object.c_str());
    return exit_program(run, row->wrong_object_code);
  }

  if (row->stage == nullptr) return exit_program(run, 0);
  const int code = row->failure_code;
  if (std::strcmp(row->word, "purg") == 0 && s.InputFile.empty()) {
    log_message(kToScreen, kError, "Must specify /INPUT on command line");
    return exit_program(run, code);
  }
  const DatabaseDefinition* definition = nullptr;
  if (!find_database_definition(run.configuration, s.FileName, &definition)) {
    log_message(kToScreen, kError, "Could not find Database Definition for '%s'",
                s.FileName.c_str());
    return exit_program(run, code);
  }
  if (row->preflight != nullptr && !row->preflight(s, run.configuration, *definition, run.env)) {
    return exit_program(run, code);
  }
  if (run.env.stop_signal() != 0) return stopped_exit(run, *row);
  Database database(run.env);
  if (!database.open(*definition, row->creates, row->name, row->contents)) {
    return exit_program(run, code);
  }
  bool done = row->stage(StageInput{s, run.configuration, database, run.report});
  // A stage that a stop signal ended has stopped at a whole record; what it
  // wrote is closed like any other run's.
  bool closed = database.close();
  if (run.env.stop_signal() != 0) return stopped_exit(run, *row);
  if (!closed || !done) return exit_program(run, code);
  return exit_program(run, 0);
}

}  // namespace

void print_banner(std::FILE* stream) {
  std::fprintf(stream,
               "\nDupsift - Duplicate archive finder for BBS file collections, Version %s\n",
               kVersion);
  std::fprintf(stream, "Written by the Dupsift developers; free to use and share.\n\n");
}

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
  std::fprintf(stream, "    /Include=(paths, descriptions, addresses)  : No Includes\n");
  std::fprintf(stream, "    /Mark=(PERFECT, INCLUDED)                  : No Marks\n");
  std::fprintf(stream, "    /Keep=<FIRST|NEWEST|OLDEST|LARGEST>        : %s\n", s.Keep.c_str());
  std::fprintf(stream, "\nDupsift PURGE DATABASE <database name>\n");
  std::fprintf(stream, "    /Input=<report filename>                   : None\n");
  std::fprintf(stream, "    /[no]DryRun                                : %sDryRun\n",
               s.DryRun != 0 ? "" : "No");
  std::fprintf(stream, "\nDupsift RESETDATES DATABASE <database name>\n");
  std::fprintf(stream, "    /Creation                                  : %sCreation\n",
               s.Creation ? "" : "No");
  std::fprintf(stream, "    /LastWrite                                 : %sLastWrite\n",
               s.LastWrite ? "" : "No");
  std::fprintf(stream, "\nDupsift DISPLAY DATABASE <database name>\n");
  std::fprintf(stream, "\nDupsift TEST FILE <filename>\n");
  std::fprintf(stream,
               "    /Database=<database name>                  : (first defined database)\n");
  std::fprintf(stream, "\n");
}

namespace {

enum class Request { kRun, kHelp, kVersion };

// --help, -h and -? ask for the usage, --version for the version, wherever
// they stand on the command line; the first of them counts.
Request information_request(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h" || argument == "-?") return Request::kHelp;
    if (argument == "--version") return Request::kVersion;
  }
  return Request::kRun;
}

// Whether the command line names an action whose data goes to standard
// output: an analysis without /Output, or DISPLAY. Parsed into settings of
// its own before anything is printed, so that the banner already goes to
// the stream the messages use.
bool data_on_standard_output(int argc, char** argv) {
  Settings scratch;
  std::vector<CLICMD> table = qualifier_table(scratch);
  std::string fault;
  if (!parse_command_line(table, argc, argv, &fault)) return false;
  if (!starts_with_word(to_lower(scratch.ObjectWord), "data")) return false;
  std::string action = to_lower(scratch.ActionWord);
  if (starts_with_word(action, "disp")) return true;
  return starts_with_word(action, "anal") && scratch.OutputFile.empty();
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
  Settings& s = run.settings;
  // SIGINT, SIGTERM and SIGHUP end the action at a whole record (see
  // stopped_exit) instead of wherever they come.
  env.install_stop_signals();
  run.messages_to_stderr = data_on_standard_output(argc, argv);
  run.progress_lines = env.is_terminal(platform::StandardStream::kOutput);
  // Messages before the configuration is read go to the screen, and the
  // clock of the log lines is the environment's.
  configure_log(log_options(run, false));
  print_banner(message_stream());

  run.start_directory = env.current_directory();
  if (run.start_directory.empty()) {
    std::fprintf(message_stream(), "Could not determine current working directory.\n\n");
    std::fflush(message_stream());
    return 1;
  }

  if (const char* config = env.get_environment("DUPSIFT_CONFIG")) {
    if (std::strlen(config) > kPathCapacity) {
      return command_line_fault(run,
                                str_printf("Value of DUPSIFT_CONFIG is longer than %d characters",
                                           static_cast<int>(kPathCapacity)));
    }
    s.ConfigFile = config;
  }

  std::vector<CLICMD> table = qualifier_table(s);
  std::string fault;
  std::string hint;
  if (!parse_command_line(table, argc, argv, &fault, &hint)) {
    // The hint is the line after the fault's own.
    if (!hint.empty()) {
      if (!fault.empty() && fault.back() == '\n') fault.pop_back();
      fault += "\n" + hint + "\n";
    }
    return command_line_fault(run, fault);
  }
  configure_log(log_options(run, s.Quiet != 0));

  if (!read_configuration(env, s.ConfigFile, &s, &run.configuration)) {
    std::fprintf(message_stream(), "\nInvalid configuration file '%s'.\n\n",
                 platform::shown_path(env, s.ConfigFile).c_str());
    return exit_program(run, 1);
  }
  configure_log(log_options(run, s.Quiet != 0));
  if (!open_log(env, s.Log != 0, s.LogFile)) return exit_program(run, 1);
  log_message(kLogOnly, kBeginEnd, "Begin, Version %s", kVersion);

  if (starts_with_word(to_lower(s.ActionWord), "anal") && !s.OutputFile.empty() &&
      report_holds_marks(env, s.OutputFile)) {
    log_message(kToScreen, kError,
                "Report '%s' holds marks; choose another /Output or remove the marks",
                platform::shown_path(env, s.OutputFile).c_str());
    return exit_program(run, 3);
  }
  open_report_file(run);

  if (s.LogLevel < 1) s.LogLevel = 1;
  if (s.LogLevel > 4) s.LogLevel = 4;
  configure_log(log_options(run, s.Quiet != 0));

  if (s.WorkDirectory.empty()) {
    log_message(kToScreen, kError, "Must define WorkDirectory in the configuration file.");
    return exit_program(run, 1);
  }

  for (const std::string& include : s.Includes.entries) {
    std::string keyword = to_lower(include);
    if (starts_with_word(keyword, "path")) {
      s.IncludePaths = 1;
    } else if (starts_with_word(keyword, "desc")) {
      s.IncludeDescriptions = 1;
    } else if (starts_with_word(keyword, "addr")) {
      s.IncludeAddresses = 1;
    } else {
      log_message(kToScreen, kError, "Unknown /Include keyword '%s'", keyword.c_str());
      return exit_program(run, 1);
    }
  }

  for (const std::string& mark : s.Marks.entries) {
    std::string keyword = to_upper(mark);
    if (!starts_with_word(keyword, "PERF") && !starts_with_word(keyword, "INCL")) {
      log_message(kToScreen, kError, "Unknown /Mark keyword '%s'", mark.c_str());
      return exit_program(run, 1);
    }
  }
  // Marked lines are found again through their addresses.
  if (!s.Marks.entries.empty()) s.IncludeAddresses = 1;
  {
    std::string keep = to_upper(s.Keep);
    if (!starts_with_word(keep, "FIRS") && !starts_with_word(keep, "NEWE") &&
        !starts_with_word(keep, "OLDE") && !starts_with_word(keep, "LARG")) {
      log_message(kToScreen, kError, "Unknown /Keep keyword '%s'", s.Keep.c_str());
      return exit_program(run, 1);
    }
  }

  if (s.Creation == 0 && s.LastWrite == 0) {
    log_message(kToScreen, kError, "Must specify at least /creation or /lastwrite");
    return exit_program(run, 1);
  }

  return dispatch(run);
}

}  // namespace dupsift
