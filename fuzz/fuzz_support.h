// What every fuzz target shares: a scratch directory for the files an input
// becomes, a reset of the process-wide state between inputs, and a check
// that stops the run with a message when a property of the code fails.
#ifndef DUPSIFT_FUZZ_FUZZ_SUPPORT_H_
#define DUPSIFT_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dupsift::fuzz {

// A directory of this process, made on first use and removed at exit.
const std::string& scratch_directory();

// scratch_directory()/relative, made (with its parents) when missing.
std::string scratch_subdirectory(const std::string& relative);

// Writes the bytes to the file at `path`, created or emptied.
void write_file(const std::string& path, std::string_view bytes);

// Puts settings(), configuration() and database() back to their defaults
// (closing the database files) and forgets the cached directory listings.
void reset_state();

// Aborts the run with `what` on standard error when `condition` is false, so
// that the fuzzer keeps the input that broke the property.
void require(bool condition, const char* what);

// Sends standard output to /dev/null; the fuzzers call it once at start.
void silence_standard_output();

}  // namespace dupsift::fuzz

#endif  // DUPSIFT_FUZZ_FUZZ_SUPPORT_H_
