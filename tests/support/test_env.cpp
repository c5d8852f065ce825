/*
 * Makes one POSIX environment on first use; later calls share it.
 */
#include "support/test_env.h"

#include <memory>

namespace dupsift {

platform::Env& test_env() {
  static std::unique_ptr<platform::Env> env = platform::make_posix_env();
  return *env;
}

}  // namespace dupsift
