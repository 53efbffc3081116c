#include "runtime/program_frame.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "platform/write_all.h"

namespace runtime {

namespace {

// The short pause before the key wait, so that a key held when the error struck does not
// dismiss the report unread.
constexpr std::chrono::milliseconds KEY_WAIT_PAUSE{150};

void awaitKeyBeforeExit(FrameConsole& console) {
  console.writeReport("\r\n");
  console.writeReport(PRESS_ANY_KEY);
  console.sleepFor(KEY_WAIT_PAUSE);
  console.discardKeys();
  console.waitAnyKey();
  console.discardKeys();
  console.writeReport("\r\n");
}

// Put back first, so that the line lands on a sane terminal.
int endAfterTerminalFailure(FrameConsole& console, const TerminalFailed& failure) {
  console.restore();
  console.beginMessageLine(STDERR_FILENO);
  TerminalFailureLine line;
  platform::writeAll(STDERR_FILENO, terminalFailureLine(failure, line), platform::WAIT_FOREVER);
  return platform::EXIT_CODE_SETUP_FAILURE;
}

}  // namespace

std::string_view terminalFailureLine(const TerminalFailed& failure, TerminalFailureLine& line) {
  const int length = std::snprintf(line.data(), line.size(),
                                   "ledboard: cannot %s the terminal (%s); run ledboard with a "
                                   "terminal it can read and write\n",
                                   failure.writing ? "write to" : "read from", std::strerror(failure.error));
  return {line.data(), std::min(line.size() - 1, static_cast<std::size_t>(std::max(length, 0)))};
}

std::string formatLocation(ErrorLocation location) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", location.segment, location.offset);
  return text;
}

std::string runTimeErrorReport(int errorNumber, ErrorLocation location) {
  return "\r\n" + errorMessage(errorNumber) + " in " + "module " + MODULE_NAME + " at address " +
         formatLocation(location) + "\r\n";
}

namespace {

// The frame but for a lost or failing terminal, which ends it wherever it is found.
int runFramed(FrameConsole& console, Redirection redirection, const std::function<void()>& mainSequence) {
  std::optional<RunTimeError> failure;
  try {
    mainSequence();
  } catch (const NormalEnd&) {
  } catch (const RunTimeError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = RunTimeError{ERROR_OUT_OF_STRING_SPACE, {}};
  }
  if (!failure) {
    console.restore();
    return platform::EXIT_CODE_NORMAL;
  }
  // Nothing after the report may end the program a second way.
  try {
    console.writeReport(runTimeErrorReport(failure->errorNumber, failure->location));
    if (!redirection.input && !redirection.output) {
      awaitKeyBeforeExit(console);
    }
  } catch (const NormalEnd&) {
  } catch (const RunTimeError&) {
  } catch (const std::bad_alloc&) {
    // Too little memory even for the report: what was shown of it stays, the ending is the same.
  }
  console.restore();
  return platform::EXIT_CODE_ERROR;
}

}  // namespace

int runProgram(FrameConsole& console, Redirection redirection, const std::function<void()>& mainSequence) {
  try {
    return runFramed(console, redirection, mainSequence);
  } catch (const TerminalLost&) {
    console.restore();
    return platform::EXIT_CODE_HANG_UP;
  } catch (const TerminalFailed& terminalFailure) {
    return endAfterTerminalFailure(console, terminalFailure);
  }
}

}  // namespace runtime
