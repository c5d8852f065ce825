/*
 * Reads the section lists, marks the archivers their entries call for, and looks up on PATH the
 * program of each marked archiver that is not builtin. The first program not found ends the check
 * with a message. The work file is tried last, and only when some program is to be run.
 */
#include "indexing/preflight.h"

#include <memory>
#include <vector>

#include "indexing/build.h"
#include "listing/archiver.h"
#include "log/log.h"
#include "util/text.h"

namespace dupsift {
namespace {

ListingOptions listing_options(const Settings& settings) {
  ListingOptions options;
  options.debug = 0;
  options.work_directory = settings.WorkDirectory;
  return options;
}

}  // namespace

bool is_builtin_archiver(const ArchiverDefinition& archiver) { return archiver.builtin; }

bool check_indexing_preconditions(const Settings& settings, const Configuration& configuration,
                                  const DatabaseDefinition& database, platform::Env& env,
                                  SectionLists* lists) {
  const std::vector<ArchiverDefinition>& archivers = configuration.archiver_definitions;
  *lists = read_section_lists(env, archivers, database.sections);
  // Every archiver that an entry of a readable list names is needed.
  std::vector<bool> needed(archivers.size(), false);
  for (const SectionList& list : lists->sections) {
    for (const ListedArchive& archive : list.archives) {
      // The lists were just read against this same archiver vector, which is what makes the index
      // fit `needed`.
      needed[static_cast<size_t>(archive.archiver)] = true;
    }
  }
  ArchiveLister lister(env, listing_options(settings));
  bool runs_programs = false;
  for (size_t i = 0; i < archivers.size(); ++i) {
    // An archiver that no entry names may lack its program without stopping the run.
    if (!needed[i] || is_builtin_archiver(archivers[i])) continue;
    std::string program = list_command_program(archivers[i].list_command);
    std::string full_path;
    if (program.empty() || !lister.find_program_on_path(program, &full_path)) {
      log_message(kToScreen, kError,
                  "Could not find archive program '%s' for archive type %s; the database "
                  "is left as it was",
                  program.c_str(), archivers[i].extension.c_str());
      return false;
    }
    runs_programs = true;
  }
  // With builtin archivers alone no work file is tried, so an unusable WorkDirectory does not stop
  // such a run.
  return !runs_programs || lister.check_work_file();
}

}  // namespace dupsift
