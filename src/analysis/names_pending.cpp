// Placeholder until this action is written: the run ends with the action's
// failure code.
#include "analysis/duplicate_names.h"
#include "log/log.h"

namespace dupsift {

bool analyze_duplicate_names() {
  log_message(1, 1, "%s is not available in this version of Dupsift", "ANALYZE DATABASE");
  return false;
}

}  // namespace dupsift
