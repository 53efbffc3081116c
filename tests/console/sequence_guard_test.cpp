#include "console/sequence_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

constexpr const char* LONE_ESC = "\x1b[27u";
constexpr const char* ALT_ESC = "\x1b[27;3u";
constexpr const char* ALT_BRACKET = "\x1b[91;3u";

TEST(SequenceGuard, Table) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string handedOn;  // as the bytes arrive, one at a time
    std::string flushed;   // handed on when the wait for the rest runs out
    bool held;             // whether anything is held before the flush
    int charactersBegun = 0;
  };
  const std::string tooLong = "\x1b[" + std::string(31, '1');
  const Case cases[] = {
      // Safe input passes whole.
      {"plain bytes", "ab\r\x7f", "ab\r\x7f", "", false},
      {"xterm key", "\x1b[1;5A", "\x1b[1;5A", "", false},
      {"xterm's form with a key", "\x1b[27;5;9~", "\x1b[27;5;9~", "", false},
      {"SGR mouse report", "\x1b[<0;10;5M", "\x1b[<0;10;5M", "", false},
      {"X10 mouse report with any bytes", "\x1b[M\xff\x80\x9b", "\x1b[M\xff\x80\x9b", "", false},
      {"Alt with a key", "\x1bx", "\x1bx", "", false},
      {"SS3 key", "\x1bOP", "\x1bOP", "", false},
      {"Alt with a control sequence", "\x1b\x1b[A", "\x1b\x1b[A", "", false},
      {"UTF-8 characters", "\xc3\xa9\xe2\x98\xba\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x98\xba\xf0\x9f\x98\x80", "", false, 3},
      {"Alt with a character", "\x1b\xc3\xa9", "\x1b\xc3\xa9", "", false},
      // Unsafe sequences are dropped whole; what follows them passes.
      {"intermediate byte", "\x1b[1$xa", "a", "", false},
      {"private marker on a key", "\x1b[>1ua", "a", "", false},
      {"CSI u without a parameter", "\x1b[u", "", "", false},
      {"CSI ~ without its first parameter", "\x1b[;5~", "", "", false},
      {"xterm's form without its key", "\x1b[27;5~", "", "", false},
      {"parameter beyond an int's use", "\x1b[1114112A", "", "", false},
      {"too many parameters", "\x1b[1;1;1;1;1;1;1;1;1A", "", "", false},
      {"SGR report without its numbers", "\x1b[<;;M", "", "", false},
      {"longer than any terminal sends", tooLong + "A", "A", "", false},
      {"broken off by a control byte", "\x1b[1\x01", "\x01", "", false},
      {"C1 control", "\x9b", "", "", false},
      {"stray continuation byte", "\x80" "a", "a", "", false},
      {"overlong forms", "\xc0\xaf\xe0\x80\x80", "", "", false, 1},
      {"surrogate", "\xed\xa0\x80", "", "", false, 1},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "", "", false, 1},
      {"broken character, then a letter", "\xc3x", "x", "", false, 1},
      // No key starts with three Escs: the first is an Esc of its own.
      {"three Escs and a letter", "\x1b\x1b\x1bx", std::string(LONE_ESC) + LONE_ESC + "\x1bx", "", false},
      // Held until the rest comes or the wait runs out.
      {"lone Esc", "\x1b", "", LONE_ESC, true},
      {"Alt+Esc", "\x1b\x1b", "", ALT_ESC, true},
      {"Alt+[ and digits", "\x1b[2;", "", std::string(ALT_BRACKET) + "2;", true},
      {"Esc, then Alt+[", "\x1b\x1b[", "", std::string(LONE_ESC) + ALT_BRACKET, true},
      {"Alt+[ with a stray intermediate", "\x1b[ ", "", ALT_BRACKET, true},
      {"Esc waits on past a C1 byte", "\x1b\x9b", "", LONE_ESC, true},
      {"Esc and half a character", "\x1b\xc3", "", LONE_ESC, true},
      {"half a character", "\xe2\x98", "", "", true, 1},
  };
  for (const Case& c : cases) {
    SequenceGuard guard;
    std::string out;
    int begun = 0;
    for (const char byte : c.bytes) {
      begun += guard.take(byte, out) ? 1 : 0;
    }
    EXPECT_EQ(out, c.handedOn) << c.name;
    EXPECT_EQ(guard.holding(), c.held) << c.name;
    EXPECT_EQ(begun, c.charactersBegun) << c.name;
    std::string flushed;
    guard.flush(flushed);
    EXPECT_EQ(flushed, c.flushed) << c.name;
    EXPECT_FALSE(guard.holding()) << c.name;
  }
}

}  // namespace
}  // namespace console
