/*
 * Finds a configured database by scanning the definitions in order, so the first of two equal
 * names wins.
 */
#include "config/definitions.h"

#include "util/text.h"

namespace dupsift {

bool find_database_definition(const Configuration& configuration, const std::string& name,
                              const DatabaseDefinition** out) {
  if (name.size() > kDatabaseNameWidth) return false;
  std::string wanted = to_lower(name);
  for (const DatabaseDefinition& definition : configuration.database_definitions) {
    // *out points into the vector and dangles once that grows.
    if (to_lower(definition.name) == wanted) {
      *out = &definition;
      return true;
    }
  }
  return false;
}

}  // namespace dupsift
