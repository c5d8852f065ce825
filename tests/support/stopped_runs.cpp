/*
 * Counts the system calls of an undisturbed run from its strace log, then repeats the run once per
 * counted call with the injection moved one call further. The callback does the running and
 * checking, and must behave the same each time for the count to hold.
 */
#include "support/stopped_runs.h"

#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/temp_dir.h"
#include "util/text.h"

namespace dupsift::testing {

bool strace_usable() { return run_shell("strace -qq -o /dev/null true") == 0; }

int run_stopped_at_every_call(
    const std::vector<std::string>& calls, const std::string& injection,
    const std::function<void(const std::string& wrapper, bool stopped)>& run) {
  // LeakSanitizer cannot work under ptrace: a sanitizer build checks traced
  // runs without it.
  const std::string strace =
      "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -qq -o ";
  int stops = 0;
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    // A system call this machine does not have is not made.
    if (run_shell("strace -qq -o /dev/null -e trace=" + call + " true") != 0) continue;
    TempDir trace;
    run(strace + shell_quote(trace.path() + "/calls") + " -e trace=" + call, false);
    int made = 0;
    std::string lines = trace.read_file("calls");
    for (size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
      // The parenthesis keeps longer names out: "open(" does not match "openat(".
      if (lines.compare(at, call.size() + 1, call + "(") == 0) ++made;
      // Without this, npos + 1 would wrap to 0 and the count would start over.
      if (lines.find('\n', at) == std::string::npos) break;
    }
    for (int n = 1; n <= made; ++n) {
      SCOPED_TRACE(n);
      run(strace + str_printf("/dev/null -e trace=%s -e inject=%s:%s:when=%d", call.c_str(),
                              call.c_str(), injection.c_str(), n),
          true);
      ++stops;
      // Checked after counting, so a failure at n = 3 of the first call returns 3.
      if (::testing::Test::HasFailure()) return stops;
    }
  }
  return stops;
}

}  // namespace dupsift::testing
