// Jobs run on worker threads come back in the order they were queued,
// whatever order they finish in, however few places there are, and also
// when threads cannot be started or a job throws.
#include "util/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace dupsift::testing {
namespace {

// A job's result tells it apart: job i yields the text of i; every seventh
// job takes longer, so that jobs finish out of order.
struct Result {
  std::string text;
  std::thread::id thread;
};
void run_job(int& job, Result& result) {
  if (job % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  result.text = std::to_string(job);
  result.thread = std::this_thread::get_id();
}

// Starts the first `allowed` threads and then fails as std::thread does
// when the system has no more.
StartThread failing_after(size_t allowed) {
  auto started = std::make_shared<std::atomic<size_t>>(0);
  return [started, allowed](std::function<void()> body) {
    if (started->fetch_add(1) >= allowed) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

// Queues `count` jobs in batches as large as the room allows and takes
// each result after its batch; true when every result is that of its job.
void expect_in_order(OrderedWork<int, Result>& work, int count) {
  int queued = 0;
  for (int taken = 0; taken < count; ++taken) {
    std::vector<int> batch;
    for (size_t room = work.room(); room > 0 && queued < count; --room) batch.push_back(queued++);
    if (queued == count) work.finish();
    work.submit(batch.begin(), batch.end());
    ASSERT_EQ(std::to_string(taken), work.take().text);
  }
}

TEST(OrderedWorkTest, ResultsComeBackInTheOrderQueued) {
  struct Case {
    size_t threads;
    size_t capacity;
  };
  const Case cases[] = {{1, 1}, {2, 3}, {4, 64}, {8, 5}, {0, 0}, {3, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, room " + std::to_string(c.capacity));
    OrderedWork<int, Result> work(run_job, c.threads, c.capacity);
    EXPECT_EQ(c.threads, work.threads());
    expect_in_order(work, 500);
    EXPECT_EQ(c.capacity < 1 ? 1u : c.capacity, work.room());
    EXPECT_EQ(0u, work.pending());
  }
}

TEST(OrderedWorkTest, OneJobAtATimeAndReady) {
  OrderedWork<int, Result> work(run_job, 2, 4);
  for (int job = 0; job < 100; ++job) {
    work.submit(job);
    while (!work.ready()) std::this_thread::yield();
    EXPECT_EQ(std::to_string(job), work.take().text);
  }
  EXPECT_FALSE(work.ready());
}

// Threads that cannot be started leave the work to those that could, or to
// the caller alone: the same results in the same order.
TEST(OrderedWorkTest, GoesOnWithTheThreadsThatCouldBeStarted) {
  for (size_t allowed : {0u, 1u, 3u}) {
    SCOPED_TRACE(std::to_string(allowed) + " threads could be started");
    OrderedWork<int, Result> work(run_job, 6, 8, failing_after(allowed));
    EXPECT_EQ(allowed, work.threads());
    expect_in_order(work, 300);
  }
  // With no worker every job runs on the caller's thread.
  OrderedWork<int, Result> alone(run_job, 4, 8, failing_after(0));
  for (int job = 0; job < 5; ++job) alone.submit(job);
  for (int job = 0; job < 5; ++job) EXPECT_EQ(std::this_thread::get_id(), alone.take().thread);
}

// A job that throws, on a worker or on the caller, throws from the take()
// of its own result; the others are taken as if nothing happened.
TEST(OrderedWorkTest, AJobThatThrowsThrowsFromItsTake) {
  auto throwing = [](int& job, Result& result) {
    if (job % 10 == 3) throw std::runtime_error("job " + std::to_string(job));
    run_job(job, result);
  };
  for (size_t threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    OrderedWork<int, Result> work(throwing, threads, 6);
    int queued = 0;
    for (int taken = 0; taken < 60; ++taken) {
      while (work.room() > 0 && queued < 60) work.submit(queued++);
      if (taken % 10 == 3) {
        EXPECT_THROW(work.take(), std::runtime_error) << taken;
      } else {
        EXPECT_EQ(std::to_string(taken), work.take().text);
      }
    }
  }
}

// A run told its thread's number: the workers' numbers below threads(),
// the caller's threads() itself, so that each thread can keep room of its
// own.
TEST(OrderedWorkTest, ARunIsToldItsThreadsNumber) {
  std::vector<std::thread::id> owner(5);
  std::atomic<bool> shared = false;
  OrderedWork<int, size_t> work(
      [&](int&, size_t& result, size_t thread) {
        // Each number belongs to one thread only.
        if (owner[thread] == std::thread::id()) owner[thread] = std::this_thread::get_id();
        if (owner[thread] != std::this_thread::get_id()) shared = true;
        result = thread;
      },
      4, 16);
  ASSERT_EQ(4u, work.threads());
  int queued = 0;
  for (int taken = 0; taken < 2000; ++taken) {
    while (work.room() > 0 && queued < 2000) work.submit(queued++);
    EXPECT_LE(work.take(), 4u);
  }
  EXPECT_FALSE(shared.load());
  OrderedWork<int, size_t> alone([](int&, size_t& result, size_t thread) { result = thread; }, 0,
                                 4);
  alone.submit(0);
  EXPECT_EQ(0u, alone.take());
}

// Work dropped with jobs queued and not taken, or right after it was made,
// or after finish(), ends without waiting for jobs nobody takes.
TEST(OrderedWorkTest, WorkDroppedWithJobsQueuedEnds) {
  for (size_t threads : {1u, 3u}) {
    { OrderedWork<int, Result> idle(run_job, threads, 8); }
    {
      OrderedWork<int, Result> finished(run_job, threads, 8);
      finished.finish();
    }
    OrderedWork<int, Result> work(run_job, threads, 50);
    for (int job = 0; job < 50; ++job) work.submit(job);
    EXPECT_EQ("0", work.take().text);
    EXPECT_EQ(1u, work.room());
  }
}

}  // namespace
}  // namespace dupsift::testing
