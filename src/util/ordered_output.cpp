/*
 * Passes pieces through a ring of slots from the caller to the workers to one writer. add() fills
 * the next slot, a worker takes the oldest untaken piece and formats it with the lock released,
 * and the writer waits for the slot of piece written_. Under mutex_, written_ <= taken_ <= added_
 * holds.
 */
#include "util/ordered_output.h"

#include <new>
#include <system_error>
#include <utility>

namespace dupsift {

OrderedOutput::OrderedOutput(OutputBuffer& out, Format format, size_t workers, size_t max_pieces)
    : out_(out), format_(std::move(format)), slots_(max_pieces < 1 ? 1 : max_pieces) {
  if (workers > 0) start_threads(workers);
}

OrderedOutput::~OrderedOutput() {
  // The writer quits on stopping_ even while its next piece is still being formatted, so draining
  // must come first.
  drain();
  stop_threads();
}

void OrderedOutput::start_threads(size_t workers) {
  try {
    threads_.reserve(workers + 1);
    threads_.emplace_back([this] { write_pieces(); });
    // A failed start keeps the earlier threads: 2 workers started out of 4 still run in parallel.
    for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { format_pieces(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  // The writer and at least one worker, or each piece formatted in add().
  parallel_ = threads_.size() >= 2;
  if (!parallel_) stop_threads();
}

void OrderedOutput::stop_threads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  piece_added_.notify_all();
  piece_formatted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void OrderedOutput::add(size_t begin, size_t end) {
  if (!parallel_) {
    format_(begin, end, out_);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // With 4 slots, added_ 6 and written_ 2, piece 6 would overwrite slot 2, which piece 2 still
    // holds, so this waits.
    piece_written_.wait(lock, [this] { return added_ - written_ < slots_.size(); });
    Slot& slot = slots_[added_ % slots_.size()];
    slot.begin = begin;
    slot.end = end;
    ++added_;
  }
  piece_added_.notify_one();
}

void OrderedOutput::drain() {
  if (!parallel_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  piece_written_.wait(lock, [this] { return written_ == added_; });
}

void OrderedOutput::format_pieces() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    piece_added_.wait(lock, [this] { return stopping_ || taken_ < added_; });
    if (taken_ == added_) return;
    size_t piece = taken_++;
    Slot& slot = slots_[piece % slots_.size()];
    std::unique_ptr<OutputBuffer> buffer = std::move(slot.buffer);
    size_t begin = slot.begin;
    size_t end = slot.end;
    lock.unlock();
    bool direct = false;
    try {
      if (!buffer) buffer = std::make_unique<OutputBuffer>(nullptr);
      format_(begin, end, *buffer);
    } catch (const std::bad_alloc&) {
      // The direct path never clears the buffer, so partial text left here would precede the
      // slot's next piece.
      if (buffer) buffer->clear();
      direct = true;
    }
    lock.lock();
    slot.buffer = std::move(buffer);
    slot.direct = direct;
    slot.formatted = true;
    // A later piece needs no wake-up: the writer checks its flag on reaching it, before sleeping.
    if (piece == written_) piece_formatted_.notify_one();
  }
}

void OrderedOutput::write_pieces() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Slot* slot = nullptr;
    piece_formatted_.wait(lock, [this, &slot] {
      if (written_ < added_ && slots_[written_ % slots_.size()].formatted) {
        slot = &slots_[written_ % slots_.size()];
        return true;
      }
      return stopping_;
    });
    if (slot == nullptr) return;
    // The slot can be read unlocked because add() cannot reuse it until written_ advances.
    lock.unlock();
    if (slot->direct) {
      // The output buffer writes to its stream as it fills, without
      // growing.
      format_(slot->begin, slot->end, out_);
    } else {
      out_.write_block(slot->buffer->bytes());
      slot->buffer->clear();
    }
    lock.lock();
    slot->formatted = false;
    slot->direct = false;
    ++written_;
    piece_written_.notify_all();
  }
}

}  // namespace dupsift
