// The program driver: start-up, the qualifier table, dispatch and the exit
// path.
#ifndef DUPSIFT_DRIVER_DRIVER_H_
#define DUPSIFT_DRIVER_DRIVER_H_

#include <cstdio>
#include <span>
#include <string>

#include "config/settings.h"
#include "driver/qualifier_parser.h"
#include "platform/platform.h"

namespace dupsift {

// Runs the whole program in `env` and returns its exit code, after the
// common exit path: back to the start directory, the End log line, the log
// closed.
int run_program(platform::Env& env, int argc, char** argv);

// The program's qualifier table: the positional parameters and qualifiers
// of the command line, in the order the parser tries them.
std::span<const CLICMD> qualifier_table();

// The banner every run shows first.
std::string banner_text();
// Writes the banner to `stream`.
void print_banner(std::FILE* stream);
// Writes the usage text with the settings in force to `stream`.
void print_usage(const Settings& s, std::FILE* stream);

}  // namespace dupsift

#endif  // DUPSIFT_DRIVER_DRIVER_H_
