// The key sequences of rxvt and the Linux console that libtermkey would split into separate keys
// or drop, rewritten into the xterm form of the same key as they arrive.
//
// Forms: ESC [ [ A-E (Linux F1-F5); ESC [ a-d (rxvt Shift+arrow); ESC O a-d (rxvt Ctrl+arrow);
// ESC [ n $ ^ @ (rxvt Shift, Ctrl, Ctrl+Shift with a numbered key); ESC O m X (old xterm
// modifiers on SS3 keys). Every other byte passes unchanged and in order.
#pragma once

#include <string>

namespace console {

class LegacyFormRewriter {
 public:
  // Takes the next byte and appends to `out` what can be handed on now: the byte itself, the
  // bytes held before it, or the xterm form of the legacy sequence it completes. True when the
  // byte is an Esc that is now held as the start of a sequence.
  bool take(char byte, std::string& out);

  // Appends what is held as it stands (its wait ran out) and holds nothing more.
  void release(std::string& out);

  // Whether the start of a sequence is held, waiting for more.
  bool holding() const { return !held_.empty(); }

 private:
  std::string held_;  // starts with Esc; never longer than the longest legacy form
};

}  // namespace console
