/*
 * Clamps reads of in-memory archives to the bytes held, and wraps an opened file as a source.
 */
#include "listing/builtin/byte_source.h"

#include <algorithm>
#include <cstring>

namespace dupsift::builtin {

size_t MemorySource::read_at(int64_t offset, void* buffer, size_t count) {
  // Must precede the subtraction, which would wrap for an offset past the end.
  if (offset < 0 || offset >= size()) return 0;
  size_t available = bytes_.size() - static_cast<size_t>(offset);
  // With 10 bytes held, offset 8 and count 4 copy 2.
  size_t copied = std::min(count, available);
  if (copied == 0) return 0;  // `buffer` may be null then
  std::memcpy(buffer, bytes_.data() + offset, copied);
  return copied;
}

std::unique_ptr<FileSource> open_file_source(platform::Env& env, std::string_view path, int* error,
                                             platform::PathMatch match) {
  std::unique_ptr<platform::RandomAccessFile> file = env.open_random_access(path, error, match);
  // FileSource dereferences its file unchecked, so null stops here.
  if (!file) return nullptr;
  return std::make_unique<FileSource>(std::move(file));
}

}  // namespace dupsift::builtin
