#include "support/e2e.h"

#include <sys/wait.h>

#include <cstdlib>

namespace dupsift::testing {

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

int run_shell(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

RunResult run_dupsift(const std::string& directory, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env, const std::string& input) {
  TempDir capture;
  std::string command = "cd " + shell_quote(directory) + " && env -u DUPSIFT_CONFIG";
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      command += " -u " + name;
    } else {
      command += " " + shell_quote(name + "=" + value);
    }
  }
  command += " " + shell_quote(DUPSIFT_BINARY);
  for (const std::string& arg : args) command += " " + shell_quote(arg);
  std::string input_path = "/dev/null";
  if (!input.empty()) {
    capture.write_file("input", input);
    input_path = capture.path() + "/input";
  }
  command += " < " + shell_quote(input_path) + " > " + shell_quote(capture.path() + "/out") +
             " 2> " + shell_quote(capture.path() + "/err");
  RunResult result;
  result.exit_code = run_shell(command);
  result.output = capture.read_file("out");
  result.errors = capture.read_file("err");
  return result;
}

std::string banner() {
  return "\nDupsift - Duplicate archive finder for BBS file collections, Version 1.30\n"
         "Written by the Dupsift developers; free to use and share.\n\n";
}

}  // namespace dupsift::testing
