// Gives a container's memory back at once. Assigning {} to a vector does
// not: that is the assignment of an empty initializer list, which keeps
// the capacity.
#ifndef DUPSIFT_UTIL_RELEASE_H_
#define DUPSIFT_UTIL_RELEASE_H_

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace dupsift {

template <typename Container>
void release(Container& container) {
  Container().swap(container);
}

// Hands the memory that the allocator holds free back to the system, after
// large blocks of work were freed: the C library keeps what each thread
// freed for that thread's next allocations, and the next stage of the work
// would otherwise need its own memory beside it.
inline void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_RELEASE_H_
