// The bytes a builtin reader reads an archive from: a file of known size
// that is read at given offsets. Readers never read outside [0, size()).
#ifndef DUPSIFT_LISTING_BUILTIN_BYTE_SOURCE_H_
#define DUPSIFT_LISTING_BUILTIN_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

// An archive on disk, read with positioned reads. The descriptor's size is
// taken once, when the source is made.
class FileSource : public ByteSource {
 public:
  // Opens `path` for reading; nullptr when it cannot be opened or stated.
  static std::unique_ptr<FileSource> open(const std::string& path);
  // Reads an open descriptor that stays the caller's; nullptr when it
  // cannot be stated.
  static std::unique_ptr<FileSource> borrow(int descriptor);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  int64_t size() const override { return size_; }
  size_t read_at(int64_t offset, void* buffer, size_t count) override;

 private:
  FileSource(int descriptor, int64_t size, bool owned)
      : descriptor_(descriptor), size_(size), owned_(owned) {}
  int descriptor_;
  int64_t size_;
  bool owned_;
};

}  // namespace dupsift::builtin

#endif  // DUPSIFT_LISTING_BUILTIN_BYTE_SOURCE_H_
