// The board's panel read back from the terminal, cell by cell, and the session every real board's
// mirror is shown in: the panel follows each write and each read of S2, and presses nothing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "console/panel/board_panel.h"
#include "pty_harness.h"
#include "support/panel_cells.h"

namespace e2e {

using console::PanelPlacement;

inline constexpr int BRIGHT_RED = 9;
inline constexpr int DARK_GREY = 8;
inline const std::string MOUSE_ON = "\x1b[?1000h";
inline const std::string MOUSE_OFF = "\x1b[?1000l";

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The panel as the terminal shows it, read where a terminal of this size places it.
class PanelView {
 public:
  // `title`: what the board's picture is titled.
  explicit PanelView(const PtySession& session, std::string title = std::string(console::VIRTUAL_BOARD_TITLE))
      : session_(session), at_(console::panelPlacement({session.cols(), session.rows()})), title_(std::move(title)) {
    // Beside the grid, a longer title gives its end way to "…".
    if (at_ && at_->layout == console::TALL_LAYOUT && title_.size() > console::TITLE_SHOWN_WHOLE) {
      title_ = title_.substr(0, console::TITLE_SHOWN_WHOLE - 1) + "…";
    }
  }

  bool placed() const { return at_.has_value(); }
  const PanelPlacement& at() const { return *at_; }

  Cell cell(int row, int column) const { return session_.cell(at_->row + row, at_->column + column); }
  testsupport::PanelCell panelCell(int row, int column) const {
    const Cell found = cell(row, column);
    return {found.text, found.fg};
  }
  std::string text(int row, int column, int length) const {
    std::string out;
    for (int k = 0; k < length; ++k) {
      out += cell(row, column + k).text;
    }
    return out;
  }
  bool framed() const {
    return cell(0, 0).text == "╭" && cell(at_->layout.height - 1, at_->layout.width - 1).text == "╯" &&
           contains(text(0, 0, at_->layout.width), " " + title_ + " ");
  }
  // The lit segments as letters a-g, from one cell inside each segment.
  std::string litSegments() const { return testsupport::litSegments(at_->layout, *this); }
  // D7 to D0: '1' lit, '0' unlit, '?' otherwise.
  std::string leds() const { return testsupport::ledStates(at_->layout, *this); }
  std::string valueLine() const { return text(at_->layout.valueRow, at_->layout.valueColumn, 17); }
  std::string switchLine() const {
    return text(at_->layout.switchRow + 1, at_->layout.switchColumn, 19);  // "S2", the button, its state
  }
  // The X10 report of a press (or a release) of the left button on S2's button.
  std::string mouseOnSwitch(bool press) const {
    const int row = at_->row + at_->layout.switchRow + 1;
    const int column = at_->column + at_->layout.switchColumn + 6;
    return std::string("\x1b[M") + (press ? ' ' : '#') + static_cast<char>(32 + column) + static_cast<char>(32 + row);
  }

 private:
  const PtySession& session_;
  std::optional<PanelPlacement> at_;
  std::string title_;
};

// What the panel shows for a value 0 to 9 on D0-D3.
struct Shown {
  int value;
  const char* segments;
  const char* leds;
};
constexpr Shown DIGITS[] = {{0, "abcdef", "00000000"}, {1, "bc", "00000001"},    {2, "abdeg", "00000010"},
                            {3, "abcdg", "00000011"},  {4, "bcfg", "00000100"},  {5, "acdfg", "00000101"},
                            {6, "acdefg", "00000110"}, {7, "abc", "00000111"},   {8, "abcdefg", "00001000"},
                            {9, "abcdfg", "00001001"}};

inline bool shows(const PanelView& panel, int value, const char* segments, const char* leds) {
  char decimal[8];
  std::snprintf(decimal, sizeof decimal, "%3d", value);
  return panel.framed() && panel.litSegments() == segments && panel.leds() == leds &&
         contains(panel.valueLine(), decimal);
}

// The value the panel shows, or -1.
inline int shownValue(const PanelView& panel) {
  for (const Shown& digit : DIGITS) {
    if (shows(panel, digit.value, digit.segments, digit.leds)) {
      return digit.value;
    }
  }
  return -1;
}

// Every cell of the terminal past the grid and outside the panel (if any) is blank.
inline bool blankOutside(const PtySession& session, const std::optional<PanelPlacement>& panel) {
  for (int row = 1; row <= session.rows(); ++row) {
    for (int column = 1; column <= session.cols(); ++column) {
      const bool inGrid = row <= 25 && column <= 80;
      const bool inPanel = panel && row >= panel->row && row < panel->row + panel->layout.height &&
                           column >= panel->column && column < panel->column + panel->layout.width;
      if (!inGrid && !inPanel && !(session.cell(row, column) == Cell{})) {
        return false;
      }
    }
  }
  return true;
}

// A real board's session at 120 x 30, from the start screen: the panel beside the screen titled
// `title` shows the start screen's 255, S2 as each switch wait reads it and each digit the
// counter writes; Space presses nothing, and the mouse is never asked for; Esc erases it. `press` sets S2 on the board, pressed or not.
inline void expectTheMirrorFollowsTheBoard(PtySession& s, const std::string& title, const std::function<void(bool)>& press) {
  using namespace std::chrono_literals;
  constexpr std::chrono::milliseconds LONG = 20s;
  ASSERT_EQ(s.cols(), 120);
  const PanelView panel(s, title);
  ASSERT_TRUE(panel.placed());
  ASSERT_TRUE(s.waitUntil([&] { return shows(panel, 255, "", "11111111"); }, LONG)) << s.screenText();
  ASSERT_TRUE(s.waitForText("PRESS THE R KEY", LONG));
  s.send("c");
  ASSERT_TRUE(s.waitForText("PRESS ESCAPE", LONG)) << s.screenText();
  ASSERT_TRUE(s.waitUntil([&] { return contains(panel.switchLine(), "released"); }, LONG)) << panel.switchLine();
  EXPECT_TRUE(contains(panel.text(panel.at().layout.switchRow + 2, panel.at().layout.switchColumn, 20), "as read"));
  // Space while the program polls S2: the real switch stays up.
  s.send(" ");
  (void)s.waitQuiet(500ms, LONG);
  // The counter's row, as the grid shows it: the panel stands on the same terminal row.
  const auto counted = [&s] {
    const std::string grid = s.rowText(6).substr(0, 80);
    return grid.substr(0, grid.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(counted(), "") << "counted without a press";
  EXPECT_TRUE(contains(panel.switchLine(), "released")) << panel.switchLine();
  for (int digit = 0; digit <= 2; ++digit) {
    SCOPED_TRACE("digit " + std::to_string(digit));
    press(true);
    ASSERT_TRUE(s.waitUntil([&] { return shownValue(panel) == digit && contains(panel.switchLine(), "PRESSED"); }, LONG))
        << panel.switchLine() << "\n" << s.screenText();
    press(false);
    ASSERT_TRUE(s.waitUntil([&] { return contains(panel.switchLine(), "released"); }, LONG)) << panel.switchLine();
  }
  EXPECT_EQ(counted(), "0 1 2");
  EXPECT_TRUE(blankOutside(s, panel.at())) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_FALSE(contains(s.output(), MOUSE_ON)) << "a real board's panel takes no clicks";
  EXPECT_TRUE(blankOutside(s, std::nullopt)) << "the panel stays after the end\n" << s.screenText();
}

}  // namespace e2e
