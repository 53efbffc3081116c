// The program's own logic: the start screen, the mode menu, the switch wait, the settle delay
// and the counter, dice and random number modes. Straight-line code on the module-wide
// variables, calling the console, the runtime and the platform and nothing else.
#pragma once

#include "console/console.h"
#include "console/input/key_string.h"
#include "platform/clock.h"
#include "runtime/port_io.h"
#include "runtime/random_generator.h"

namespace program {

class Program {
 public:
  Program(console::Console& console, runtime::PortIo& ports, platform::Clock& clock, runtime::RandomGenerator& random)
      : console_(console), ports_(ports), clock_(clock), random_(random) {}

  // The main sequence: the start screen, then the menu. Never returns; the program ends
  // through endProgram or a run-time error.
  [[noreturn]] void run();

  void showStartScreen();
  [[noreturn]] void runModeMenu();
  void waitForSwitch();
  void settleDelay();
  [[noreturn]] void runCounterMode();
  [[noreturn]] void runDiceMode();
  [[noreturn]] void runRandomNumberMode();

  // The module-wide variables. Every numeric one is a single.
  float dataPort = 0;
  float statusPort = 0;
  console::KeyString menuKey;
  float scratch = 0;
  float delayStart = 0;
  float delayNow = 0;
  float rawStatus = 0;
  float maskedStatus = 0;
  float selectedNumber = 0;

 private:
  void showDrawModeScreen(const char* titleLine);
  void napBeforeSettleEnd(double target, double now);

  console::Console& console_;
  runtime::PortIo& ports_;
  platform::Clock& clock_;
  runtime::RandomGenerator& random_;
};

}  // namespace program
