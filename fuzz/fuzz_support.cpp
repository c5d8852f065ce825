/*
 * Gives the fuzz bodies their shared ground: one POSIX environment for the process, a scratch
 * directory made through it, and an Input that points the logger at an environment of its own.
 * Bodies write scratch files through the process environment and read them back through the
 * Input's. A failed step or property ends in require(), which aborts.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "log/log.h"

namespace dupsift::fuzz {
namespace {

void remove_scratch_directory() {
  std::error_code error;
  // The error_code form does not throw for a file system error, which would end the process in the
  // middle of exit.
  std::filesystem::remove_all(scratch_directory(), error);
}

}  // namespace

platform::Env& env() {
  static const std::unique_ptr<platform::Env> process_env = platform::make_posix_env();
  return *process_env;
}

const std::string& scratch_directory() {
  static const std::string path = [] {
    const char* base = env().get_environment("TMPDIR");
    std::string root = base != nullptr && base[0] != '\0' ? base : "/tmp";
    // Several fuzzer processes (and a test run) may share the machine.
    for (int attempt = 0;; ++attempt) {
      std::string candidate = root + "/dupsift-fuzz-" + std::to_string(env().process_id()) + "-" +
                              std::to_string(attempt);
      // A name that cannot be made moves on to the next number: "-0", then "-1", up to "-1000",
      // where a failure aborts.
      if (env().make_directory(candidate)) return candidate;
      require(attempt < 1000, "cannot make a scratch directory");
    }
  }();
  // Registered after `path` is built, so at exit the removal runs before `path` is destroyed.
  static const bool removed_at_exit = std::atexit(remove_scratch_directory) == 0;
  (void)removed_at_exit;
  return path;
}

std::string scratch_subdirectory(const std::string& relative) {
  std::string path = scratch_directory() + "/" + relative;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  require(!error, "cannot make a directory in the scratch directory");
  return path;
}

void write_file(const std::string& path, std::string_view bytes) {
  auto file = env().open_file(path, platform::OpenMode::kCreate);
  require(file != nullptr, "cannot create a scratch file");
  require(file->write(bytes) && file->flush(), "cannot write a scratch file");
}

Input::Input() : env_(platform::make_posix_env()) {
  platform::clear_directory_cache(fuzz::env());
  configure_log(LogOptions{kTrace, false, env_.get()});
}

// The logger lets go of env_ here, before the member itself is destroyed.
Input::~Input() { configure_log(LogOptions{}); }

void Input::set_quiet(bool quiet) { configure_log(LogOptions{kTrace, quiet, env_.get()}); }

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

void silence_standard_output() {
  require(std::freopen("/dev/null", "w", stdout) != nullptr, "cannot silence standard output");
}

}  // namespace dupsift::fuzz
