// One output made in pieces on worker threads and written in the order the
// pieces were handed in: a listing whose lines cost more to make than to
// write. Each piece is a range of items that the caller's format function
// turns into text in a buffer of its own, through OrderedWork; the caller's
// thread writes the finished pieces to the output buffer in order, so the
// bytes are those a single thread formatting every piece into the buffer
// would write.
//
// At most `max_pieces` pieces are handed in and not yet written; add()
// writes the oldest (formatting it itself when no worker has begun it)
// beyond that, which bounds the memory the pieces take.
#ifndef DUPSIFT_UTIL_ORDERED_OUTPUT_H_
#define DUPSIFT_UTIL_ORDERED_OUTPUT_H_

#include <cstddef>
#include <functional>
#include <memory>

#include "util/format.h"
#include "util/ordered_work.h"

namespace dupsift {

class OrderedOutput {
 public:
  // Appends the text of the items [begin, end) to `out`. Called on the
  // worker threads, several at once, for buffers without a stream (and on
  // the caller's thread with `out` itself for a piece whose buffer could
  // not grow, or every piece when there is no worker).
  using Format = std::function<void(size_t begin, size_t end, OutputBuffer& out)>;

  // Formats on `workers` threads and writes to `out`, which nothing else
  // touches until drain() returns. With no workers (or when no thread can
  // be started) add() formats each piece straight into `out` itself.
  OrderedOutput(OutputBuffer& out, Format format, size_t workers, size_t max_pieces,
                const StartThread& start_thread = start_std_thread);
  // Writes what was handed in and ends the threads.
  ~OrderedOutput();
  OrderedOutput(const OrderedOutput&) = delete;
  OrderedOutput& operator=(const OrderedOutput&) = delete;

  // Hands in the piece of items [begin, end), after every piece before it,
  // and writes the pieces already formatted.
  void add(size_t begin, size_t end);
  // Returns once every piece handed in has been written to the buffer.
  void drain();

 private:
  struct Piece {
    size_t begin = 0;
    size_t end = 0;
  };
  struct Text {
    size_t begin = 0;
    size_t end = 0;
    // Formatting into the piece's own buffer ran out of memory: the caller
    // formats the piece into the output buffer instead.
    bool direct = false;
    std::unique_ptr<OutputBuffer> buffer;
  };
  void format_piece(const Piece& piece, Text& text);
  // Writes the oldest piece not written yet.
  void write_oldest();

  OutputBuffer& out_;
  Format format_;
  OrderedWork<Piece, Text> work_;
};

}  // namespace dupsift

#endif  // DUPSIFT_UTIL_ORDERED_OUTPUT_H_
