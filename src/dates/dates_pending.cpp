// Placeholder until this action is written: the run ends with the action's
// failure code.
#include "dates/date_reset.h"
#include "log/log.h"

namespace dupsift {

bool reset_dates() {
  log_message(1, 1, "%s is not available in this version of Dupsift", "RESETDATES DATABASE");
  return false;
}

}  // namespace dupsift
