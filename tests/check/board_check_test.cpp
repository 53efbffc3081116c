/*
 * Runs the board check from start to end on fakes and looks at what it leaves behind: the bytes
 * written to the board, the rows of the screen or the lines of the redirected output. Scripted
 * keys and switch changes fall at exact moments of the fake clock, so a walk of many seconds needs
 * no real waiting. Keys, board state and hooks are set on the rig before run(), which plays the
 * whole check and turns its ending into a number. The records are read after that.
 */
#include "check/board_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "console/console.h"
#include "console/screen/redirected_display.h"
#include "console/screen/text_screen.h"
#include "runtime/output_stream.h"
#include "runtime/port_io.h"
#include "runtime/run_time_error.h"
#include "support/fake_board.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"

namespace check {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The length is given because the text starts with a zero byte; without it the string would end
// there and be empty.
const std::string RIGHT = std::string("\0M", 2);  // the scan codes of the cursor keys
const std::string LEFT = std::string("\0K", 2);

platform::BoardLines connectorLines() {
  platform::BoardLines lines;
  for (std::size_t line = 0; line < platform::BOARD_DATA_LINES; ++line) {
    // D0 is on pin 2 and D7 on pin 9, so D3 gives "DB-25 pin 5", as the expected texts below have
    // it.
    lines.data[line] = "DB-25 pin " + std::to_string(line + 2);
  }
  lines.switchLine = "DB-25 pin 13 (Select)";
  lines.timing = platform::SwitchTiming::POLLED;
  lines.timingText = "looked at every millisecond";
  return lines;
}

// The check on fakes: a clock that moves only when the check sleeps, scripted keys, a board that
// records each write with its moment.
class Rig {
 public:
  explicit Rig(CheckSettings chosen = {}) : settings(chosen) {
    if (settings.lineByLine) {
      // Line by line, the console also gets the redirected display, whose output printed() reads.
      // Otherwise a test looks at the screen through row().
      console.emplace(screen, keyboard, wait, redirected);
    } else {
      console.emplace(screen, keyboard, wait);
    }
    board.onWrite = [this](std::uint8_t) {
      // The moment is kept before the throw, so a write that fails is timed too.
      times.push_back(clock.monotonic());
      if (lost) throw runtime::RunTimeError{runtime::ERROR_DEVICE_UNAVAILABLE, {}};
    };
    clock.onNap = [this](nanoseconds) {
      // A check that misses its end would go on napping, so an hour on the fake clock stops it.
      // run() does not catch this exception, so the test fails instead of hanging.
      if (clock.monotonic() > 1h) throw std::runtime_error("the check never ended");
      if (onTime) onTime(clock.monotonic());
    };
  }

  // 0 for the normal end, else the run-time error's number.
  int run() {
    BoardCheck check(*console, ports, board, clock, lines, "parallel port parport0", settings);
    try {
      // The normal end arrives as an exception too, so 0 is returned from a catch and not after
      // this call.
      check.run();
    } catch (const runtime::NormalEnd&) {
      return 0;
    } catch (const runtime::RunTimeError& error) {
      return error.errorNumber;
    }
  }

  std::string row(int number) const {
    std::string text;
    for (int column = 1; column <= console::SCREEN_WIDTH; ++column) {
      text += static_cast<char>(screen.cell(number, column).character);
    }
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the row comes back
    // as an empty text.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // What the check printed on the redirected output, line by line.
  std::vector<std::string> printed() const {
    // Seeking to the end tells the size and leaves the position where the next write belongs;
    // pread then reads from 0 without moving it.
    std::string bytes(static_cast<std::size_t>(::lseek(output, 0, SEEK_END)), '\0');
    if (::pread(output, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
    std::vector<std::string> found;
    // Only text closed by CR LF counts as a line; an unfinished tail is left out.
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2) {
      found.push_back(bytes.substr(at, end - at));
    }
    return found;
  }
  std::vector<int> writes() const { return {board.writes.begin(), board.writes.end()}; }

  CheckSettings settings;
  platform::BoardLines lines = connectorLines();
  // The order of these members matters: the keyboard and the wait take the clock, and the console
  // is declared after the screen, keyboard, wait and display it is given, so it is destroyed
  // before them.
  testsupport::FakeClock clock;
  testsupport::FakeKeyboard keyboard{clock};
  console::TextScreen screen;
  platform::Wait wait{clock};
  int output = fileno(std::tmpfile());
  runtime::OutputStream stream{output};
  console::UnseenDisplay unseen{-1};
  console::RedirectedDisplay redirected{stream, unseen};
  std::optional<console::Console> console;
  testsupport::FakeBoard board;
  runtime::PortIo ports{board, clock, nullptr};
  std::vector<nanoseconds> times;
  bool lost = false;
  std::function<void(nanoseconds)> onTime;
};

TEST(BoardCheck, OneWalkLineByLineLightsEachLineThenAllNoneAndTheDigitsAtItsPaceAndPutsTheLinesBack) {
  Rig rig({.pace = 500ms, .lineByLine = true, .keys = false, .once = true});
  rig.board.found = 0x5A;
  EXPECT_EQ(rig.run(), 0);
  // Eight single lines, all, none, the digits 0 to 9, and last the found 0x5A put back.
  EXPECT_EQ(rig.writes(), (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 128, 255, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x5A}));
  // The last of the 21 writes is the one that puts the lines back, so this also shows that the
  // final step stays for its full pace.
  for (std::size_t step = 1; step < rig.times.size(); ++step) {
    EXPECT_EQ(rig.times[step] - rig.times[step - 1], 500ms) << step;
  }
  const std::vector<std::string> printed = rig.printed();
  // A heading, 20 steps and the end line, so printed[n] is step n.
  ASSERT_EQ(printed.size(), 22U);
  EXPECT_EQ(printed[0], "check of parallel port parport0: 20 steps of 0.500 s; S2 on DB-25 pin 13 (Select), looked at "
                        "every millisecond");
  EXPECT_EQ(printed[1],
            "step  1 of 20: D0          1 0x01 00000001; S2 released, 0 presses, 0 bounces; D0: DB-25 pin 2; LED D0 "
            "lit, the others dark; the digit shows 1 (segments b c)");
  EXPECT_EQ(printed[4],
            "step  4 of 20: D3          8 0x08 00001000; S2 released, 0 presses, 0 bounces; D3: DB-25 pin 5; LED D3 "
            "lit, the others dark; the digit shows 8 (segments a b c d e f g)");
  EXPECT_EQ(printed[9],
            "step  9 of 20: all lines 255 0xFF 11111111; S2 released, 0 presses, 0 bounces; every LED lit; the digit "
            "blank (15 on D0-D3)");
  EXPECT_EQ(printed[20],
            "step 20 of 20: digit 9     9 0x09 00001001; S2 released, 0 presses, 0 bounces; LEDs D0 D3 lit, the others "
            "dark; the digit shows 9 (segments a b c d f g)");
  EXPECT_EQ(printed[21], "end: data lines left at 90 0x5A 01011010; S2 released, 0 presses, 0 bounces");
}

TEST(BoardCheck, KeysStepPauseHoldAndEndAndTheLinesAreLeftAsFoundElseAt255) {
  struct Key {
    std::string key;
    nanoseconds at;
  };
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::optional<std::uint8_t> found;
    std::vector<int> writes;
  };
  const Case CASES[] = {
      {"Right steps on and stays", {{RIGHT, 100ms}, {"\x1b", 3s}}, std::nullopt, {1, 2, 255}},
      {"Left from the first step goes round to the last", {{LEFT, 100ms}, {"\x1b", 3s}}, std::nullopt, {1, 9, 255}},
      {"a line's digit holds it lit alone", {{"5", 100ms}, {"q", 3s}}, std::nullopt, {1, 32, 255}},
      {"P pauses, and goes on a pace later", {{"p", 100ms}, {"P", 3s}, {"Q", 3600ms}}, std::nullopt, {1, 2, 255}},
      {"Ctrl+C ends at once", {{"\x03", 100ms}}, std::nullopt, {1, 255}},
      {"a board that tells its lines gets them back", {{"\x1b", 100ms}}, 0x21, {1, 0x21}},
  };
  for (const Case& c : CASES) {
    // Each expected list starts with the first step and ends with the value the lines are left at.
    // A step too many would show: a walk that went on during the pause, from 100 ms to 3 s, would
    // have written 4 and more.
    Rig rig;
    rig.board.found = c.found;
    for (const Key& key : c.keys) rig.keyboard.type(key.key, key.at);
    EXPECT_EQ(rig.run(), 0) << c.what;
    EXPECT_EQ(rig.writes(), c.writes) << c.what;
  }

  // The screen of a held line says where it is wired and what lights.
  Rig rig;
  // D3 alone is the value 8, which lights one LED but all seven segments of the digit.
  rig.keyboard.type("3", 100ms);
  rig.keyboard.type("\x1b", 2s);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.row(7), " D3    DB-25 pin 5                                              lit");
  EXPECT_EQ(rig.row(8), " D4    DB-25 pin 6                                              dark");
  EXPECT_EQ(rig.row(14), " Step 4 of 20: D3                                               held");
  EXPECT_EQ(rig.row(15), " On the lines: 8  0x08  binary 00001000");
  EXPECT_EQ(rig.row(16), " Should light: D3: DB-25 pin 5");
  EXPECT_EQ(rig.row(17), "               LED D3 lit, the others dark");
  EXPECT_EQ(rig.row(18), "               the digit shows 8 (segments a b c d e f g)");
}

TEST(BoardCheck, S2IsCountedFromTheChangesTheBoardTellsBouncesAndTheLastPressLengthAmongThem) {
  Rig rig;
  rig.board.listens = true;
  bool pressed = false;
  // The switch reads low while pressed: 0xEF is 0xFF with bit 4 cleared.
  rig.board.status = [&pressed] { return static_cast<std::uint8_t>(pressed ? 0xEF : 0xFF); };
  // Two edges between two reads, which the level alone would never show.
  rig.onTime = [&](nanoseconds now) {
    // The comparison is exact, so the check has to nap to precisely 200 ms and 700 ms, or the
    // changes are not told.
    if (now == 200ms) {
      // The edges at 205 and 212 ms follow too soon after the one before and are the two bounces.
      // The press runs from its first edge at 200 ms to 700 ms, which gives 0.500 s.
      rig.board.toTell = {{true, 200ms}, {false, 205ms}, {true, 212ms}};
      pressed = true;
    } else if (now == 700ms) {
      rig.board.toTell = {{false, 700ms}};
      pressed = false;
    }
  };
  rig.keyboard.type("p", 1ms);
  rig.keyboard.type("\x1b", 1s);
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.row(20), " S2 released, 1 press, 2 bounces, last press 0.500 s");
  EXPECT_EQ(rig.row(12), " S2    DB-25 pin 13 (Select)                                    released");
}

TEST(BoardCheck, ABoardLostMidWalkEndsWithItsErrorAfterATryAtPuttingTheLinesBack) {
  Rig rig;
  // Takes the place of the rig's own hook, so times stays empty here. The 4 is recorded and then
  // fails; the 255 that follows is tried and fails as well, and must not hide the first error.
  rig.board.onWrite = [&rig](std::uint8_t value) {
    if (value == 4) rig.lost = true;
    if (rig.lost) throw runtime::RunTimeError{runtime::ERROR_DEVICE_UNAVAILABLE, {}};
  };
  EXPECT_EQ(rig.run(), runtime::ERROR_DEVICE_UNAVAILABLE);
  EXPECT_EQ(rig.writes(), (std::vector<int>{1, 2, 4, 255}));
}

}  // namespace
}  // namespace check
