/*
 * Builds shell command lines that start the program under test, runs them through /bin/sh and
 * collects the exit code and output from files in a temporary directory. Foreground, terminal and
 * background runs share one command builder, which changes directory, adjusts the environment and
 * quotes the arguments; the run functions then add the redirections. Small helpers wait for files,
 * drop root and make the texts that output is compared with.
 */
#include "support/e2e.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/test_env.h"
#include "util/text.h"

namespace dupsift::testing {

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// word becomes '' and stays an argument.
std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

// Gives -1 when the child process could not be created. Death by a signal maps as shells report
// it: signal 9 gives 137.
int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

namespace {

// The shell command that runs dupsift in `directory`; `exec` keeps the
// process id of the shell for dupsift.
namespace {

// The program as a run under a wrapper starts it. A wrapper that drops root
// runs it as a user who may not enter the directories above the build (a
// clone in /root): that run gets a copy in a directory every user can read.
// A copy of the program in a directory of its own, removed at exit.
struct BinaryCopy {
  BinaryCopy() {
    namespace fs = std::filesystem;
    directory = fs::temp_directory_path() / ("dupsift-binary-" + std::to_string(::getpid()));
    fs::create_directories(directory);
    fs::path binary = directory / "dupsift";
    fs::copy_file(DUPSIFT_BINARY, binary, fs::copy_options::overwrite_existing);
    const fs::perms readable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
    // The umask may have narrowed the rights at creation, so both are set outright.
    fs::permissions(directory, readable);
    fs::permissions(binary, readable);
    path = binary.string();
  }
  ~BinaryCopy() {
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(directory, error);
  }
  std::filesystem::path directory;
  std::string path;
};

std::string binary_for(const std::string& wrapper) {
  if (wrapper.empty()) return DUPSIFT_BINARY;
  // Made at the first wrapped run and shared by the later ones; being static, it lasts until the
  // test process exits.
  static const BinaryCopy copy;
  return copy.path;
}

}  // namespace

std::string dupsift_command(const std::string& wrapper, const std::string& directory,
                            const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env) {
  std::string command = "cd " + shell_quote(directory) + " && exec ";
  // The wrapper stays unquoted so that the shell splits it into a command and its options.
  if (!wrapper.empty()) command += wrapper + " ";
  // Unset first, so that a value for it in `env`, added further on, still takes effect.
  command += "env -u DUPSIFT_CONFIG";
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      command += " -u " + name;
    } else {
      command += " " + shell_quote(name + "=" + value);
    }
  }
  command += " " + shell_quote(binary_for(wrapper));
  for (const std::string& arg : args) command += " " + shell_quote(arg);
  return command;
}

}  // namespace

RunResult run_dupsift(const std::string& directory, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input) {
  return run_wrapped_dupsift("", directory, args, env, input);
}

RunResult run_wrapped_dupsift(const std::string& wrapper, const std::string& directory,
                              const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env,
                              const std::string& input) {
  TempDir capture;
  std::string command = dupsift_command(wrapper, directory, args, env);
  std::string input_path = "/dev/null";
  if (!input.empty()) {
    capture.write_file("input", input);
    input_path = capture.path() + "/input";
  }
  // The shell opens these files before it starts the wrapper, so a run that gives up root can
  // still write its output there.
  command += " < " + shell_quote(input_path) + " > " + shell_quote(capture.path() + "/out") +
             " 2> " + shell_quote(capture.path() + "/err");
  RunResult result;
  result.exit_code = run_shell(command);
  result.output = capture.read_file("out");
  result.errors = capture.read_file("err");
  return result;
}

RunResult run_on_terminal(const std::string& directory, const std::vector<std::string>& args,
                          const std::string& redirections, const std::string& input,
                          const std::map<std::string, std::string>& env) {
  TempDir capture;
  capture.write_file("input", input);
  std::string inner = dupsift_command("", directory, args, env);
  // These go inside the command that script runs, so they apply to the program; the ones added
  // outside belong to script.
  if (!redirections.empty()) inner += " " + redirections;
  // The timeout ends a run that waits for input it never gets.
  std::string command = "timeout 60 script -qec " + shell_quote(inner) + " /dev/null < " +
                        shell_quote(capture.path() + "/input") + " > " +
                        shell_quote(capture.path() + "/out") + " 2>&1";
  RunResult result;
  // The -e of script passes on the exit code of its command; timeout gives 124 when the minute is
  // over.
  result.exit_code = run_shell(command);
  std::string shown = capture.read_file("out");
  result.output = std::regex_replace(shown, std::regex("\r\n"), "\n");
  return result;
}

BackgroundRun::BackgroundRun(const std::string& directory, const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env) {
  std::string command = dupsift_command("", directory, args, env) + " < /dev/null > " +
                        shell_quote(capture_.path() + "/out") + " 2> " +
                        shell_quote(capture_.path() + "/err");
  // A failed start counts as waited for: wait() then leaves exit_code at -1, and the destructor
  // does not wait for a child that never existed.
  if (!test_env().start_program("/bin/sh", {"-c", command}, capture_.path() + "/shell", &child_)) {
    waited_ = true;
  }
}

BackgroundRun::~BackgroundRun() {
  // Ends the child while capture_, which it writes to, still exists.
  if (!waited_) (void)wait();
}

// A second call reads the files again but leaves exit_code at -1, as the child is waited for only
// once.
RunResult BackgroundRun::wait() {
  RunResult result;
  if (!waited_) result.exit_code = test_env().wait_program(child_);
  waited_ = true;
  result.output = capture_.read_file("out");
  result.errors = capture_.read_file("err");
  return result;
}

bool wait_for_file(const std::string& path) {
  // 6000 tries of 10 ms make about 60 seconds.
  for (int tries = 0; tries < 6000; ++tries) {
    if (test_env().is_regular_file(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string unprivileged() {
  static const bool root = run_shell("test \"$(id -u)\" = 0") == 0;
  return root ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
}

// Takes either kind of slash: work/4711.tmp becomes work/PID.tmp.
std::string without_pid(const std::string& text) {
  return std::regex_replace(text, std::regex("([\\\\/])[0-9]+\\.tmp"), "$1PID.tmp");
}

std::string banner() {
  return "\nDupsift - Duplicate archive finder for BBS file collections, Version 1.30\n"
         "Written by the Dupsift developers; free to use and share.\n\n";
}

}  // namespace dupsift::testing

namespace dupsift::testing {

// The number of archives not added is the sum of the six reasons: 2 missing files and 1 corrupted
// archive print as 3.
std::string summary_lines(const IndexingCounts& k) {
  return str_printf(
      "Archives listed: %d, added: %d, re-indexed: %d, removed: %d, members stored: %lld\n"
      "Archives not added: %d (file missing: %d, not in a format Dupsift reads: %d, may be "
      "corrupted: %d, archiver failed: %d, no valid members: %d, name too long: %d)\n",
      k.listed, k.added, k.reindexed, k.removed, k.members,
      k.file_missing + k.not_in_format + k.corrupted + k.archiver_failed + k.no_valid_members +
          k.name_too_long,
      k.file_missing, k.not_in_format, k.corrupted, k.archiver_failed, k.no_valid_members,
      k.name_too_long);
}

}  // namespace dupsift::testing
