// The frame around the program: start, the normal end, the run-time error report.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exit_status.h"
#include "runtime/run_time_error.h"

namespace runtime {

inline constexpr char MODULE_NAME[] = "LEDBOARD";  // exactly eight characters

// Four upper-case hexadecimal digits, a colon and four more.
std::string formatLocation(ErrorLocation location);
// The report line: CR LF, message, " in module ", the module name, " at address ", location, CR LF.
std::string runTimeErrorReport(int errorNumber, ErrorLocation location);

inline constexpr char PRESS_ANY_KEY[] = "Press any key to return to system";

// Whether each standard stream counts as redirected: anything but a terminal does.
struct Redirection {
  bool input = false;
  bool output = false;
};

// What the frame needs of the console; handed to it at start-up.
class FrameConsole {
 public:
  virtual ~FrameConsole() = default;
  // Writes report bytes: at the output position in the cells' own colours, or to standard output
  // when it is redirected. Failures are ignored: the report is the last word.
  virtual void writeReport(std::string_view bytes) = 0;
  virtual void discardKeys() = 0;
  virtual void waitAnyKey() = 0;
  // Sleeps for `duration` in the program's one wait; keys typed meanwhile wait to be taken.
  virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
  // Shows the cursor at the output position and puts the terminal back as it was found.
  virtual void restore() = 0;
  // After restore(), before a message on `fd`: starts a line of its own there when the output
  // that `fd` shows stopped mid-line. Async-signal-safe, for an ending signal's message too.
  virtual void beginMessageLine(int fd) { (void)fd; }
};

// Runs the main sequence inside the frame and returns the process's exit status: 0 after the
// normal end, 255 after a run-time error report (with the key wait when no stream is redirected),
// EXIT_CODE_HANG_UP once the terminal is lost, EXIT_CODE_SETUP_FAILURE (with one line on standard
// error) once it fails otherwise. The console is restored on every one of them.
int runProgram(FrameConsole& console, Redirection redirection, const std::function<void()>& mainSequence);

// The line written on standard error when the terminal failed, with its line end, made in
// `line` without allocating.
using TerminalFailureLine = std::array<char, 200>;
std::string_view terminalFailureLine(const TerminalFailed& failure, TerminalFailureLine& line);

}  // namespace runtime
