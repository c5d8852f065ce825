#include "listing/builtin_reads.h"

#include <memory>
#include <utility>

#include "listing/builtin/builtin_reader.h"
#include "listing/builtin/byte_source.h"

namespace dupsift {
namespace {

// The largest archive read whole into memory before it is parsed.
constexpr int64_t kWholeReadSize = 64 * 1024;

}  // namespace

BuiltinRead read_builtin(platform::Env& env, const std::string& path, platform::PathMatch match) {
  BuiltinRead read;
  std::unique_ptr<builtin::FileSource> source =
      builtin::open_file_source(env, path, &read.error, match);
  if (!source) return read;
  read.opened = true;
  read.info.size = source->size();
  read.info.last_write = source->file().last_write();
  // A small archive (most of a BBS collection) is read whole with one read
  // and parsed in memory: the readers' several small reads cost more.
  // The room it is read into is the thread's own, kept for its next read.
  int64_t size = source->size();
  if (size <= kWholeReadSize) {
    thread_local std::unique_ptr<char[]> room;
    if (!room) room = std::make_unique_for_overwrite<char[]>(kWholeReadSize);
    size_t length = static_cast<size_t>(size);
    if (source->read_at(0, room.get(), length) == length) {
      builtin::MemorySource memory(std::string_view(room.get(), length));
      read.result = builtin::read_archive(memory);
      return read;
    }
  }
  read.result = builtin::read_archive(*source);
  return read;
}

}  // namespace dupsift
