#include "console/terminal/terminal_type.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

TEST(TerminalType, OnlyAnsiCursorAddressingPasses) {
  const struct {
    const char* cursorAddress;
    bool ansi;
  } CASES[] = {
      {"\x1b[%i%p1%d;%p2%dH", true},         // xterm, linux, screen, tmux
      {"\x1b[%i%p1%d;%p2%dH$<5>", true},     // vt100, with padding
      {"\x1bY%p1%' '%+%c%p2%' '%+%c", false},  // vt52
      {"\x1b=%p1%' '%+%c%p2%' '%+%c", false},  // adm3a
      {"\x1b&a%p1%dy%p2%dC", false},           // another form without CSI
      {"", false},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(isAnsiCursorAddress(c.cursorAddress), c.ansi) << c.cursorAddress + 1;
  }
}

// This machine's terminfo entries: vt52 and dumb come with every Debian system (ncurses-base).
TEST(TerminalType, JudgesTheTypeByItsTerminfoEntry) {
  const struct {
    const char* term;
    const char* refusal;  // a part of the message; nullptr: usable
  } CASES[] = {
      {"xterm-256color", nullptr},
      {"linux", nullptr},
      {"vt100", nullptr},
      {"no-such-terminal-anywhere", nullptr},  // unknown here: taken to be ANSI
      {"vt52", "(TERM=vt52) cannot position the cursor"},
      {"dumb", "(TERM=dumb) cannot position the cursor"},
      {"unknown", "(TERM=unknown) cannot position the cursor"},
      {"", "TERM is not set"},
      {nullptr, "TERM is not set"},
  };
  for (const auto& c : CASES) {
    const std::string shown = c.term != nullptr ? c.term : "(unset)";
    const auto problem = terminalTypeProblem(c.term, lookUpTerminalEntry(c.term));
    if (c.refusal == nullptr) {
      EXPECT_FALSE(problem.has_value()) << shown << ": " << problem.value_or("");
    } else {
      ASSERT_TRUE(problem.has_value()) << shown;
      EXPECT_NE(problem->find(c.refusal), std::string::npos) << *problem;
    }
  }
}

}  // namespace
}  // namespace console
