/*
 * Keeps one Settings object for the whole process, built on first call.
 */
#include "driver/settings.h"

namespace dupsift {

Settings& settings() {
  static Settings the_settings;
  return the_settings;
}

}  // namespace dupsift
