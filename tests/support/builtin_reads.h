// What the tests of the builtin readers share: an archive read from bytes
// in memory, and its members written one to a line, so that a mismatch shows
// the whole entry.
#ifndef DUPSIFT_TESTS_SUPPORT_BUILTIN_READS_H_
#define DUPSIFT_TESTS_SUPPORT_BUILTIN_READS_H_

#include <string>
#include <vector>

#include "db/records.h"
#include "listing/builtin/read_result.h"

namespace dupsift::testing {

// "NAME size YYYY-MM-DD hh:mm:ss", after a leading space.
std::string describe(const ContentsRecord& m);
// Each member of the result, as above.
std::vector<std::string> describe(const builtin::ReadResult& result);

// The archive held by `bytes`, read as a file of the collection is.
builtin::ReadResult read_bytes(const std::string& bytes);

// Whether `program` is on the PATH.
bool installed(const std::string& program);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_BUILTIN_READS_H_
