// Gives a container's memory back at once. Assigning {} to a vector does
// not: that is the assignment of an empty initializer list, which keeps
// the capacity.
#ifndef DUPSIFT_UTIL_RELEASE_H_
#define DUPSIFT_UTIL_RELEASE_H_

#include <utility>

namespace dupsift {

template <typename Container>
void release(Container& container) {
  Container().swap(container);
}

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_RELEASE_H_
