/*
 * Ignores the file size limit signal, builds the POSIX environment and runs the program.
 */
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  dupsift::platform::ignore_file_size_limit_signal();
  std::unique_ptr<dupsift::platform::Env> env = dupsift::platform::make_posix_env();
  return dupsift::run_program(*env, argc, argv);
}
