// Placeholder until this action is written: the run ends with the action's
// failure code.
#include "analysis/duplicate_contents.h"
#include "log/log.h"

namespace dupsift {

bool analyze_duplicate_contents() {
  log_message(1, 1, "%s is not available in this version of Dupsift", "ANALYZE DATABASE /Report=DUPCONTENTS");
  return false;
}

}  // namespace dupsift
