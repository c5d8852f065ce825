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
  std::unique_lock<std::mutex> lock(mutex_);
  auto found = finished_.end();
  read_finished_.wait(lock, [&] {
    found = finished_.find(ticket);
    return found != finished_.end();
  });
  BuiltinRead read = std::move(found->second);
  finished_.erase(found);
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
    for (auto& [ticket, read] : reads) finished_.emplace(ticket, std::move(read));
    // Only the scanner waits here.
    read_finished_.notify_one();
  }
}

}  // namespace dupsift
