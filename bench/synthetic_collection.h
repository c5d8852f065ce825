// Synthetic databases that look like a real file collection, for the
// benchmarks. The real shape (the default; the parameters of
// bench/make_collection.py's, see there): FILE_ID.DIZ in 90 % of the
// ordinary archives, a README-like name in 12 %, every further member a
// name of its own with probability 0.47 or else drawn from a shared pool of
// two names per archive whose weights fall off as 1 / (rank + 300), which
// gives about 0.5 distinct names per member and 80 % of the names held by
// one archive at any size. The stress shape draws from a fixed pool of
// 20,000 names with weights 1 / rank and puts a README.TXT in 80 % of the
// archives, so that every name is held by more archives as the collection
// grows. In both a few per cent of the archives are perfect copies of
// earlier ones, near copies (newer dates and sizes for half the members)
// and subsets (of at least two members).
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
  bool stress = false;          // the fixed pool of names instead of the real shape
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
