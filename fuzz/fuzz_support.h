// What every fuzz target shares: a scratch directory for the files an input
// becomes, the environment one input runs in, and a check that stops the run
// with a message when a property of the code fails.
#ifndef DUPSIFT_FUZZ_FUZZ_SUPPORT_H_
#define DUPSIFT_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dupsift::fuzz {

// The POSIX environment of the process, which the scratch files are made
// through.
platform::Env& env();

// A directory of this process, made on first use and removed at exit.
const std::string& scratch_directory();

// scratch_directory()/relative, made (with its parents) when missing.
std::string scratch_subdirectory(const std::string& relative);

// Writes the bytes to the file at `path`, created or emptied.
void write_file(const std::string& path, std::string_view bytes);

// What one input runs in: a POSIX environment of its own, so that nothing
// an earlier input left in a directory cache is seen, and the logger showing
// every message through it. The process environment forgets its directory
// listings too, since the input's code changes the scratch files behind its
// back. When the input is done the logger gets its defaults back.
class Input {
 public:
  Input();
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  platform::Env& env() { return *env_; }

  // Holds back the messages that are not errors from the screen, as Quiet does.
  void set_quiet(bool quiet);

 private:
  std::unique_ptr<platform::Env> env_;
};

// Aborts the run with `what` on standard error when `condition` is false, so
// that the fuzzer keeps the input that broke the property.
void require(bool condition, const char* what);

// Sends standard output to /dev/null; the fuzzers call it once at start.
void silence_standard_output();

}  // namespace dupsift::fuzz

#endif  // DUPSIFT_FUZZ_FUZZ_SUPPORT_H_
