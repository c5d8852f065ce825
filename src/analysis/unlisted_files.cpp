#include "analysis/unlisted_files.h"

#include <set>
#include <string>
#include <vector>

#include "filesbbs/section_files.h"
#include "log/log.h"
#include "report/report_lines.h"
#include "util/format.h"

namespace dupsift {

bool analyze_unlisted_files(const Settings& settings, Database& database, std::FILE* report) {
  // clang-format off
  std::fprintf(report, "\n  ==============================================================================\n");
  std::fprintf(report, "  Unlisted File Analysis Report\n\n");
  std::fprintf(report, "  Report contents:  Files of each section that its FILES.BBS does not list,\n");
  std::fprintf(report, "                    entries whose file is missing and listed files of\n");
  std::fprintf(report, "                    0 bytes.\n");
  std::fprintf(report, "  ==============================================================================\n");
  // clang-format on
  OutputBuffer out(report);
  int count = 0;
  // The program's own files in a section are none of its findings.
  const std::set<std::string> run_files =
      run_file_set(database.env(), {database.directory_file_path(), database.archive_file_path(),
                                    database.contents_file_path(), settings.OutputFile,
                                    settings.LogFile, settings.ConfigFile});
  for (const FileSectionDefinition& section : database.sections()) {
    if (database.env().stop_signal() != 0) {
      out.flush();
      return false;
    }
    std::vector<SectionFinding> findings;
    // A list that cannot be read has been reported, after the lines before.
    out.flush();
    if (!find_section_files(database.env(), section.filesbbs_path, section.directory, &findings,
                            run_files) ||
        findings.empty()) {
      continue;
    }
    out.append('\n');
    for (const SectionFinding& finding : findings) {
      append_finding_line(out, finding.kind, finding.name, finding.size, finding.date_time,
                          section.directory);
      if (settings.IncludeDescriptions != 0) append_description_include(out, finding.description);
      out.append('\n');
      ++count;
    }
  }
  out.flush();
  // clang-format off
  std::fprintf(report, "\n  Number of findings: %d\n\n", count);
  std::fprintf(report, "  ------------------------------| End of Report |-------------------------------\n");
  // clang-format on
  log_message(kToScreen, kProgress, "Wrote %d findings to analysis report", count);
  return true;
}

}  // namespace dupsift
