// The bytes a builtin reader reads an archive from: a file of known size
// that is read at given offsets. Readers never read outside [0, size()).
#ifndef DUPSIFT_LISTING_BUILTIN_BYTE_SOURCE_H_
#define DUPSIFT_LISTING_BUILTIN_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace dupsift::builtin {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The length of the archive in bytes.
  virtual int64_t size() const = 0;
  // Copies up to `count` bytes from `offset` into `buffer`; returns how
  // many were copied, fewer only at the end of the data or on a read error.
  virtual size_t read_at(int64_t offset, void* buffer, size_t count) = 0;
};

// An archive held in memory (tests and fuzzers); the bytes are not copied
// and must outlive the source.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  size_t read_at(int64_t offset, void* buffer, size_t count) override;

 private:
  std::string_view bytes_;
};

// An archive on disk, read through the environment's random-access file.
class FileSource : public ByteSource {
 public:
  explicit FileSource(std::unique_ptr<platform::RandomAccessFile> file) : file_(std::move(file)) {}

  int64_t size() const override { return file_->size(); }
  size_t read_at(int64_t offset, void* buffer, size_t count) override {
    return file_->read_at(offset, buffer, count);
  }
  const platform::RandomAccessFile& file() const { return *file_; }

 private:
  std::unique_ptr<platform::RandomAccessFile> file_;
};

// Opens `path` through `env`, found as `match` says; nullptr with *error
// set when it cannot be opened or stated.
std::unique_ptr<FileSource> open_file_source(
    platform::Env& env, std::string_view path, int* error = nullptr,
    platform::PathMatch match = platform::PathMatch::kIgnoringCase);

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_BYTE_SOURCE_H_
