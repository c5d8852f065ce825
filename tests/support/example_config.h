// The archiver definitions of the example configuration, for the tests that
// run them against real archives.
#ifndef DUPSIFT_TESTS_SUPPORT_EXAMPLE_CONFIG_H_
#define DUPSIFT_TESTS_SUPPORT_EXAMPLE_CONFIG_H_

#include <string>

namespace dupsift::testing {

// The statements that define the `extension` archiver in the example
// configuration: the active one when `lister` is null (ArchiveExtension and
// ArchiveList builtin, or the three of an external lister), otherwise the
// commented-out alternative (";ArchiveExtension ...") whose list command
// runs `lister`, without their ";". Empty when there is none.
std::string example_definition(const std::string& extension, const char* lister);

}  // namespace dupsift::testing

#endif  // DUPSIFT_TESTS_SUPPORT_EXAMPLE_CONFIG_H_
