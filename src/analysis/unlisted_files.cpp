#include "analysis/unlisted_files.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/report_form.h"
#include "filesbbs/section_files.h"
#include "log/log.h"

namespace dupsift {

bool analyze_unlisted_files(const Settings& settings, Database& database, std::FILE* report) {
  std::unique_ptr<ReportForm> form = make_report_form(settings, database, report);
  form->header(ReportType::kUnlistedFiles);
  int count = 0;
  // The program's own files in a section are none of its findings.
  const std::set<std::string> run_files =
      run_file_set(database.env(), {database.directory_file_path(), database.archive_file_path(),
                                    database.contents_file_path(), settings.OutputFile,
                                    settings.LogFile, settings.ConfigFile});
  for (const FileSectionDefinition& section : database.sections()) {
    // A list that cannot be read is reported, and a stopped run ends, after
    // the lines before.
    form->flush();
    if (database.env().stop_signal() != 0) return false;
    std::vector<SectionFinding> findings;
    if (!find_section_files(database.env(), section.filesbbs_path, section.directory, &findings,
                            run_files) ||
        findings.empty()) {
      continue;
    }
    form->section_findings(section, findings);
    count += static_cast<int>(findings.size());
  }
  form->flush();
  form->trailer(ReportType::kUnlistedFiles, count, 0);
  log_message(kToScreen, kProgress, "Wrote %d findings to analysis report", count);
  return true;
}

}  // namespace dupsift
