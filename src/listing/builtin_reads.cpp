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

BuiltinRead read_builtin(platform::Env& env, const std::string& path) {
  BuiltinRead read;
  std::unique_ptr<builtin::FileSource> source = builtin::open_file_source(env, path, &read.error);
  if (!source) return read;
  read.opened = true;
  read.info.size = source->size();
  read.info.last_write = source->file().last_write();
  // A small archive (most of a BBS collection) is read whole with one read
  // and parsed in memory: the readers' several small reads cost more.
  int64_t size = source->size();
  if (size <= kWholeReadSize) {
    std::string bytes(static_cast<size_t>(size), '\0');
    if (source->read_at(0, bytes.data(), bytes.size()) == bytes.size()) {
      builtin::MemorySource memory(bytes);
      read.result = builtin::read_archive(memory);
      return read;
    }
  }
  read.result = builtin::read_archive(*source);
  return read;
}

BuiltinReadPool::BuiltinReadPool(platform::Env& env, size_t threads, size_t capacity)
    : env_(env),
      capacity_(capacity < 1 ? 1 : capacity),
      slots_(std::make_unique<Slot[]>(capacity_)) {
  if (threads < 1) threads = 1;
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

BuiltinReadPool::~BuiltinReadPool() {
  stopping_.store(true);
  wake_.fetch_add(1);
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void BuiltinReadPool::submit(std::vector<std::string> paths) {
  if (paths.empty()) return;
  uint64_t next = submitted_.load();
  for (std::string& path : paths) {
    Slot& slot = slots_[next++ % capacity_];
    slot.path = std::move(path);
    slot.done.store(0);
  }
  submitted_.store(next);
  wake_.fetch_add(1);
  // One sleeping worker is woken here; each worker that finds more reads
  // waiting wakes the next, so that this thread does not pay for waking
  // them all.
  wake_.notify_one();
}

void BuiltinReadPool::finish() {
  if (finished_.exchange(true)) return;
  wake_.fetch_add(1);
  wake_.notify_all();
}

BuiltinRead& BuiltinReadPool::take() {
  uint64_t number = taken_++;
  Slot& slot = slots_[number % capacity_];
  // A read no worker has begun is read here rather than waited for.
  uint64_t unclaimed = number;
  if (claimed_.compare_exchange_strong(unclaimed, number + 1)) {
    slot.read = read_builtin(env_, slot.path);
  } else {
    slot.done.wait(0);
  }
  return slot.read;
}

void BuiltinReadPool::work() {
  while (true) {
    uint32_t wake = wake_.load();
    if (stopping_.load()) return;
    uint64_t claimed = claimed_.load();
    if (claimed == submitted_.load()) {
      if (finished_.load()) return;
      // Nothing queued since `wake` was read: sleep until the next submit.
      wake_.wait(wake);
      continue;
    }
    if (!claimed_.compare_exchange_weak(claimed, claimed + 1)) continue;
    if (submitted_.load() > claimed + 1) wake_.notify_one();
    Slot& slot = slots_[claimed % capacity_];
    slot.read = read_builtin(env_, slot.path);
    slot.done.store(1);
    slot.done.notify_one();
  }
}

}  // namespace dupsift
