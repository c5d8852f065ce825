#include "config/definitions.h"

namespace dupsift {

Configuration& configuration() {
  static Configuration the_configuration;
  return the_configuration;
}

}  // namespace dupsift
