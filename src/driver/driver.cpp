#include "driver/driver.h"

#include <cstdlib>

namespace dupsift {

int run_program(int, char**) { std::exit(0); }

}  // namespace dupsift
