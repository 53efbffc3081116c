// The two ways the program ends: the normal end and the run-time error, with the errors'
// numbers and texts. Both unwind to the program frame, which alone catches them.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace runtime {

// The run-time errors the program's services raise; the message table knows a few more.
inline constexpr int ERROR_ILLEGAL_FUNCTION_CALL = 5;
inline constexpr int ERROR_OVERFLOW = 6;
inline constexpr int ERROR_OUT_OF_STRING_SPACE = 14;
inline constexpr int ERROR_DEVICE_TIMEOUT = 24;
inline constexpr int ERROR_DEVICE_IO = 57;
inline constexpr int ERROR_INPUT_PAST_END = 62;
inline constexpr int ERROR_DEVICE_UNAVAILABLE = 68;
inline constexpr int ERROR_PERMISSION_DENIED = 70;
// The message of a number without a text of its own.
inline constexpr int ERROR_UNPRINTABLE = 255;

// The message text of an error number; "Unprintable error" for a number without one.
std::string errorMessage(int errorNumber);

// Identifies a statement of the program: a 16-bit hash of its source file's name and its line.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const ErrorLocation&, const ErrorLocation&) = default;
};

ErrorLocation locationOf(const std::source_location& where);

// Thrown by raiseRunTimeError; deliberately not a std::exception so nothing else catches it.
struct RunTimeError {
  int errorNumber;
  ErrorLocation location;
};

// Thrown by endProgram.
struct NormalEnd {};

// Thrown where the terminal is found gone (end of file, or EIO on a read or a write): the
// program ends as a hang-up would end it.
struct TerminalLost {};

// Thrown where the terminal fails in any other way (a descriptor that cannot be read or written,
// for example): the program ends with one line on standard error naming `error`, an errno.
struct TerminalFailed {
  int error;
  bool writing;  // a write failed; else a read
};

// Ends the program normally (return code 0). Never returns.
[[noreturn]] void endProgram();

// Ends the program with the report of errorNumber, located at `where` (the program's statement
// that called the failing service). Never returns.
[[noreturn]] void raiseRunTimeError(int errorNumber,
                                    std::source_location where = std::source_location::current());

}  // namespace runtime
