// Work done on worker threads ahead of the one thread that queues it and
// takes its results back in the order it was queued: BUILD's reads, the
// pieces of DISPLAY's listing, DUPCONTENTS's blocks of sources.
//
// One thread (the caller) queues jobs and takes their results, oldest
// first; workers claim queued jobs without a lock and sleep only when none
// is queued. A job no worker has begun when its result is taken is run by
// the caller itself rather than waited for, so that the caller never sleeps
// while work it could do is waiting. When no worker thread can be started
// (or none is asked for) every job is run by the caller in take(): one
// thread, the same results.
//
// At most `capacity` jobs are queued and not taken, which bounds what the
// results hold. A job's result is the caller's from take() until it next
// queues a job: a worker then reuses its place, and whatever the result
// held is freed by that worker, not by the caller.
//
// A job that throws on a worker throws again from the take() of its result;
// the jobs after it are not affected.
#ifndef DUPSIFT_UTIL_ORDERED_WORK_H_
#define DUPSIFT_UTIL_ORDERED_WORK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace dupsift {

// Starts a thread running `body`; throws std::system_error (as std::thread
// does) when it cannot. Tests stand in for it to make thread starts fail.
using StartThread = std::function<std::thread(std::function<void()> body)>;
std::thread start_std_thread(std::function<void()> body);

// The machinery of OrderedWork that does not depend on the job and result
// types: the counters, the done flags and the threads.
class OrderedWorkCore {
 public:
  OrderedWorkCore(const OrderedWorkCore&) = delete;
  OrderedWorkCore& operator=(const OrderedWorkCore&) = delete;

  // The worker threads started; 0 when the caller runs every job.
  size_t threads() const { return workers_.size(); }
  // How many more jobs can be queued before the oldest is taken.
  size_t room() const { return capacity_ - pending(); }
  // Jobs queued and not taken yet.
  size_t pending() const { return static_cast<size_t>(submitted_.load() - taken_); }
  // True when the oldest job not taken is done: take() returns at once,
  // without running it.
  bool ready() const { return pending() > 0 && done_[taken_ % capacity_].load() != 0; }
  // Says that no job will be queued any more: a worker that finds none
  // left ends then, instead of sleeping until the work is dropped.
  void finish();

 protected:
  explicit OrderedWorkCore(size_t capacity);
  ~OrderedWorkCore() = default;
  // Starts up to `threads` workers through `start`, as many as it can.
  void start(size_t threads, const StartThread& start);
  // Drops the jobs no worker has begun and joins the workers; called by
  // the derived destructor, while the jobs and results still exist.
  void stop();
  // The place of the next job to queue (only while room() > 0), and the
  // publishing of the `count` jobs placed since the last publish.
  size_t next_place(size_t placed) const { return (submitted_.load() + placed) % capacity_; }
  void publish(size_t count);
  // Takes the oldest job: runs it here when no worker has begun it, else
  // waits for it; rethrows what it threw on a worker. Returns its place.
  size_t take_place();
  // Runs the job at `place` into its result on thread number `thread`;
  // may throw.
  virtual void run_place(size_t place, size_t thread) = 0;

  const size_t capacity_;

 private:
  void work(size_t thread);

  std::unique_ptr<std::atomic<uint32_t>[]> done_;
  std::unique_ptr<std::exception_ptr[]> errors_;
  // Jobs queued, and jobs a worker (or take) has begun; only the queuing
  // thread raises the first, each claim the second by one.
  std::atomic<uint64_t> submitted_{0};
  std::atomic<uint64_t> claimed_{0};
  // Changed at every publish and at the end, for the workers that sleep.
  std::atomic<uint32_t> wake_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> finished_{false};
  uint64_t taken_ = 0;  // results handed over; the caller's own
  std::vector<std::thread> workers_;
};

// Jobs of type `Job` turned into results of type `Result` by `run`, which
// is called on the workers, several at once, and on the caller. Both types
// are default-constructible; a result's place is reused, so that `run` may
// keep what the result held before (a buffer to fill again).
//
// A run that keeps room of its own for each thread (RunOnThread) is told
// the thread's number: the workers are numbered from 0 to threads() - 1,
// the caller is number threads().
template <typename Job, typename Result>
class OrderedWork final : public OrderedWorkCore {
 public:
  using Run = std::function<void(Job& job, Result& result)>;
  using RunOnThread = std::function<void(Job& job, Result& result, size_t thread)>;

  OrderedWork(Run run, size_t threads, size_t capacity,
              const StartThread& start_thread = start_std_thread)
      : OrderedWork(RunOnThread([run = std::move(run)](Job& job, Result& result, size_t) {
                      run(job, result);
                    }),
                    threads, capacity, start_thread) {}
  OrderedWork(RunOnThread run, size_t threads, size_t capacity,
              const StartThread& start_thread = start_std_thread)
      : OrderedWorkCore(capacity),
        run_(std::move(run)),
        jobs_(std::make_unique<Job[]>(capacity_)),
        results_(std::make_unique<Result[]>(capacity_)) {
    start(threads, start_thread);
  }
  ~OrderedWork() { stop(); }

  // Queues one job (only while room() > 0).
  void submit(Job job) {
    jobs_[next_place(0)] = std::move(job);
    publish(1);
  }
  // Queues the jobs of [first, last), moved from, no more than room(),
  // waking the workers once.
  template <typename Iterator>
  void submit(Iterator first, Iterator last) {
    size_t count = 0;
    for (; first != last; ++first) jobs_[next_place(count++)] = std::move(*first);
    publish(count);
  }
  // The result of the oldest job not taken yet (only while one is queued).
  Result& take() { return results_[take_place()]; }

 private:
  void run_place(size_t place, size_t thread) override {
    run_(jobs_[place], results_[place], thread);
  }

  RunOnThread run_;
  std::unique_ptr<Job[]> jobs_;
  std::unique_ptr<Result[]> results_;
};

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_ORDERED_WORK_H_
