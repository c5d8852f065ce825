/*
 * Turns ranges of items into text ahead of time while the calling thread alone writes to the
 * output. add() queues a range, format_piece() fills the buffer of its place on whichever thread
 * claims it, and write_oldest() copies the results out in queue order.
 */
#include "util/ordered_output.h"

#include <new>
#include <utility>

namespace dupsift {

OrderedOutput::OrderedOutput(OutputBuffer& out, Format format, size_t workers, size_t max_pieces,
                             const StartThread& start_thread)
    : out_(out),
      format_(std::move(format)),
      work_([this](Piece& piece, Text& text) { format_piece(piece, text); }, workers, max_pieces,
            start_thread) {}

// Must drain before the members go: the destructor of work_ drops jobs no worker has begun, and
// their text would be lost.
OrderedOutput::~OrderedOutput() { drain(); }

void OrderedOutput::format_piece(const Piece& piece, Text& text) {
  text.begin = piece.begin;
  text.end = piece.end;
  text.direct = false;
  try {
    if (!text.buffer) text.buffer = std::make_unique<OutputBuffer>(nullptr);
    text.buffer->clear();
    format_(piece.begin, piece.end, *text.buffer);
  } catch (const std::bad_alloc&) {
    // Partial text is dropped because write_oldest() formats the whole range again.
    if (text.buffer) text.buffer->clear();
    text.direct = true;
  }
}

void OrderedOutput::add(size_t begin, size_t end) {
  if (work_.threads() == 0) {
    format_(begin, end, out_);
    return;
  }
  // With every place in use, submit() would overwrite a piece not yet written.
  if (work_.room() == 0) write_oldest();
  work_.submit(Piece{begin, end});
  while (work_.ready()) write_oldest();
}

void OrderedOutput::drain() {
  while (work_.pending() > 0) write_oldest();
}

void OrderedOutput::write_oldest() {
  Text& text = work_.take();
  if (text.direct) {
    // The output buffer writes to its stream as it fills, without growing.
    format_(text.begin, text.end, out_);
    text.direct = false;
    return;
  }
  out_.write_block(text.buffer->bytes());
  text.buffer->clear();
}

}  // namespace dupsift
