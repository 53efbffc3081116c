#include "console/legacy_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

TEST(LegacyFormRewriter, Table) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string handedOn;  // as the bytes arrive, one at a time
    std::string released;  // what is still held, handed on when its wait runs out
    int escsHeld;          // how many bytes began a held sequence
  };
  const Case cases[] = {
      // Rewritten into the xterm form.
      {"Linux F1", "\x1b[[A", "\x1bOP", "", 1},
      {"Linux F5", "\x1b[[E", "\x1b[15~", "", 1},
      {"rxvt Shift+Up", "\x1b[a", "\x1b[1;2A", "", 1},
      {"rxvt Shift+Left", "\x1b[d", "\x1b[1;2D", "", 1},
      {"rxvt Ctrl+Down", "\x1bOb", "\x1b[1;5B", "", 1},
      {"rxvt Shift+F11", "\x1b[23$", "\x1b[23;2~", "", 1},
      {"rxvt Ctrl+Delete", "\x1b[3^", "\x1b[3;5~", "", 1},
      {"rxvt Ctrl+Shift+F2", "\x1b[12@", "\x1b[12;6~", "", 1},
      {"old xterm Shift+F1", "\x1bO2P", "\x1b[1;2P", "", 1},
      {"old xterm Ctrl+Up", "\x1bO5A", "\x1b[1;5A", "", 1},
      {"Alt with a legacy form", "\x1b\x1b[a", "\x1b\x1b[1;2A", "", 2},
      {"two in a row", "\x1b[[B\x1bOc", "\x1bOQ\x1b[1;5C", "", 2},
      // Everything else passes unchanged, in order.
      {"plain bytes", "ab\r", "ab\r", "", 0},
      {"xterm Up", "\x1b[A", "\x1b[A", "", 1},
      {"xterm F5", "\x1b[15~", "\x1b[15~", "", 1},
      {"xterm F1", "\x1bOP", "\x1bOP", "", 1},
      {"three digits are no rxvt form", "\x1b[123$", "\x1b[123$", "", 1},
      {"Linux form past F5", "\x1b[[F", "\x1b[[F", "", 1},
      {"old xterm modifier on no SS3 key", "\x1bO5Z", "\x1bO5Z", "", 1},
      {"Alt+x", "\x1bx", "\x1bx", "", 1},
      {"the Esc that breaks a form off starts the next", "\x1b[1\x1b[a", "\x1b[1\x1b[1;2A", "", 2},
      // Held while it may still be a legacy form.
      {"lone Esc", "\x1b", "", "\x1b", 1},
      {"a letter, then Esc", "a\x1b", "a", "\x1b", 1},
      {"Linux prefix", "\x1b[[", "", "\x1b[[", 1},
      {"rxvt digits", "\x1b[24", "", "\x1b[24", 1},
      {"old xterm digit", "\x1bO5", "", "\x1bO5", 1},
  };
  for (const Case& c : cases) {
    LegacyFormRewriter rewriter;
    std::string out;
    int escsHeld = 0;
    for (const char byte : c.bytes) {
      escsHeld += rewriter.take(byte, out) ? 1 : 0;
    }
    EXPECT_EQ(out, c.handedOn) << c.name;
    EXPECT_EQ(escsHeld, c.escsHeld) << c.name;
    EXPECT_EQ(rewriter.holding(), !c.released.empty()) << c.name;
    std::string released;
    rewriter.release(released);
    EXPECT_EQ(released, c.released) << c.name;
    EXPECT_FALSE(rewriter.holding()) << c.name;
  }
}

}  // namespace
}  // namespace console
