// Runs the real dupsift binary in a temporary directory.
#ifndef DUPSIFT_TESTS_SUPPORT_E2E_H_
#define DUPSIFT_TESTS_SUPPORT_E2E_H_

#include <map>
#include <string>
#include <vector>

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

// Runs a shell command line; returns its exit code.
int run_shell(const std::string& command);

// The banner every run prints first.
std::string banner();

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_E2E_H_
