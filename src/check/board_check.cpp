/*
 * Walks a series of values over the data lines and counts the switch's changes, so that a person
 * can compare the wiring with what is shown. run wraps walk, whose loop ends just by an exception,
 * and tries to put the data lines back before passing it on. Each turn takes keys, reads the
 * switch, moves on a step that is due, draws and waits. enterStep writes a value and leaveStep
 * reports it, so leaving comes before entering.
 */
#include "check/board_check.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/run_time_error.h"

namespace check {
namespace {

constexpr int WHITE = 15;
constexpr int YELLOW = 14;
constexpr int GREY = 7;
constexpr int CYAN = 11;
constexpr int BLUE = 1;
constexpr std::size_t ROW_WIDTH = 79;  // the last column is never written, so nothing wraps
constexpr std::size_t NOW_COLUMN = 64;  // where "lit" and "dark" stand on a line's row

constexpr char ESCAPE = 27;
constexpr char CTRL_C = 3;
constexpr unsigned char SCAN_LEFT = 75;
constexpr unsigned char SCAN_RIGHT = 77;

std::string seconds(std::chrono::nanoseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(duration).count());
  return text;
}

// `text` cut or filled to `width` characters.
std::string fitted(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

}  // namespace

// The listener holds `this`, so it has to be taken off before the object goes.
BoardCheck::~BoardCheck() {
  if (listening_) board_.listenToSwitch(nullptr);
}

void BoardCheck::run() {
  // Read before the walk writes anything; 0xFF serves when the board could not tell what it found.
  const std::uint8_t leave = board_.dataAsFound().value_or(0xFF);
  try {
    walk();
  } catch (const runtime::NormalEnd&) {
    putDataBack(leave);
    if (settings_.lineByLine) {
      console_.printLine("end: data lines left at " + std::to_string(leave) + " " + hexText(leave) + " " +
                         binaryText(leave) + "; " + switchText());
    }
    // Passed on, because NormalEnd is what ends the program; stopping it here would let run return
    // to its caller.
    throw;
  } catch (...) {
    putDataBack(leave);
    throw;
  }
}

void BoardCheck::putDataBack(std::uint8_t value) {
  // A board lost while running cannot be put back; its error is the one reported.
  try {
    // An error leaving here would take the place of the exception that run is about to pass on.
    ports_.portOut(runtime::DATA_PORT, value);
  } catch (const runtime::RunTimeError&) {
  }
}

void BoardCheck::walk() {
  // The bit is 0 while S2 is pressed. count_ has to exist before the listener is set below, as the
  // listener uses it.
  const bool pressed = (ports_.portIn(runtime::STATUS_PORT) & platform::SWITCH_BIT) == 0;
  count_.emplace(pressed);
  // The board's own time for a change is preferred, the clock's is the fallback. listening_ also
  // keeps readSwitch from counting the same change again.
  listening_ = board_.listenToSwitch([this](const platform::SwitchChange& change) {
    count_->change(change.pressed, change.at.value_or(clock_.monotonic()));
  });
  if (settings_.lineByLine) {
    console_.printLine("check of " + boardName_ + ": " + std::to_string(walkSteps().size()) + " steps of " +
                       seconds(settings_.pace) + "; S2 on " + lines_.switchLine +
                       (lines_.timingText.empty() ? std::string() : ", " + lines_.timingText));
  } else {
    console_.setColors(WHITE, BLUE);
    console_.clearScreen();
  }
  // The loop relies on step_ and stepEnd_, which this sets.
  enterStep(0);
  for (;;) {
    if (settings_.keys) {
      // Takes all the waiting keys before drawing, so a burst of keys costs one drawing.
      for (console::KeyString key = console_.pollKey(); !key.empty(); key = console_.pollKey()) {
        if (handleKey(key)) runtime::endProgram();
      }
    }
    readSwitch();
    // Just a running walk moves on by the clock; a paused or held step stays until a key changes
    // it.
    if (walking_ == Walking::ON && clock_.monotonic() >= stepEnd_) {
      leaveStep();
      // Comes after leaveStep, so that the last step is reported too.
      if (step_ + 1 == walkSteps().size() && settings_.once) runtime::endProgram();
      enterStep((step_ + 1) % walkSteps().size());
    }
    if (!settings_.lineByLine) draw();
    // No deadline is given while paused or held, as no step is due then.
    console_.awaitBoard(board_, walking_ == Walking::ON ? std::optional(stepEnd_) : std::nullopt);
  }
}

void BoardCheck::enterStep(std::size_t step) {
  step_ = step;
  ports_.portOut(runtime::DATA_PORT, walkSteps()[step].value);
  // Counted from after the write, so a slow write does not shorten the time the lines hold the
  // value.
  stepEnd_ = clock_.monotonic() + settings_.pace;
}

void BoardCheck::leaveStep() {
  // On the screen draw shows the step as it runs; just the line mode needs a report at its end.
  if (!settings_.lineByLine) return;
  const WalkStep& step = walkSteps()[step_];
  char head[64];
  std::snprintf(head, sizeof head, "step %2zu of %zu: %-9s %3u %s %s; ", step_ + 1, walkSteps().size(),
                step.label.c_str(), static_cast<unsigned>(step.value), hexText(step.value).c_str(),
                binaryText(step.value).c_str());
  console_.printLine(head + switchText() + "; " + lightsText(whatLights(step, lines_)));
}

// Returns true when the user wants to end, and walk then ends the program. Keys without a meaning
// are dropped. Keys that change the step report the old one first, since leaveStep reads step_,
// which enterStep overwrites.
bool BoardCheck::handleKey(const console::KeyString& key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c == ESCAPE || c == 'q' || c == 'Q' || c == CTRL_C) return true;
    if (c == 'p' || c == 'P') {
      // Both a paused and a held step go on to walking. The step gets its full time again, because
      // the old end may have passed long ago.
      walking_ = walking_ == Walking::ON ? Walking::PAUSED : Walking::ON;
      stepEnd_ = clock_.monotonic() + settings_.pace;
    } else if (c >= '0' && c <= '7') {
      leaveStep();
      walking_ = Walking::HELD;
      enterStep(lineStep(static_cast<std::size_t>(c - '0')));
    } else if (c == 'n' || c == 'N' || c == '+') {
      leaveStep();
      walking_ = Walking::PAUSED;
      enterStep((step_ + 1) % walkSteps().size());
    } else if (c == 'b' || c == 'B' || c == '-') {
      leaveStep();
      walking_ = Walking::PAUSED;
      // Adding the size before taking 1 keeps the unsigned sum from wrapping: with 10 steps, step
      // 0 goes back to 9.
      enterStep((step_ + walkSteps().size() - 1) % walkSteps().size());
    }
    return false;
  }
  // Keys without a character come as a NUL and a scan code, as on DOS.
  if (key.size() == 2 && key[0] == '\0') {
    const auto scan = static_cast<unsigned char>(key[1]);
    if (scan == SCAN_RIGHT || scan == SCAN_LEFT) {
      leaveStep();
      walking_ = Walking::PAUSED;
      const std::size_t count = walkSteps().size();
      enterStep(scan == SCAN_RIGHT ? (step_ + 1) % count : (step_ + count - 1) % count);
    }
  }
  return false;
}

void BoardCheck::readSwitch() {
  const bool pressed = (ports_.portIn(runtime::STATUS_PORT) & platform::SWITCH_BIT) == 0;
  const std::chrono::nanoseconds now = clock_.monotonic();
  // A board that tells its changes has told them in that read, with their times; the level it
  // reads may be one the kernel has not yet judged a change (a debounce still running).
  if (!listening_) count_->change(pressed, now);
  count_->readAt(now);
}

std::string BoardCheck::switchText() const {
  std::string text = std::string("S2 ") + (count_->pressed() ? "pressed" : "released") + ", " +
                     std::to_string(count_->presses()) + (count_->presses() == 1 ? " press" : " presses");
  // A switch read just as a level tells nothing of the changes between two readings, so bounces
  // and press lengths are left out.
  if (lines_.timing == platform::SwitchTiming::LEVEL) return text;
  text += ", " + std::to_string(count_->bounces()) + (count_->bounces() == 1 ? " bounce" : " bounces");
  if (const auto length = count_->lastPress()) text += ", last press " + seconds(*length);
  return text;
}

void BoardCheck::putRow(int row, const std::string& text, int foreground) {
  // The full width overwrites whatever a longer text left on the row.
  std::string shown = fitted(text, ROW_WIDTH);
  // The colour is part of the key, so a row whose colour alone changes is written again.
  std::string key = std::string(1, static_cast<char>(foreground)) + shown;
  std::string& before = shown_[static_cast<std::size_t>(row - 1)];
  // Until the first drawing is complete, each row is written whatever shown_ holds.
  if (drawn_ && before == key) return;
  before = std::move(key);
  console_.setColors(foreground, BLUE);
  console_.moveCursor(row, 1);
  console_.printText(shown);
}

void BoardCheck::draw() {
  const Shown now{step_, walking_, count_->pressed(), count_->presses(), count_->bounces(), count_->lastPress()};
  // Shown has to hold each changing value that the rows use; one left out would not be redrawn
  // when it alone changes.
  if (drawnFrom_ == now) return;
  drawnFrom_ = now;
  const WalkStep& step = walkSteps()[step_];
  const StepLights lights = whatLights(step, lines_);
  putRow(1, " ledboard: checking the wiring of " + boardName_, WHITE);
  putRow(3, fitted(" Line  Wired to", NOW_COLUMN) + "Now", GREY);
  for (std::size_t line = 0; line < platform::BOARD_DATA_LINES; ++line) {
    // For value 5, binary 101, D0 and D2 are lit.
    const bool lit = (step.value >> line & 1U) != 0;
    // D0 stands on row 4 and D7 on row 11, just above S2. The text is cut one short of NOW_COLUMN,
    // so a space parts it from the state.
    putRow(4 + static_cast<int>(line),
           fitted(" D" + std::to_string(line) + "    " + lines_.data[line], NOW_COLUMN - 1) + " " + (lit ? "lit" : "dark"),
           lit ? YELLOW : WHITE);
  }
  putRow(12, fitted(" S2    " + lines_.switchLine, NOW_COLUMN - 1) + " " + (count_->pressed() ? "pressed" : "released"),
         count_->pressed() ? CYAN : WHITE);
  const char* walking = walking_ == Walking::ON ? "walking" : walking_ == Walking::PAUSED ? "paused" : "held";
  putRow(14,
         fitted(" Step " + std::to_string(step_ + 1) + " of " + std::to_string(walkSteps().size()) + ": " + step.label,
                NOW_COLUMN - 1) + " " + walking,
         WHITE);
  putRow(15, " On the lines: " + std::to_string(step.value) + "  " + hexText(step.value) + "  binary " + binaryText(step.value),
         WHITE);
  // When there is no place to name, the LEDs and the digit move up a row, and row 18 is blanked so
  // that nothing of the step before stays there.
  putRow(16, " Should light: " + (lights.where.empty() ? lights.leds : lights.where), YELLOW);
  putRow(17, "               " + (lights.where.empty() ? lights.digit : lights.leds), YELLOW);
  putRow(18, lights.where.empty() ? std::string() : "               " + lights.digit, YELLOW);
  putRow(20, " " + switchText(), count_->pressed() ? CYAN : WHITE);
  std::string timing;
  if (lines_.timing == platform::SwitchTiming::LEVEL) {
    timing = " S2 is read as it is now: " + lines_.switchLine + " press it";
  } else {
    timing = " S2's changes: " + lines_.timingText + "; a bounce is a change within " +
             std::to_string(BOUNCE_GAP.count()) + " ms of the one before";
  }
  putRow(21, timing, GREY);
  putRow(23, " Keys: Right, Left step   P pause or go on   0-7 hold that line lit alone", GREY);
  putRow(24, " Esc, Q or Ctrl+C end; the data lines are then left as found, else at 255", GREY);
  // Set last, because putRow goes by it to write each row of the first drawing.
  drawn_ = true;
}

}  // namespace check
