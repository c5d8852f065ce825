// The POSIX environment that the in-process tests run the program's code in.
#ifndef DUPSIFT_TESTS_SUPPORT_TEST_ENV_H_
#define DUPSIFT_TESTS_SUPPORT_TEST_ENV_H_

#include "platform/platform.h"

namespace dupsift {

// One POSIX environment for the test process. Its cached directory listings
// are forgotten whenever a TempDir is made, written to or removed, since
// those files change behind the environment's back.
platform::Env& test_env();

}  // namespace dupsift

#endif  // DUPSIFT_TESTS_SUPPORT_TEST_ENV_H_
