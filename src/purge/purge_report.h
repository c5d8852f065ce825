// PURGE DATABASE: walks a marked analysis report and carries out its marks.
#ifndef DUPSIFT_PURGE_PURGE_REPORT_H_
#define DUPSIFT_PURGE_PURGE_REPORT_H_

#include <string>

namespace dupsift {

// Walks the report at `input_path`; false when it cannot be opened or a
// position in it cannot be taken or restored.
[[nodiscard]] bool purge_database(const std::string& input_path);

}  // namespace dupsift

#endif  // DUPSIFT_PURGE_PURGE_REPORT_H_
