#include "program/program.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include "platform/clock.h"
#include "runtime/conversions.h"
#include "runtime/run_time_error.h"

namespace program {

namespace {

// A screen text fixed when the program is built, so that nothing is allocated before main.
template <std::size_t Size>
struct ScreenLine {
  std::array<char, Size> chars{};  // the text and a terminating NUL

  constexpr operator std::string_view() const { return {chars.data(), Size - 1}; }
  constexpr const char* c_str() const { return chars.data(); }
};

// A screen text: its leading spaces, the text, its trailing spaces.
template <std::size_t Before, std::size_t After = 0, std::size_t Length>
constexpr ScreenLine<Before + Length + After> padded(const char (&text)[Length]) {
  ScreenLine<Before + Length + After> line;
  std::size_t at = 0;
  for (std::size_t i = 0; i < Before; ++i) {
    line.chars[at++] = ' ';
  }
  for (std::size_t i = 0; i + 1 < Length; ++i) {
    line.chars[at++] = text[i];
  }
  for (std::size_t i = 0; i < After; ++i) {
    line.chars[at++] = ' ';
  }
  line.chars[at] = '\0';
  return line;
}

constexpr auto STAR_LINE = padded<17>("**************************************");
constexpr auto TITLE_LINE = padded<25, 1>("Quorvelinkatronix");
constexpr auto DRIVER_LINE = padded<22>("---LED Display Driver---");
constexpr auto CONNECT_LINE_1 = padded<17>("MAKE SURE THAT THE COMPUTER DRIVEN LED");
constexpr auto CONNECT_LINE_2 = padded<11, 1>("DISPLAY BOARD IS CONNECTED TO THE PARALLEL COMPUTER");
constexpr auto CONNECT_LINE_3 = padded<17>("PORT AND APPLY POWER TO THE CIRCUIT");
constexpr auto DICE_CHOICE_LINE = padded<13>("PRESS THE D KEY TO BEGIN THE DICE PROGRAM");
constexpr auto COUNTER_CHOICE_LINE = padded<13>("PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM");
constexpr auto RANDOM_CHOICE_LINE = padded<13>("PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR");

constexpr auto COUNTER_TITLE_LINE = padded<25>("COUNTER PROGRAM");
constexpr auto COUNT_PROMPT_LINE = padded<19>("PRESS THE SWITCH (S2) TO COUNT");
constexpr auto ESCAPE_LINE = padded<15>("PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM");
constexpr auto DICE_TITLE_LINE = padded<22>("DICE PROGRAM");
constexpr auto RANDOM_TITLE_LINE = padded<22>("RANDOM NUMBER PROGRAM");
constexpr auto SELECT_PROMPT_LINE = padded<15>("PRESS SWITCH (S2) TO SELECT A NUMBER");

constexpr int SWITCH_IDLE_MASK = 239;
constexpr float SWITCH_IDLE = 255;
constexpr double SECONDS_PER_DAY = 86400.0;

// The settle delay sleeps until this long before the reading passes its end, then reads the
// clock in short naps until it does.
constexpr double SETTLE_WAKE_MARGIN = 0.001;
constexpr double SETTLE_CLOSE_NAP = 0.0002;
// Longest single sleep, so that a clock that is set meanwhile is noticed within the delay's own
// length; any shorter only wakes the processor for nothing.
constexpr double SETTLE_LONGEST_NAP = 1.0;

}  // namespace

void Program::run() {
  showStartScreen();
  runModeMenu();
}

void Program::showStartScreen() {
  console_.clearScreen();
  console_.setColors(15, 1);
  for (scratch = 0; scratch <= 50; scratch = static_cast<float>(double{scratch} + 1)) {
    console_.printLine("");
  }
  statusPort = runtime::STATUS_PORT;
  dataPort = runtime::DATA_PORT;
  ports_.portOut(runtime::roundToPortNumber(dataPort), 255);
  console_.moveCursor(5, 1);
  console_.printLine(STAR_LINE);
  console_.printLine(TITLE_LINE);
  console_.printLine(DRIVER_LINE);
  console_.printLine(STAR_LINE);
  console_.printLine("");
  console_.setColors(12, 1);
  console_.printLine(CONNECT_LINE_1);
  console_.printLine(CONNECT_LINE_2);
  console_.printLine(CONNECT_LINE_3);
  console_.setColors(29, 1);
  console_.printLine("");
  console_.printLine("");
  console_.printLine(DICE_CHOICE_LINE);
  console_.printLine("");
  console_.printLine(COUNTER_CHOICE_LINE);
  console_.printLine("");
  console_.printLine(RANDOM_CHOICE_LINE);
  console_.printLine("");
  console_.setColors(12, 1);
}

void Program::runModeMenu() {
  for (;;) {
    menuKey = console_.waitKey();
    console_.printLine(menuKey);
    if (console::stringsEqual(menuKey, console::charString(67)) ||
        console::stringsEqual(menuKey, console::charString(99))) {
      runCounterMode();
    }
    if (console::stringsEqual(menuKey, console::charString(68)) ||
        console::stringsEqual(menuKey, console::charString(100))) {
      runDiceMode();
    }
    if (console::stringsEqual(menuKey, console::charString(82)) ||
        console::stringsEqual(menuKey, console::charString(114))) {
      runRandomNumberMode();
    }
  }
}

void Program::waitForSwitch() {
  for (;;) {
    if (console::stringsEqual(console_.pollKey(), console::charString(27))) {
      runtime::endProgram();
    }
    rawStatus = ports_.portIn(runtime::roundToPortNumber(statusPort));
    maskedStatus = static_cast<float>(runtime::roundToLong(rawStatus) | SWITCH_IDLE_MASK);
    if (maskedStatus != SWITCH_IDLE) {
      return;
    }
    console_.awaitChange(ports_.board());  // give the processor back until a read could find more
  }
}

void Program::settleDelay() {
  delayStart = platform::timeOfDay(clock_);
  for (;;) {
    delayNow = platform::timeOfDay(clock_);
    // Past midnight the clock starts again from 0: count such a reading on from the day before.
    const double now = delayNow < delayStart ? double{delayNow} + SECONDS_PER_DAY : double{delayNow};
    // The end is formed in double, as the comparison needs: one second after 00:00:00.07 the
    // single sum 0.07F + 1.0F equals the reading 1.07F, which the double sum stays below.
    static_assert(double{1.07F} > double{0.07F} + 1.0 && 0.07F + 1.0F == 1.07F);
    const double target = double{delayStart} + 1.0;
    if (now > target) {
      return;
    }
    napBeforeSettleEnd(target, now);
  }
}

void Program::napBeforeSettleEnd(double target, double now) {
  double precise = clock_.secondsSinceMidnight();
  if (precise + SECONDS_PER_DAY / 2 < now) {
    precise += SECONDS_PER_DAY;
  }
  // The reading passes the target at the next whole hundredth after it.
  const double passes = (std::floor(target * 100) + 1) / 100;
  const double sleep = std::min(passes - precise - SETTLE_WAKE_MARGIN, SETTLE_LONGEST_NAP);
  console_.pause(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(std::max(sleep, SETTLE_CLOSE_NAP))));
}

void Program::runCounterMode() {
  console_.clearScreen();
  console_.setColors(12, 1);
  console_.printLine(COUNTER_TITLE_LINE);
  console_.printLine("");
  console_.printLine("");
  console_.printLine(COUNT_PROMPT_LINE);
  console_.printLine(ESCAPE_LINE);
  static const char* const DIGIT_TEXTS[] = {"0 ", "1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9 "};
  for (;;) {
    for (int digit = 0; digit <= 9; ++digit) {
      waitForSwitch();
      ports_.portOut(runtime::roundToPortNumber(dataPort), digit);
      if (digit < 9) {
        console_.printText(DIGIT_TEXTS[digit]);
      } else {
        console_.printLine(DIGIT_TEXTS[digit]);
      }
      settleDelay();
    }
  }
}

void Program::showDrawModeScreen(const char* titleLine) {
  console_.clearScreen();
  console_.printLine(titleLine);
  console_.printLine("");
  console_.printLine("");
  console_.printLine(SELECT_PROMPT_LINE);
  console_.printLine(ESCAPE_LINE);
  random_.reseedRandom(double{platform::timeOfDay(clock_)});
}

// The largest draw, (2^24 - 1) / 2^24, times 10 is stored as the single just below 10, so a
// truncated draw is at most 9.
static_assert(static_cast<float>(double{16777215.0F / 16777216.0F} * 10) < 10.0F);

void Program::runDiceMode() {
  showDrawModeScreen(DICE_TITLE_LINE.c_str());
  for (;;) {
    settleDelay();
    waitForSwitch();
    do {
      scratch = static_cast<float>(double{random_.nextRandom()} * 10);
      selectedNumber = static_cast<float>(runtime::truncateToWhole(scratch));
    } while (selectedNumber == 0 || selectedNumber > 6);
    console_.printNumber(selectedNumber);
    ports_.portOut(runtime::roundToPortNumber(dataPort), runtime::roundToInteger(selectedNumber));
  }
}

void Program::runRandomNumberMode() {
  showDrawModeScreen(RANDOM_TITLE_LINE.c_str());
  for (;;) {
    settleDelay();
    waitForSwitch();
    scratch = static_cast<float>(double{random_.nextRandom()} * 10);
    selectedNumber = static_cast<float>(runtime::truncateToWhole(scratch));
    console_.printNumber(selectedNumber);
    ports_.portOut(runtime::roundToPortNumber(dataPort), runtime::roundToInteger(selectedNumber));
  }
}

}  // namespace program
