#include "console/input/key_string.h"

#include "runtime/run_time_error.h"

namespace console {

KeyString charString(std::int16_t code, std::source_location where) {
  if (code < 0 || code > 255) {
    runtime::raiseRunTimeError(runtime::ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  return KeyString(1, static_cast<char>(code));
}

bool stringsEqual(const std::string& left, const std::string& right) { return left == right; }

}  // namespace console
