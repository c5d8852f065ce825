#include "driver/driver.h"

int main(int argc, char** argv) { return dupsift::run_program(argc, argv); }
