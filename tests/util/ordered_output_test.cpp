// Pieces formatted on worker threads reach the stream in the order they
// were handed in, whatever order they are finished in, also when a piece's
// own buffer cannot grow.
#include "util/ordered_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "support/report_capture.h"
#include "util/format.h"

namespace dupsift::testing {
namespace {

// The text of one item: its number, and for every seventh item a long
// line, so that pieces differ in size and in the time they take.
void format_item(size_t item, OutputBuffer& out) {
  out.append("item ");
  out.append_decimal(static_cast<int64_t>(item), 6);
  if (item % 7 == 0) out.append_text("", static_cast<int>(item % 500));
  out.append('\n');
}

std::string expected_text(size_t items) {
  OutputBuffer out(nullptr);
  for (size_t item = 0; item < items; ++item) format_item(item, out);
  return std::string(out.bytes());
}

// What the stream holds after `items` items are handed in, `per_piece` at a
// time, to an output of `workers` threads and `max_pieces` slots writing
// through a buffer of `capacity` bytes, followed by a line of the caller's
// own. `formatting` is called before each piece's formatting.
std::string ordered(size_t items, size_t per_piece, size_t workers, size_t max_pieces,
                    size_t capacity, const OrderedOutput::Format& formatting = nullptr,
                    const StartThread& start_thread = start_std_thread) {
  ReportCapture capture;
  {
    OutputBuffer out(capture.file(), capacity);
    OrderedOutput output(
        out,
        [&](size_t begin, size_t end, OutputBuffer& piece) {
          if (formatting) formatting(begin, end, piece);
          for (size_t item = begin; item < end; ++item) format_item(item, piece);
        },
        workers, max_pieces, start_thread);
    for (size_t begin = 0; begin < items; begin += per_piece) {
      output.add(begin, std::min(items, begin + per_piece));
    }
    output.drain();
    out.append("the caller's line\n");
  }
  return capture.text();
}

TEST(OrderedOutputTest, PiecesAreWrittenInTheOrderTheyWereHandedIn) {
  struct Case {
    size_t items, per_piece, workers, max_pieces, capacity;
  } cases[] = {
      {0, 10, 4, 10, 4096},       // nothing handed in
      {1, 10, 4, 10, 4096},       // one item, fewer than a piece
      {5000, 1, 4, 10, 4096},     // many small pieces
      {5000, 333, 4, 2, 64},      // few slots, a stream buffer smaller than a piece
      {5000, 333, 1, 1, 4096},    // one worker, one slot
      {5000, 333, 12, 30, 4096},  // more workers than pieces in flight need
      {5000, 333, 0, 4, 64},      // no workers: formatted in add()
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.items << " items by " << c.per_piece << ", " << c.workers
                                      << " workers, " << c.max_pieces << " slots");
    EXPECT_EQ(expected_text(c.items) + "the caller's line\n",
              ordered(c.items, c.per_piece, c.workers, c.max_pieces, c.capacity));
  }
}

TEST(OrderedOutputTest, APieceWhoseBufferCannotGrowIsFormattedIntoTheStreamsBuffer) {
  // Every third piece runs out of memory half way in its own buffer.
  std::atomic<int> refused = 0;
  auto short_of_memory = [&](size_t begin, size_t, OutputBuffer& piece) {
    if (piece.stream() == nullptr && (begin / 100) % 3 == 0) {
      format_item(begin, piece);
      ++refused;
      throw std::bad_alloc();
    }
  };
  EXPECT_EQ(expected_text(3000) + "the caller's line\n",
            ordered(3000, 100, 4, 6, 4096, short_of_memory));
  EXPECT_EQ(10, refused.load());
}

}  // namespace
}  // namespace dupsift::testing

namespace dupsift::testing {
namespace {

TEST(OrderedOutputTest, GoesOnWithTheThreadsThatCouldBeStarted) {
  for (size_t allowed : {0u, 1u, 2u}) {
    SCOPED_TRACE(std::to_string(allowed) + " threads could be started");
    auto started = std::make_shared<std::atomic<size_t>>(0);
    StartThread failing = [started, allowed](std::function<void()> body) {
      if (started->fetch_add(1) >= allowed) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(body));
    };
    EXPECT_EQ(expected_text(4000) + "the caller's line\n",
              ordered(4000, 250, 4, 6, 4096, nullptr, failing));
  }
}

}  // namespace
}  // namespace dupsift::testing
