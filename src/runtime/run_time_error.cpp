#include "runtime/run_time_error.h"

#include <array>
#include <string_view>
#include <utility>

namespace runtime {

namespace {

// The texts by number. The bare numbers are raised by nothing here (7 is the start-up message
// main writes itself; the device errors have no Linux failure that maps to them), but keep
// their texts for the lookup.
constexpr std::array<std::pair<int, const char*>, 16> MESSAGES{{
    {ERROR_ILLEGAL_FUNCTION_CALL, "Illegal function call"},
    {ERROR_OVERFLOW, "Overflow"},
    {7, "Out of memory"},
    {11, "Division by zero"},
    {ERROR_OUT_OF_STRING_SPACE, "Out of string space"},
    {16, "String formula too complex"},
    {ERROR_DEVICE_TIMEOUT, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {ERROR_DEVICE_IO, "Device I/O error"},
    {ERROR_INPUT_PAST_END, "Input past end of file"},
    {ERROR_DEVICE_UNAVAILABLE, "Device unavailable"},
    {ERROR_PERMISSION_DENIED, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {ERROR_UNPRINTABLE, "Unprintable error"},
}};

}  // namespace

std::string errorMessage(int errorNumber) {
  for (const auto& [number, text] : MESSAGES) {
    if (number == errorNumber) {
      return text;
    }
  }
  return errorMessage(ERROR_UNPRINTABLE);
}

ErrorLocation locationOf(const std::source_location& where) {
  // Only the file's base name, so the location does not depend on where the tree was built.
  std::string_view file = where.file_name();
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261U;  // FNV-1a
  for (const char c : file) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  return {static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFU)),
          static_cast<std::uint16_t>(where.line())};
}

void endProgram() { throw NormalEnd{}; }

void raiseRunTimeError(int errorNumber, std::source_location where) {
  throw RunTimeError{errorNumber, locationOf(where)};
}

}  // namespace runtime
