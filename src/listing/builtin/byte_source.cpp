#include "listing/builtin/byte_source.h"

#include <algorithm>
#include <cstring>

namespace dupsift::builtin {

size_t MemorySource::read_at(int64_t offset, void* buffer, size_t count) {
  if (offset < 0 || offset >= size()) return 0;
  size_t available = bytes_.size() - static_cast<size_t>(offset);
  size_t copied = std::min(count, available);
  if (copied == 0) return 0;  // `buffer` may be null then
  std::memcpy(buffer, bytes_.data() + offset, copied);
  return copied;
}

}  // namespace dupsift::builtin
