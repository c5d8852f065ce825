// Archives read in-process by the builtin readers, one at a time or on
// worker threads: the file's information (what BUILD stores of the archive
// file itself) and its members. Nothing here prints; the caller reports what
// went wrong at the archive's turn, so that a parallel BUILD says what a
// sequential one says, in the same order.
#ifndef DUPSIFT_LISTING_BUILTIN_READS_H_
#define DUPSIFT_LISTING_BUILTIN_READS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listing/builtin/read_result.h"
#include "platform/platform.h"

namespace dupsift {

// One archive read by the builtin readers.
struct BuiltinRead {
  // Whether the file could be opened (as a regular file) and stated, and
  // the error number when not; the archive is read only when it was.
  bool opened = false;
  int error = 0;
  // What the archive record takes of the file: its size and last write time
  // (the other dates stay zero).
  platform::FileInfo info;
  builtin::ReadResult result;
};

// Opens the file at `path` once, takes its information and reads it.
BuiltinRead read_builtin(platform::Env& env, const std::string& path);

// Reads archives on worker threads through `env` (whose open_random_access
// may be called from several threads at once), ahead of the one thread that
// queues them and takes them back, in the order they were queued. At most
// `capacity` reads are queued and not taken yet, so that what is held stays
// bounded. The workers claim reads without a lock and sleep only when none
// is queued.
class BuiltinReadPool {
 public:
  BuiltinReadPool(platform::Env& env, size_t threads, size_t capacity);
  // Drops the reads no worker has begun and joins the workers.
  ~BuiltinReadPool();
  BuiltinReadPool(const BuiltinReadPool&) = delete;
  BuiltinReadPool& operator=(const BuiltinReadPool&) = delete;

  // How many more reads can be queued before the oldest is taken.
  size_t room() const { return capacity_ - static_cast<size_t>(submitted_.load() - taken_); }
  // Queues the reads of `paths`, no more than room().
  void submit(std::vector<std::string> paths);
  // Says that no read will be queued any more: a worker that finds none
  // left ends then, instead of sleeping until the pool is dropped.
  void finish();
  // Hands over the oldest read not taken yet, read here when no worker has
  // begun it, else waited for. Only called when one is queued. The read is
  // the caller's until it next queues reads: a worker then reuses its place
  // and frees what it holds, so that the taking thread frees nothing.
  BuiltinRead& take();

 private:
  // A queued read, from its path to its result.
  struct Slot {
    std::string path;
    BuiltinRead read;
    std::atomic<uint32_t> done{0};
  };
  void work();

  platform::Env& env_;
  const size_t capacity_;
  std::unique_ptr<Slot[]> slots_;  // read number n in slot n % capacity_
  // Reads queued, and reads a worker (or take) has begun; only the queuing
  // thread raises the first, each claim the second by one.
  std::atomic<uint64_t> submitted_{0};
  std::atomic<uint64_t> claimed_{0};
  // Changed at every submit and at the end, for the workers that sleep.
  std::atomic<uint32_t> wake_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  uint64_t taken_ = 0;  // reads handed over; the queuing thread's own
  std::vector<std::thread> workers_;
};

}  // namespace dupsift

#endif  // DUPSIFT_LISTING_BUILTIN_READS_H_
