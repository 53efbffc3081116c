// Terminal input bytes to PC key pairs and mouse events, with the time passed in by the caller.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/input_event.h"
#include "console/input_tokenizer.h"
#include "console/key_decoder.h"
#include "console/legacy_forms.h"
#include "console/sequence_guard.h"
#include "console/termkey_adapter.h"

namespace console {

// Decodes the byte stream from a terminal, never touching a file descriptor: the caller feeds
// what it read and asks for events, passing the monotonic time of each call. The bytes go through
// the legacy-form rewriter and the sequence guard to libtermkey.
class InputDecoder {
 public:
  // A decoder for the terminal named `term` as in TERM; an empty or unknown name decodes the
  // ECMA-48 forms only. nullopt when libtermkey cannot be set up.
  static std::optional<InputDecoder> open(std::string_view term);

  // Appends bytes read from the terminal; they may end anywhere, even inside a sequence.
  void feed(std::string_view bytes);

  // The next event in arrival order, or nullopt when none is complete yet. An unfinished sequence
  // is held until ESCAPE_WAIT_TIME after the call that first found it unfinished, then taken as
  // it stands. Keys the PC has no code for, and other reports, are skipped.
  std::optional<InputEvent> next(std::chrono::nanoseconds now);

  // When next() should be called again for held bytes; nullopt when nothing is held. Valid after
  // next() has returned nullopt.
  std::optional<std::chrono::nanoseconds> pendingDeadline() const;

 private:
  explicit InputDecoder(TermKeyAdapter termKey) : termKey_(std::move(termKey)) {}

  void take(char byte);
  void pass(std::string_view bytes);
  void pushQueued();

  LegacyFormRewriter rewriter_;
  SequenceGuard guard_;
  TermKeyAdapter termKey_;
  std::string rewritten_;  // what the rewriter hands on for one byte
  std::string queued_;     // bytes for libtermkey that its buffer had no room for yet
  std::optional<std::chrono::nanoseconds> pendingSince_;
  unsigned sequenceStarts_ = 0;     // counts the sequences (and UTF-8 characters) begun
  unsigned startsWhenPending_ = 0;  // the count when pendingSince_ was set
};

}  // namespace console
