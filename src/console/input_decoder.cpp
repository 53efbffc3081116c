#include "console/input_decoder.h"

#include <utility>

namespace console {

std::optional<InputDecoder> InputDecoder::open(std::string_view term) {
  auto termKey = TermKeyAdapter::open(term, ESCAPE_WAIT_TIME);
  if (!termKey) {
    return std::nullopt;
  }
  return InputDecoder(std::move(*termKey));
}

void InputDecoder::feed(std::string_view bytes) {
  for (const char byte : bytes) {
    take(byte);
  }
  pushQueued();
}

void InputDecoder::take(char byte) {
  rewritten_.clear();
  if (rewriter_.take(byte, rewritten_)) {
    ++sequenceStarts_;
  }
  pass(rewritten_);
}

void InputDecoder::pass(std::string_view bytes) {
  for (const char byte : bytes) {
    if (guard_.take(byte, queued_)) {
      ++sequenceStarts_;  // a UTF-8 character begins
    }
  }
}

void InputDecoder::pushQueued() {
  if (!queued_.empty()) {
    queued_.erase(0, termKey_.push(queued_));
  }
}

std::optional<InputEvent> InputDecoder::next(std::chrono::nanoseconds now) {
  for (;;) {
    pushQueued();
    TermKeyAdapter::Reading reading = termKey_.read();
    if (reading.status == TermKeyAdapter::Status::READ) {
      pendingSince_.reset();
      if (reading.event) {
        return reading.event;
      }
      continue;
    }
    const bool unfinished = reading.status == TermKeyAdapter::Status::UNFINISHED ||
                            rewriter_.holding() || guard_.holding() || !queued_.empty();
    if (!unfinished) {
      pendingSince_.reset();
      return std::nullopt;
    }
    // The wait runs from the first look at the sequence now unfinished, not at one before it
    // that ended without a key (a report dropped, say).
    if (!pendingSince_ || sequenceStarts_ != startsWhenPending_) {
      pendingSince_ = now;
      startsWhenPending_ = sequenceStarts_;
    }
    // Bytes still queued mean libtermkey's buffer is full of one unfinished sequence: no use
    // waiting, but what is held here is still arriving, and is given up only when its wait runs out.
    const bool bufferFull = !queued_.empty();
    if (now - *pendingSince_ < ESCAPE_WAIT_TIME && !bufferFull) {
      return std::nullopt;
    }
    if (!bufferFull) {
      rewritten_.clear();
      rewriter_.release(rewritten_);
      pass(rewritten_);
      guard_.flush(queued_);
      pushQueued();
    }
    reading = termKey_.readForced();
    pendingSince_.reset();
    if (reading.status != TermKeyAdapter::Status::READ) {
      return std::nullopt;
    }
    if (reading.event) {
      return reading.event;
    }
  }
}

std::optional<std::chrono::nanoseconds> InputDecoder::pendingDeadline() const {
  if (!pendingSince_) {
    return std::nullopt;
  }
  return *pendingSince_ + ESCAPE_WAIT_TIME;
}

}  // namespace console
