#include "listing/builtin_reads.h"

#include <utility>

#include "listing/builtin/builtin_reader.h"

namespace dupsift {

BuiltinRead read_builtin(platform::Env& env, const std::string& path) {
  BuiltinRead read;
  read.queried = env.query_file_info(path, &read.info, &read.error, &read.opened);
  if (read.queried) read.result = builtin::read_archive_file(env, path);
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
    jobs_.clear();
  }
  job_waiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void BuiltinReadPool::submit(size_t ticket, std::string path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(Job{ticket, std::move(path)});
  }
  job_waiting_.notify_one();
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

void BuiltinReadPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    job_waiting_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    BuiltinRead read = read_builtin(env_, job.path);
    lock.lock();
    finished_.emplace(job.ticket, std::move(read));
    // Only the scanner waits here.
    read_finished_.notify_one();
  }
}

}  // namespace dupsift
