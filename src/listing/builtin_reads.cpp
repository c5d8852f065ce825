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

BuiltinReadPool::BuiltinReadPool(platform::Env& env, size_t threads) : env_(env) {
  if (threads < 1) threads = 1;
  workers_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

BuiltinReadPool::~BuiltinReadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    requests_.clear();
  }
  job_waiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void BuiltinReadPool::submit(std::vector<Request> requests) {
  if (requests.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Request& request : requests) requests_.push_back(std::move(request));
  }
  job_waiting_.notify_all();
}

BuiltinRead BuiltinReadPool::take(size_t ticket) {
  // The scanner takes every finished read at once, so that it locks once
  // for many turns, and is woken only for the read it waits for.
  auto ready = handed_over_.find(ticket);
  if (ready == handed_over_.end()) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      handed_over_.merge(finished_);
      ready = handed_over_.find(ticket);
      if (ready != handed_over_.end()) break;
      // A read no worker has begun is read here rather than waited for.
      if (!requests_.empty() && requests_.front().ticket == ticket) {
        Request request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        return read_builtin(env_, request.path);
      }
      wanted_ = ticket;
      read_finished_.wait(lock);
      wanted_ = kNoTicket;
    }
  }
  BuiltinRead read = std::move(ready->second);
  handed_over_.erase(ready);
  return read;
}

// Each worker takes a few requests at a time, so that the lock is taken
// less often than there are archives.
void BuiltinReadPool::work() {
  constexpr size_t kRequestsPerTake = 4;
  std::vector<Request> taken;
  std::vector<std::pair<size_t, BuiltinRead>> reads;
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    job_waiting_.wait(lock, [this] { return stopping_ || !requests_.empty(); });
    if (stopping_) return;
    taken.clear();
    while (!requests_.empty() && taken.size() < kRequestsPerTake) {
      taken.push_back(std::move(requests_.front()));
      requests_.pop_front();
    }
    lock.unlock();
    reads.clear();
    for (const Request& request : taken) {
      reads.emplace_back(request.ticket, read_builtin(env_, request.path));
    }
    lock.lock();
    bool wanted = false;
    for (auto& [ticket, read] : reads) {
      wanted = wanted || ticket == wanted_;
      finished_.emplace(ticket, std::move(read));
    }
    // Only the scanner waits here, and only for one read.
    if (wanted) read_finished_.notify_one();
  }
}

}  // namespace dupsift
