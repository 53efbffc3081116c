// Hands on only the terminal input that libtermkey reads safely: whole control sequences of the
// forms keys and mouse reports take, whole UTF-8 characters, and single bytes below 0x80.
//
// libtermkey misreads, and can crash on, control sequences with intermediate bytes or private
// markers, CSI u or CSI ~ without a first parameter, parameters too large for an int, C1
// controls and broken UTF-8; none of those is a key, so they are dropped whole, and nothing
// handed on ever joins into a sequence that the terminal did not send. An Esc is never handed on
// while it could still wait for more: a lone Esc, Alt+Esc and Alt+[ go on in forms that libtermkey
// reads at once.
#pragma once

#include <string>

namespace console {

class SequenceGuard {
 public:
  // Takes the next byte and appends to `out` what is now known to be safe. True when the byte
  // begins a UTF-8 character (not an Esc) with nothing held before it.
  bool take(char byte, std::string& out);

  // The wait for the rest ran out: appends what is held the way it was typed (Esc, Alt+Esc,
  // Alt+[ and the digits after it), as long as it holds nothing a key cannot; a half character
  // is dropped. Holds nothing afterwards.
  void flush(std::string& out);

  // Whether an unfinished sequence or character is held.
  bool holding() const { return !held_.empty(); }

 private:
  std::string held_;  // an unfinished control sequence or UTF-8 character, checked when complete
  int rawBytes_ = 0;  // bytes of an X10 mouse report still to come, handed on unchecked
};

}  // namespace console
