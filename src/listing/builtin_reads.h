// Archives read in-process by the builtin readers, one at a time or on
// worker threads: the file's information (what BUILD stores of the archive
// file itself) and its members. Nothing here prints; the caller reports what
// went wrong at the archive's turn, so that a parallel BUILD says what a
// sequential one says, in the same order.
#ifndef DUPSIFT_LISTING_BUILTIN_READS_H_
#define DUPSIFT_LISTING_BUILTIN_READS_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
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

// Reads archives on `threads` worker threads through `env` (whose
// open_random_access may be called from several threads at once). Each read is asked for by a
// ticket and taken back by it, in any order.
class BuiltinReadPool {
 public:
  BuiltinReadPool(platform::Env& env, size_t threads);
  // Drops the reads still waiting and joins the workers.
  ~BuiltinReadPool();
  BuiltinReadPool(const BuiltinReadPool&) = delete;
  BuiltinReadPool& operator=(const BuiltinReadPool&) = delete;

  // The read of the file at `path`, asked for under `ticket`.
  struct Request {
    size_t ticket;
    std::string path;
  };
  // Queues reads under tickets that no other read holds, in increasing
  // order of ticket.
  void submit(std::vector<Request> requests);
  // Hands over the read of `ticket`, read here when no worker has begun it
  // yet, else waited for. Tickets are taken in the order they were queued.
  BuiltinRead take(size_t ticket);

 private:
  void work();

  platform::Env& env_;
  std::mutex mutex_;
  std::condition_variable job_waiting_;
  std::condition_variable read_finished_;
  std::deque<Request> requests_;
  std::map<size_t, BuiltinRead> finished_;
  // The ticket take() waits for (a worker that finishes it wakes it), or
  // kNoTicket.
  static constexpr size_t kNoTicket = static_cast<size_t>(-1);
  size_t wanted_ = kNoTicket;
  bool stopping_ = false;
  // The finished reads take() has moved out of finished_ under one lock,
  // for its next turns; only take() uses it.
  std::map<size_t, BuiltinRead> handed_over_;
  std::vector<std::thread> workers_;
};

}  // namespace dupsift

#endif  // DUPSIFT_LISTING_BUILTIN_READS_H_
