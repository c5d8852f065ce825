// Synthetic databases that look like a real file collection, for the
// benchmarks: most archives hold a FILE_ID.DIZ and a README, their other
// members are drawn from a pool of names in which a few are very common and
// most are rare (a Zipf-like law), a few per cent of the archives are perfect
// copies of earlier ones, and some are subsets or newer versions of them.
#ifndef DUPSIFT_BENCH_SYNTHETIC_COLLECTION_H_
#define DUPSIFT_BENCH_SYNTHETIC_COLLECTION_H_

#include <cstdint>
#include <string>

#include "config/definitions.h"
#include "platform/platform.h"

namespace dupsift::bench {

struct CollectionShape {
  size_t archives = 1000;
  int members = 20;  // of an ordinary archive
  int sections = 10;
  double copy_share = 0.03;     // perfect copies of an earlier archive
  double subset_share = 0.02;   // most members of an earlier archive
  double version_share = 0.02;  // an earlier archive's names, newer dates and sizes
  uint32_t seed = 1;
};

// Writes the three files of database `name` into `directory` (which must
// exist) through `env` and returns its definition, with the sections the
// files hold. False when a file cannot be written.
[[nodiscard]] bool write_synthetic_database(platform::Env& env, const std::string& directory,
                                            const std::string& name, const CollectionShape& shape,
                                            DatabaseDefinition* definition);

}  // namespace dupsift::bench

#endif  // DUPSIFT_BENCH_SYNTHETIC_COLLECTION_H_
