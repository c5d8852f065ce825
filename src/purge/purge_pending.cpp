// Placeholder until this action is written: the run ends with the action's
// failure code.
#include "log/log.h"
#include "purge/purge_report.h"

namespace dupsift {

bool purge_database(const std::string&) {
  log_message(1, 1, "%s is not available in this version of Dupsift", "PURGE DATABASE");
  return false;
}

}  // namespace dupsift
