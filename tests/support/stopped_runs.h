// Runs of the real binary stopped at a system call: under strace, the Nth
// call of a system call is made to kill the process or to fail.
#ifndef DUPSIFT_TESTS_SUPPORT_STOPPED_RUNS_H_
#define DUPSIFT_TESTS_SUPPORT_STOPPED_RUNS_H_

#include <functional>
#include <string>
#include <vector>

namespace dupsift::testing {

// Whether strace can trace a program here.
bool strace_usable();

// Runs `run` under strace once for every point at which it can be stopped:
// for each system call of `calls` and every N up to the number of those
// calls an undisturbed run makes, the Nth call of that system call is hit
// with `injection`: "signal=KILL" ends the process there, "error=ENOSPC"
// makes that one call fail as on a full disk. `run` gets the wrapper and
// whether it stops the run (the undisturbed run that counts the calls is
// not checked). Returns how many runs were stopped.
int run_stopped_at_every_call(
    const std::vector<std::string>& calls, const std::string& injection,
    const std::function<void(const std::string& wrapper, bool stopped)>& run);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_STOPPED_RUNS_H_
