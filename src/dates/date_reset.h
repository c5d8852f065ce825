// RESETDATES DATABASE: each archive gets the date of its newest plausible
// member.
#ifndef DUPSIFT_DATES_DATE_RESET_H_
#define DUPSIFT_DATES_DATE_RESET_H_

namespace dupsift {

// Always completes; single archives that fail are reported and left as they
// were.
bool reset_dates();

}  // namespace dupsift

#endif  // DUPSIFT_DATES_DATE_RESET_H_
