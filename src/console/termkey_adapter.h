// libtermkey behind the program's own types: bytes in, key pairs and mouse events out. No other
// file sees libtermkey.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "console/input_event.h"

struct TermKey;

namespace console {

class TermKeyAdapter {
 public:
  // libtermkey set up for the terminal named `term` as in TERM (an empty or unknown name decodes
  // the ECMA-48 forms only), with its terminfo strings filtered; nullopt when it cannot be set up
  // (it runs out of memory). `escapeWait` is what libtermkey is told an Esc waits for more.
  static std::optional<TermKeyAdapter> open(std::string_view term, std::chrono::milliseconds escapeWait);

  // Hands bytes to libtermkey; returns how many its buffer took (0 when it is full).
  std::size_t push(std::string_view bytes);

  enum class Status {
    READ,        // a whole sequence was taken; `event` is empty when it is no key the PC has
    UNFINISHED,  // the bytes held may be the start of a longer sequence
    NOTHING,     // no bytes held
  };
  struct Reading {
    Status status;
    std::optional<InputEvent> event;
  };

  // The next sequence in the buffer.
  Reading read();
  // The next sequence, taking an unfinished one as it stands.
  Reading readForced();

 private:
  struct Deleter {
    void operator()(TermKey* termKey) const;
  };
  explicit TermKeyAdapter(TermKey* termKey) : termKey_(termKey) {}

  std::unique_ptr<TermKey, Deleter> termKey_;
};

}  // namespace console
