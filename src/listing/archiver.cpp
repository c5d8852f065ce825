/*
 * Lists archives by running external archivers. A command template is expanded into a program
 * found on PATH and its arguments, the program runs with a work file, and that file is parsed into
 * member records. list_archive does all of this in one call. start_listing launches the program
 * early instead; what it fills in is then handed to list_archive, which takes the result, or to
 * abandon_listing, which discards it, and wait_listing may come between. The lister remembers
 * program lookups from one archive to the next.
 */
#include "listing/archiver.h"

#include <string_view>
#include <utility>

#include "listing/listing_parser.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/text.h"

namespace dupsift {
namespace {

// Each limit is itself allowed, since the checks use `>`: a program name of 19 characters passes
// and one of 20 does not.
constexpr size_t kMaxCommandLength = 255;
constexpr size_t kMaxProgramName = 19;
constexpr size_t kMaxCandidatePath = 127;
constexpr size_t kMaxWorkFileName = 127;

// Splits text into the runs of characters that are none of `delimiters`.
std::vector<std::string_view> split_words(std::string_view text, std::string_view delimiters) {
  // Runs of delimiters yield no empty words: "  -v  %a" split on spaces gives "-v" and "%a". The
  // words are views into `text`, so it must outlive them.
  std::vector<std::string_view> words;
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string_view::npos) {
    size_t end = text.find_first_of(delimiters, start);
    words.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = text.find_first_not_of(delimiters, end);
  }
  return words;
}

}  // namespace

bool find_archiver(const std::vector<ArchiverDefinition>& archivers, const std::string& name,
                   int* index) {
  // The extension starts after the first dot, so "A.B.ZIP" is looked up as "B.ZIP". The comparison
  // is exact, case included, and the first definition that matches wins. *index is left alone when
  // none does.
  size_t dot = name.find('.');
  if (dot == std::string::npos) return false;
  std::string_view extension = std::string_view(name).substr(dot + 1);
  for (size_t i = 0; i < archivers.size(); ++i) {
    if (archivers[i].extension == extension) {
      *index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

std::string list_command_program(std::string_view list_command, size_t* rest) {
  size_t start = list_command.find_first_not_of(' ');
  size_t end = start == std::string_view::npos ? start : list_command.find(' ', start);
  // `rest` is where the arguments begin: for " unzip -v %a" it is 6, the space after the program.
  // It is npos when nothing follows the program, which callers must test before taking a
  // substring.
  if (rest != nullptr) *rest = end;
  if (start == std::string_view::npos) return "";
  return std::string(list_command.substr(start, end == std::string_view::npos ? end : end - start));
}

bool ArchiveLister::find_program_on_path(const std::string& program, std::string* full_path) {
  const char* path = env_.get_environment("PATH");
  if (path == nullptr) return false;
  // PATH is part of the key, so a lookup made under another PATH value is never reused. A failed
  // search is stored as an empty path and is not repeated either.
  auto key = std::make_pair(std::string(path), program);
  if (auto it = found_programs_.find(key); it != found_programs_.end()) {
    if (it->second.empty()) return false;
    *full_path = it->second;
    return true;
  }
  bool located = search_path(path, program, full_path);
  found_programs_[key] = located ? *full_path : std::string();
  return located;
}

bool ArchiveLister::search_path(const char* path, const std::string& program,
                                std::string* full_path) {
  std::vector<std::string> names;
  // A name without a dot is tried with ".exe" first and then bare, both in one directory before
  // the next is looked at.
  if (program.find('.') == std::string::npos) {
    names.push_back(program + ".exe");
    names.push_back(program);
  } else {
    names.push_back(program);
  }
  // The front name is the longest. A 16-character name without a dot becomes 20 with ".exe" and is
  // refused here, before its bare form is tried.
  if (names.front().size() > kMaxProgramName) return false;

  for (std::string_view element : split_words(path, ":; ")) {
    for (const std::string& name : names) {
      std::string candidate = join_path(element, name);
      // An overlong candidate is passed over, and later directories can still supply the program.
      if (candidate.size() > kMaxCandidatePath) continue;
      if (env_.is_executable_file(candidate)) {
        *full_path = std::move(candidate);
        return true;
      }
    }
  }
  return false;
}

// Expands the template; with `report` false nothing is printed, so that an
// archiver can be started ahead of its archive's turn.
bool ArchiveLister::expand(const std::string& list_command, const std::string& archive_path,
                           ListCommand* command, bool report) {
  if (report && options_.debug != 0) {
    print("\nExpanding archive command '%s'\n\n", list_command.c_str());
  }

  std::string_view text = list_command;
  size_t program_end = std::string_view::npos;
  std::string program = list_command_program(text, &program_end);
  if (program.empty()) {
    if (report) log_message(kToScreen, kError, "Internal error parsing Archive information");
    return false;
  }

  // Built in a local, so *command stays untouched on every failure below.
  ListCommand result;
  if (!find_program_on_path(program, &result.program)) {
    if (report)
      log_message(kToScreen, kError, "Could not find archive program '%s'", program.c_str());
    return false;
  }
  // The text shows the command as it is run: the program as the template
  // names it (found on PATH), the words, and the archive path as the file
  // system knows it.
  result.text = program;
  // The length limit counts the full program path and the archive path as
  // built.
  size_t length = result.program.size();

  std::string_view rest =
      program_end == std::string_view::npos ? std::string_view() : text.substr(program_end);
  // Each word adds one for its separating space. With "/usr/bin/unzip" (14), "-v" and the archive
  // "/a/b.zip" (8), the length is 14 + 3 + 9 = 26.
  for (std::string_view word : split_words(rest, " \t")) {
    // Only the first percent sign of a word is examined. One that ends the word, as in "50%", has
    // no letter after it and falls through to the unknown token error.
    size_t percent = word.find('%');
    if (percent == std::string_view::npos) {
      result.args.emplace_back(word);
      result.text += ' ';
      result.text += word;
      length += 1 + word.size();
    } else if (percent + 1 < word.size() && word[percent + 1] == 'a') {
      // The whole word stands for the archive path. The archiver gets it as
      // one argument whatever characters it holds, in the form the file
      // system knows it by.
      result.args.push_back(env_.resolve(archive_path));
      result.text += ' ';
      result.text += result.args.back();
      length += 1 + archive_path.size();
    } else {
      if (report) {
        log_message(kToScreen, kError, "Unknown token '%.*s' in archive definition",
                    static_cast<int>(word.size()), word.data());
      }
      return false;
    }
  }

  if (length > kMaxCommandLength) {
    if (report) {
      log_message(kToScreen, kError,
                  "Resultant archive command too long.  Reduce number of files archived.");
    }
    return false;
  }
  *command = std::move(result);
  return true;
}

bool ArchiveLister::expand_list_command(const std::string& list_command,
                                        const std::string& archive_path, ListCommand* command) {
  return expand(list_command, archive_path, command, true);
}

bool ArchiveLister::start_listing(const std::string& archive_path,
                                  const ArchiverDefinition& archiver, const std::string& work_file,
                                  StartedListing* started) {
  ListCommand command;
  // Failing silently loses no message: list_archive expands the same template again at the
  // archive's turn and reports then.
  if (!expand(archiver.list_command, archive_path, &command, false)) return false;
  if (work_file.size() > kMaxWorkFileName) return false;
  if (!env_.start_program(command.program, command.args, work_file, &started->child)) {
    return false;
  }
  // Kept so that list_archive can tell whether this program ran the very command it would run
  // itself.
  started->command_text = command.text;
  started->work_file = work_file;
  return true;
}

void ArchiveLister::abandon_listing(StartedListing* started) {
  // The program must have ended before its work file is deleted, or it could still be writing to
  // it. One that wait_listing has already waited for is not waited for again.
  if (!started->ended) (void)env_.wait_program(started->child);
  (void)env_.remove_file(started->work_file);
}

void ArchiveLister::wait_listing(StartedListing* started) {
  // Makes a second call harmless. The stored status is what list_archive uses in place of another
  // wait.
  if (started->ended) return;
  started->status = env_.wait_program(started->child);
  started->ended = true;
}

std::string ArchiveLister::work_file_name() {
  // The process id keeps runs that share a work directory apart: directory "w" and process 1234
  // give "w\1234.tmp".
  return str_printf("%s\\%d.tmp", options_.work_directory.c_str(), env_.process_id());
}

// Archivers running at once need a file each: slot 2 of process 1234 gets "1234-2.tmp", which
// cannot equal the unnumbered name. A slot must not be reused while its listing is still pending.
std::string ArchiveLister::work_file_name(size_t slot) {
  return str_printf("%s\\%d-%zu.tmp", options_.work_directory.c_str(), env_.process_id(), slot);
}

bool ArchiveLister::check_work_file() {
  std::string work_file = work_file_name();
  int error = 0;
  if (!env_.open_file(work_file, platform::OpenMode::kCreate, &error)) {
    log_message(kToScreen, kError, "Could not create work file '%s'",
                platform::shown_path(env_, work_file).c_str());
    log_os_error(error);
    return false;
  }
  (void)env_.remove_file(work_file);
  return true;
}

bool ArchiveLister::list_archive(const std::string& archive_path,
                                 const ArchiverDefinition& archiver,
                                 std::vector<ContentsRecord>* members, StartedListing* started) {
  ListCommand command;
  // Expanded again even when a listing was started, both to report errors and to have the text to
  // compare. On failure the started program still has to be waited for and its file removed.
  if (!expand_list_command(archiver.list_command, archive_path, &command)) {
    if (started != nullptr) abandon_listing(started);
    return false;
  }
  // The archiver started ahead is used when it runs the same command; the
  // environment cannot change during a run, so it always does.
  bool ahead = started != nullptr && started->command_text == command.text;
  if (started != nullptr && !ahead) abandon_listing(started);

  std::string work_file = ahead ? started->work_file : work_file_name();
  if (work_file.size() > kMaxWorkFileName) {
    log_message(kToScreen, kError, "Work file name '%s' is too long",
                platform::shown_path(env_, work_file).c_str());
    return false;
  }
  // Without a usable early start the program runs here from start to end. Otherwise its status
  // comes from wait_listing if that has been called, else from waiting now.
  int status = !ahead           ? env_.run_program(command.program, command.args, work_file)
               : started->ended ? started->status
                                : env_.wait_program(started->child);
  // A stop signal killed the archiver (or came while it ran): its listing is
  // not taken, and its work file goes.
  if (env_.stop_signal() != 0) {
    (void)env_.remove_file(work_file);
    return false;
  }
  // A nonzero status rejects the archive before parsing, so a partial listing never yields
  // members.
  if (status != 0) {
    log_message(kToScreen, kError, "Error executing '%s'.  Exit status = %d", command.text.c_str(),
                status);
    log_message(kToScreen, kError, "Archive '%s' may be corrupted",
                platform::shown_path(env_, archive_path).c_str());
    return false;
  }

  // Reset for each archive, so the count covers this listing alone.
  dropped_member_lines_ = 0;
  if (!parse_listing(env_, archiver, members, work_file, options_.debug, &dropped_member_lines_)) {
    return false;
  }
  // A work file that cannot be deleted is harmless: the next listing
  // overwrites it.
  (void)env_.remove_file(work_file);
  return true;
}

}  // namespace dupsift
