#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/display.h"
#include "analysis/duplicate_contents.h"
#include "analysis/duplicate_names.h"
#include "build/build.h"
#include "build/update.h"
#include "config/configuration.h"
#include "dates/date_reset.h"
#include "db/database.h"
#include "driver/qualifier_parser.h"
#include "driver/settings.h"
#include "driver/text.h"
#include "listing/archiver.h"
#include "log/log.h"
#include "platform/platform.h"
#include "purge/purge_report.h"

namespace dupsift {
namespace {

CLICMD text_entry(const char* name, int kind, std::string* text, size_t capacity) {
  CLICMD entry;
  entry.name = name;
  entry.kind = kind;
  entry.type = 5;
  entry.text = text;
  entry.capacity = capacity;
  return entry;
}

CLICMD integer_entry(const char* name, int type, int* value) {
  CLICMD entry;
  entry.name = name;
  entry.kind = 2;
  entry.type = type;
  entry.integer = value;
  return entry;
}

CLICMD list_entry(const char* name, QualifierList* list) {
  CLICMD entry;
  entry.name = name;
  entry.kind = 2;
  entry.type = 7;
  entry.list = list;
  return entry;
}

}  // namespace

std::vector<CLICMD> qualifier_table(Settings& s) {
  std::vector<CLICMD> table;
  table.push_back(text_entry("action", 1, &s.ActionWord, kWordCapacity));
  table.push_back(text_entry("action", 1, &s.ObjectWord, kWordCapacity));
  table.push_back(text_entry("filename", 1, &s.FileName, kFileNameCapacity));
  table.push_back(text_entry("config", 2, &s.ConfigFile, kPathCapacity));
  table.push_back(integer_entry("debug", 1, &s.Debug));
  table.push_back(integer_entry("log", 6, &s.Log));
  table.push_back(integer_entry("loglevel", 1, &s.LogLevel));
  table.push_back(text_entry("logfile", 2, &s.LogFile, kPathCapacity));
  table.push_back(integer_entry("quiet", 6, &s.Quiet));
  table.push_back(integer_entry("basenum", 1, &s.Basenum));
  table.push_back(text_entry("output", 2, &s.OutputFile, kPathCapacity));
  table.push_back(list_entry("report", &s.Reports));
  CLICMD percent;
  percent.name = "percent";
  percent.kind = 2;
  percent.type = 2;
  percent.real = &s.Percent;
  table.push_back(percent);
  table.push_back(integer_entry("datematch", 1, &s.DateMatch));
  table.push_back(integer_entry("sizematch", 1, &s.SizeMatch));
  table.push_back(list_entry("include", &s.Includes));
  table.push_back(integer_entry("creation", 6, &s.Creation));
  table.push_back(integer_entry("lastwrite", 6, &s.LastWrite));
  table.push_back(text_entry("input", 2, &s.InputFile, kPathCapacity));
  table.push_back(CLICMD{});  // end of table
  return table;
}

namespace {

// A fault on the command line: the text, the pause, the usage text, exit 1.
[[noreturn]] void command_line_fault(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::printf("Press [enter] for more information.\n");
  std::fflush(stdout);
  platform::read_one_character();
  std::printf("\n");
  print_usage();
  exit_program(1);
}

bool starts_with_word(const std::string& word, const char* expected) {
  return word.size() >= 4 && word.compare(0, 4, expected) == 0;
}

void open_report_file(Settings& s) {
  s.ReportFile = stdout;
  if (s.OutputFile.empty()) return;
  std::FILE* report = platform::open_stream(s.OutputFile, "w");
  if (report == nullptr) {
    log_message(1, 1, "Could not create report file '%s' -- using stdout", s.OutputFile.c_str());
    return;
  }
  s.ReportFile = report;
}

void run_analyses(Settings& s) {
  if (s.Reports.entries.empty()) {
    analyze_duplicate_names();
    return;
  }
  for (std::string& entry : s.Reports.entries) {
    entry = to_upper(entry);
    if (starts_with_word(entry, "DUPA")) {
      analyze_duplicate_names();
    } else if (starts_with_word(entry, "DUPC")) {
      analyze_duplicate_contents();
    } else {
      log_message(1, 1, "Unkown report type '%s'", entry.c_str());
    }
  }
}

// One row of the dispatch table.
struct Action {
  const char* word;       // first four characters of the action word
  const char* name;       // ActionName
  const char* object;     // first four characters of the second word
  int wrong_object_code;  // exit code for a wrong second word
  int failure_code;       // exit code when a step fails
};

constexpr Action kActions[] = {
    {"buil", "Building", "data", 1, 2},        {"upda", "Updating", "data", 1, 3},
    {"anal", "Analyzing", "data", 1, 3},       {"disp", "Displaying", "data", 1, 4},
    {"rese", "Resetting Dates", "data", 1, 4}, {"test", "Testing", "file", 1, 0},
    {"purg", "Purging", "data", 5, 5},
};

[[noreturn]] void dispatch(Settings& s) {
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
    log_message(1, 1, "Invalid action command '%s'", action.c_str());
    exit_program(1);
  }
  s.ActionName = row->name;
  if (!starts_with_word(object, row->object)) {
    log_message(1, 1, "Invalid action command '%s %s'", action.c_str(), object.c_str());
    exit_program(row->wrong_object_code);
  }

  const std::string word = row->word;
  const int code = row->failure_code;
  if (word == "test") exit_program(0);
  if (word == "purg" && s.InputFile.empty()) {
    log_message(1, 1, "Must specify /INPUT on command line");
    exit_program(5);
  }
  // Without a work file every archive would fail to list, and a build
  // would end with an emptied database and no error.
  if (!open_database(s.FileName, word == "buil")) exit_program(code);
  bool done = true;
  if (word == "buil") {
    done = build_database();
  } else if (word == "upda") {
    done = update_database();
  } else if (word == "anal") {
    run_analyses(s);
  } else if (word == "disp") {
    done = display_database();
  } else if (word == "rese") {
    done = reset_dates();
  } else if (word == "purg") {
    done = purge_database(s.InputFile);
  }
  if (!done || !close_database()) exit_program(code);
  exit_program(0);
}

}  // namespace

void print_banner(std::FILE* stream) {
  std::fprintf(stream,
               "\nDupsift - Duplicate archive finder for BBS file collections, Version %s\n",
               kVersion);
  std::fprintf(stream, "Written by the Dupsift developers; free to use and share.\n\n");
}

void print_usage() {
  const Settings& s = settings();
  std::printf("Dupsift [action] [qualifiers...]\n\n");
  std::printf("Common qualifiers to all [action] commands:\n\n");
  std::printf("                                               Defaults\n\n");
  std::printf("    /Config = <path+file name>                 : %s\n", s.ConfigFile.c_str());
  std::printf("    /[no]Log                                   : %sLog\n", s.Log ? "" : "No");
  std::printf("    /LogFile = <path+file name>                : None\n");
  std::printf("    /LogLevel = <1..4>                         : %d\n", s.LogLevel);
  std::printf("    /[no]Quiet                                 : %sQuiet\n", s.Quiet ? "" : "No");
  std::printf("\nSpecific [action] commands and qualifiers:\n");
  std::printf("\nDupsift BUILD DATABASE <database name>\n");
  std::printf("\nDupsift UPDATE DATABASE <database name>\n");
  std::printf("\nDupsift ANALYZE DATABASE <database name>\n");
  std::printf("    /Basenum=<number>                          : %d\n", s.Basenum);
  std::printf("    /Output=<filename>                         : STDOUT\n");
  std::printf("    /Report=(DUPARCHIVENAMES, DUPCONTENTS)     : DUPARCHIVENAMES\n");
  std::printf("    /Percent=<percent threshold>               : %.0lf%%\n", s.Percent);
  std::printf("    /[no]DateMatch                             : %sDateMatch\n",
              s.DateMatch != 0 ? "" : "No");
  std::printf("    /[no]SizeMatch                             : %sSizeMatch\n",
              s.SizeMatch != 0 ? "" : "No");
  std::printf("    /Include=(paths, descriptions, addresses)  : No Includes\n");
  std::printf("\nDupsift PURGE DATABASE <database name>\n");
  std::printf("    /Input=<report filename>                   : None\n");
  std::printf("\nDupsift RESETDATES DATABASE <database name>\n");
  std::printf("    /Creation                                  : %sCreation\n",
              s.Creation ? "" : "No");
  std::printf("    /LastWrite                                 : %sLastWrite\n",
              s.LastWrite ? "" : "No");
  std::printf("\nDupsift DISPLAY DATABASE <database name>\n");
  std::printf("\nDupsift TEST FILE <filename>\n");
  std::printf("    /Database=<database name>                  : (first defined database)\n");
  std::printf("\n");
}

void exit_program(int code) {
  const Settings& s = settings();
  if (!s.StartDirectory.empty()) (void)platform::change_directory(s.StartDirectory);
  log_message(0, 0, "End");
  close_log();
  std::fflush(stdout);
  if (s.ReportFile != nullptr && s.ReportFile != stdout) std::fflush(s.ReportFile);
  std::exit(code);
}

int run_program(int argc, char** argv) {
  Settings& s = settings();
  platform::ignore_file_size_limit_signal();
  print_banner(stdout);

  s.StartDirectory = platform::current_directory();
  if (s.StartDirectory.empty()) {
    std::printf("Could not determine current working directory.\n\n");
    std::fflush(stdout);
    std::exit(1);
  }

  if (const char* config = platform::get_environment("DUPSIFT_CONFIG")) {
    if (std::strlen(config) > kPathCapacity) {
      command_line_fault(str_printf("Value of DUPSIFT_CONFIG is longer than %d characters",
                                    static_cast<int>(kPathCapacity)));
    }
    s.ConfigFile = config;
  }

  std::vector<CLICMD> table = qualifier_table(s);
  if (!parse_command_line(table, argc, argv)) command_line_fault(command_error());

  if (!read_configuration(s.ConfigFile)) {
    std::printf("\nInvalid configuration file '%s'.\n\n", s.ConfigFile.c_str());
    exit_program(1);
  }
  if (!open_log(s.LogFile)) exit_program(1);
  log_message(0, 0, "Begin, Version %s", kVersion);

  open_report_file(s);

  if (s.LogLevel < 1) s.LogLevel = 1;
  if (s.LogLevel > 4) s.LogLevel = 4;

  if (s.WorkDirectory.empty()) {
    log_message(1, 1, "Must define WorkDirectory in the configuration file.");
    exit_program(1);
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
      log_message(1, 1, "Unknown /Include keyword '%s'", keyword.c_str());
      exit_program(1);
    }
  }

  if (s.Creation == 0 && s.LastWrite == 0) {
    log_message(1, 1, "Must specify at least /creation or /lastwrite");
    exit_program(1);
  }

  dispatch(s);
}

}  // namespace dupsift
