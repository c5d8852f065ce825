// Archiver invocation: choosing the archiver for an archive, expanding its
// list command, finding the program on PATH, running it into the work file
// and handing the work file to the listing parser.
//
// The command line is built as text (program path, words, redirection) for
// messages, but it is never given to a shell: the program is started
// directly with the template's words as its arguments and the archive path
// as one argument of its own, so no character of a file name can act as
// command syntax.
#ifndef DUPSIFT_LISTING_ARCHIVER_H_
#define DUPSIFT_LISTING_ARCHIVER_H_

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/definitions.h"
#include "db/records.h"
#include "platform/platform.h"

namespace dupsift {

// The archiver for an archive file name: the first of `archivers` whose
// extension equals, case significant, everything after the name's first ".".
// False when the name has no "." or no archiver fits.
[[nodiscard]] bool find_archiver(const std::vector<ArchiverDefinition>& archivers,
                                 const std::string& name, int* index);

// The program word of a list command: its first word, up to a blank; ""
// when the command is blank. *rest (when given) receives where the words
// after it begin (npos when none follow).
std::string list_command_program(std::string_view list_command, size_t* rest = nullptr);

// The expanded command: its text as messages show it, and what is run.
struct ListCommand {
  std::string text;               // the program as the template names it, blank, the words
  std::string program;            // the full program path
  std::vector<std::string> args;  // one element per word; the archive path is one,
                                  // resolved to the file system's own name
};

// An archiver started ahead of its archive's turn, so that several run at
// once while their results are still taken in order.
struct StartedListing {
  std::string command_text;  // the command as expanded when it was started
  std::string work_file;
  platform::ChildProcess child;
  // Whether it was waited for before its turn (to make room for another),
  // and the status it ended with then.
  bool ended = false;
  int status = 0;
};

// What the lister needs of the settings.
struct ListingOptions {
  int debug = 0;               // Debug: 1 shows each expansion, 4 each listing line
  std::string work_directory;  // WorkDirectory, where the work files go
};

// Runs the archivers of one run: finds their programs on PATH (each program
// once per PATH), expands their list commands and reads their listings.
class ArchiveLister {
 public:
  ArchiveLister(platform::Env& env, ListingOptions options)
      : env_(env), options_(std::move(options)) {}

  // Expands a list command template for one archive: the program word is
  // found on PATH and each %a word becomes the archive path. False after
  // reporting a blank template, a program not found, an unknown token or a
  // command over 255 characters.
  [[nodiscard]] bool expand_list_command(const std::string& list_command,
                                         const std::string& archive_path, ListCommand* command);

  // Looks the program up in the PATH elements, in order ("%s\%s"); a name
  // without "." is tried with ".exe" first. Only an executable regular file
  // counts. False, without a message, when PATH is unset or nothing is found.
  [[nodiscard]] bool find_program_on_path(const std::string& program, std::string* full_path);

  // "%s\%d.tmp" from WorkDirectory and the process id.
  std::string work_file_name();
  // "%s\%d-%d.tmp" from WorkDirectory, the process id and the slot.
  std::string work_file_name(size_t slot);

  // Creates the work file and deletes it again, so that a run that lists
  // archives learns before it starts that it cannot: false after reporting
  // "Could not create work file '%s'" and the OS error.
  [[nodiscard]] bool check_work_file();

  // Starts the archiver for an archive into `work_file` without a word on
  // the screen. False, with nothing started, when the command cannot be
  // built or the program cannot be started: the archive is then listed in
  // its turn as usual, with the messages that belong to it.
  [[nodiscard]] bool start_listing(const std::string& archive_path,
                                   const ArchiverDefinition& archiver, const std::string& work_file,
                                   StartedListing* started);

  // Waits for a started archiver whose listing is not wanted and deletes its
  // work file.
  void abandon_listing(StartedListing* started);
  // Waits for a started archiver before its turn, so that the process it
  // held can go to another; its turn takes the status kept.
  void wait_listing(StartedListing* started);

  // Lists one archive through its archiver. On success *members holds the
  // valid member entries (possibly none) and the work file is deleted; false
  // after reporting the failure, the work file then left in place. With
  // `started`, the archiver started ahead for this archive is waited for
  // instead of run again (it is always finished when this returns). There
  // is no time limit: an archiver that never ends holds the run until it is
  // ended from outside, and is then reported with the status 128 + signal.
  // After a stop signal (see platform::Env::stop_signal) it returns false
  // without a message, the archiver killed and the work file deleted.
  [[nodiscard]] bool list_archive(const std::string& archive_path,
                                  const ArchiverDefinition& archiver,
                                  std::vector<ContentsRecord>* members,
                                  StartedListing* started = nullptr);

  platform::Env& env() { return env_; }
  // The lines of the last listing that had a member's date but a refused
  // name (see parse_listing).
  size_t dropped_member_lines() const { return dropped_member_lines_; }

 private:
  bool expand(const std::string& list_command, const std::string& archive_path,
              ListCommand* command, bool report);
  bool search_path(const char* path, const std::string& program, std::string* full_path);

  platform::Env& env_;
  ListingOptions options_;
  // Every archive of a kind looks up the same program: the answer is kept
  // for the PATH it was found on.
  std::map<std::pair<std::string, std::string>, std::string> found_programs_;
  size_t dropped_member_lines_ = 0;
};

}  // namespace dupsift

#endif  // DUPSIFT_LISTING_ARCHIVER_H_
