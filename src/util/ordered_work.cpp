#include "util/ordered_work.h"

#include <new>
#include <system_error>

namespace dupsift {

std::thread start_std_thread(std::function<void()> body) { return std::thread(std::move(body)); }

OrderedWorkCore::OrderedWorkCore(size_t capacity)
    : capacity_(capacity < 1 ? 1 : capacity),
      done_(std::make_unique<std::atomic<uint32_t>[]>(capacity_)),
      errors_(std::make_unique<std::exception_ptr[]>(capacity_)) {}

void OrderedWorkCore::start(size_t threads, const StartThread& start) {
  // The threads that could be started do the work; with none, the caller
  // does it all.
  try {
    workers_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) workers_.push_back(start([this, i] { work(i); }));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

void OrderedWorkCore::stop() {
  stopping_.store(true);
  wake_.fetch_add(1);
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void OrderedWorkCore::publish(size_t count) {
  if (count == 0) return;
  uint64_t next = submitted_.load();
  for (uint64_t n = next; n < next + count; ++n) done_[n % capacity_].store(0);
  submitted_.store(next + count);
  if (workers_.empty()) return;
  wake_.fetch_add(1);
  // One sleeping worker is woken here; each worker that finds more jobs
  // waiting wakes the next, so that the caller does not pay for waking
  // them all.
  wake_.notify_one();
}

void OrderedWorkCore::finish() {
  if (finished_.exchange(true)) return;
  wake_.fetch_add(1);
  wake_.notify_all();
}

size_t OrderedWorkCore::take_place() {
  uint64_t number = taken_++;
  size_t place = number % capacity_;
  // A job no worker has begun is run here rather than waited for.
  uint64_t unclaimed = number;
  if (claimed_.compare_exchange_strong(unclaimed, number + 1)) {
    run_place(place, workers_.size());
    return place;
  }
  done_[place].wait(0);
  if (errors_[place]) std::rethrow_exception(std::exchange(errors_[place], nullptr));
  return place;
}

void OrderedWorkCore::work(size_t thread) {
  while (true) {
    uint32_t wake = wake_.load();
    if (stopping_.load()) return;
    uint64_t claimed = claimed_.load();
    if (claimed == submitted_.load()) {
      if (finished_.load()) return;
      // Nothing queued since `wake` was read: sleep until the next publish.
      wake_.wait(wake);
      continue;
    }
    if (!claimed_.compare_exchange_weak(claimed, claimed + 1)) continue;
    if (submitted_.load() > claimed + 1) wake_.notify_one();
    size_t place = claimed % capacity_;
    try {
      run_place(place, thread);
    } catch (...) {
      errors_[place] = std::current_exception();
    }
    done_[place].store(1);
    done_[place].notify_one();
  }
}

}  // namespace dupsift
