// The configuration file: settings, databases with their file sections, and
// archivers with their list commands and column templates.
#ifndef DUPSIFT_CONFIG_CONFIGURATION_H_
#define DUPSIFT_CONFIG_CONFIGURATION_H_

#include <string>

#include "config/definitions.h"
#include "config/settings.h"
#include "platform/platform.h"

namespace dupsift {

// Reads the configuration file into *settings and *configuration, then
// compiles the archivers' list formats. The first faulty line ends the
// reading: false after reporting the fault ("Line %d of '%s': ...").
[[nodiscard]] bool read_configuration(platform::Env& env, const std::string& path,
                                      Settings* settings, Configuration* configuration);
// The /Debug display, on the message stream; the driver shows it when the
// action's work starts, with the action's messages.
void show_configuration(const Configuration& configuration);

}  // namespace dupsift

#endif  // DUPSIFT_CONFIG_CONFIGURATION_H_
