// Terminal input bytes to PC key pairs and mouse events, with the time passed in by the caller.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/key_decoder.h"

namespace console {

// How long the bytes of an unfinished escape sequence wait for the rest before they are taken
// as they stand; a lone Esc press thus becomes the key 27 after this time.
inline constexpr std::chrono::milliseconds ESCAPE_WAIT_TIME{20};

// A mouse report in the X10-compatible form (CSI ? 1000 h); SGR reports decode the same way.
struct MouseEvent {
  int button;    // 1 left, 2 middle, 3 right, 4 and 5 the wheel; 0 on an X10 release, which names none
  bool pressed;  // false: released
  int row;       // 1-based, 1 at the top
  int column;    // 1-based, 1 at the left

  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

using InputEvent = std::variant<KeyPair, MouseEvent>;

// Decodes the byte stream from a terminal with libtermkey, never touching a file descriptor: the
// caller feeds what it read and asks for events, passing the monotonic time of each call.
class InputDecoder {
 public:
  // `term` is the terminal's name as in TERM; an empty or unknown name decodes the ECMA-48 forms
  // only. Throws std::runtime_error when libtermkey cannot be set up.
  explicit InputDecoder(std::string_view term);
  ~InputDecoder();
  InputDecoder(InputDecoder&&) noexcept;
  InputDecoder& operator=(InputDecoder&&) noexcept;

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
  struct TermKeyDeleter {
    void operator()(TermKey* termKey) const;
  };

  void rewriteByte(char byte);
  void pass(std::string_view bytes);
  void guardByte(char byte);
  void flushGuard();
  void queue(std::string_view bytes);
  void pushQueued();
  std::optional<InputEvent> toEvent(const TermKeyKey& key);

  std::unique_ptr<TermKey, TermKeyDeleter> termKey_;
  std::string held_;    // the start of a sequence that may still turn out to need rewriting
  std::string guard_;   // an unfinished control sequence or UTF-8 character, checked when complete
  int rawBytes_ = 0;    // bytes of an X10 mouse report still to come, handed on unchecked
  std::string queued_;  // bytes for libtermkey that its buffer had no room for yet
  std::optional<std::chrono::nanoseconds> pendingSince_;
  unsigned sequenceStarts_ = 0;     // counts the sequences (and UTF-8 characters) begun
  unsigned startsWhenPending_ = 0;  // the count when pendingSince_ was set
};

}  // namespace console
