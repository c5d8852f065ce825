// One output made in pieces on worker threads and written in the order the
// pieces were handed in: a listing whose lines cost more to make than to
// write. Each piece is a range of items that the caller's format function
// turns into text; one writer thread hands the pieces to the output buffer
// in order, so the bytes are those a single thread formatting every piece
// into the buffer would write.
//
// At most `max_pieces` pieces are handed in and not yet written; add()
// waits for the oldest to be written beyond that, which bounds the memory
// the pieces take.
#ifndef DUPSIFT_UTIL_ORDERED_OUTPUT_H_
#define DUPSIFT_UTIL_ORDERED_OUTPUT_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "util/format.h"

namespace dupsift {

class OrderedOutput {
 public:
  // Appends the text of the items [begin, end) to `out`. Called on the
  // worker threads, several at once, for buffers without a stream (and on
  // the writer with `out` itself for a piece whose buffer could not grow).
  using Format = std::function<void(size_t begin, size_t end, OutputBuffer& out)>;

  // Formats on `workers` threads and writes to `out`, which nothing else
  // touches until drain() returns. With no workers (or when no thread can
  // be started) add() formats each piece straight into `out` itself.
  OrderedOutput(OutputBuffer& out, Format format, size_t workers, size_t max_pieces);
  // Writes what was handed in and ends the threads.
  ~OrderedOutput();
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // Hands in the piece of items [begin, end), after every piece before it.
  void add(size_t begin, size_t end);
  // Returns once every piece handed in has been written to the buffer.
  void drain();

 private:
  struct Slot {
    size_t begin = 0;
    size_t end = 0;
    bool formatted = false;
    // Formatting into the slot's own buffer ran out of memory: the writer
    // formats the piece into the output buffer instead.
    bool direct = false;
    std::unique_ptr<OutputBuffer> buffer;
  };
  void start_threads(size_t workers);
  void stop_threads();
  void format_pieces();
  void write_pieces();

  OutputBuffer& out_;
  Format format_;
  bool parallel_ = false;
  std::mutex mutex_;
  std::condition_variable piece_added_;      // the workers wait for it
  std::condition_variable piece_formatted_;  // the writer waits for it
  std::condition_variable piece_written_;    // add() and drain() wait for it
  // Piece n lives in slot n % slots_.size() from add() until written.
  std::vector<Slot> slots_;
  size_t added_ = 0;    // pieces handed in
  size_t taken_ = 0;    // pieces a worker has begun
  size_t written_ = 0;  // pieces written
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_ORDERED_OUTPUT_H_
