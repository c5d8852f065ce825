// The DUPCONTENTS report: archives that hold enough of another's members.
#ifndef DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_
#define DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_

namespace dupsift {

// Writes one complete report to ReportFile.
bool analyze_duplicate_contents();

}  // namespace dupsift

#endif  // DUPSIFT_ANALYSIS_DUPLICATE_CONTENTS_H_
