// Runs the real dupsift binary in a temporary directory.
#ifndef DUPSIFT_TESTS_SUPPORT_E2E_H_
#define DUPSIFT_TESTS_SUPPORT_E2E_H_

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace dupsift::testing {

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output (standard error is kept apart)
  std::string errors;  // standard error
};

// Quotes a word for /bin/sh.
std::string shell_quote(const std::string& word);

// Runs `dupsift args...` with `directory` as the current directory, standard
// input from `input` (empty: /dev/null) and the environment changed by `env`
// (an empty value unsets the variable). DUPSIFT_CONFIG is unset unless `env`
// sets it.
RunResult run_dupsift(const std::string& directory, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& input = "");

// As run_dupsift, with the binary started through `wrapper`, a shell command
// prefix such as "prlimit --fsize=4096" (empty: started directly).
RunResult run_wrapped_dupsift(const std::string& wrapper, const std::string& directory,
                              const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {},
                              const std::string& input = "");

// As run_dupsift, with dupsift's standard input, output and error on a
// pseudo-terminal (made by script from util-linux): `input` is typed at the
// terminal, and `redirections` (shell text such as "> out.txt" or
// "< /dev/null") are applied to dupsift itself, relative to `directory`.
// The output is what the terminal showed, typed input echoed, with its line
// ends ("\r\n") turned back into "\n"; errors stays empty.
RunResult run_on_terminal(const std::string& directory, const std::vector<std::string>& args,
                          const std::string& redirections = "", const std::string& input = "",
                          const std::map<std::string, std::string>& env = {});

// A run of dupsift started in the background, standard input from /dev/null.
class BackgroundRun {
 public:
  BackgroundRun(const std::string& directory, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {});
  ~BackgroundRun();  // waits for the run when wait() was not called
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // The process id of dupsift itself.
  int pid() const { return child_.pid; }
  // Waits for the run to end.
  RunResult wait();

 private:
  TempDir capture_;
  platform::ChildProcess child_;
  bool waited_ = false;
};

// Waits until the file exists; false when it has not appeared after a
// minute.
bool wait_for_file(const std::string& path);

// The shell command prefix that runs a program without the privileges of
// root, so that file permissions hold for it; empty when the tests do not
// run as root.
std::string unprivileged();

// The work file is named after the process id; messages show it as PID.
std::string without_pid(const std::string& text);

// Runs a shell command line; returns its exit code.
int run_shell(const std::string& command);

// The banner every run prints first.
std::string banner();

// The counts of the summary that BUILD and UPDATE end with.
struct IndexingCounts {
  int listed = 0, added = 0, reindexed = 0, removed = 0;
  int file_missing = 0, archiver_failed = 0, no_valid_members = 0, name_too_long = 0;
  int not_in_format = 0, corrupted = 0;
  long long members = 0;
};
// The summary's two lines.
std::string summary_lines(const IndexingCounts& counts);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_E2E_H_
