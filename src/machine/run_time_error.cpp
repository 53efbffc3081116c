#include "machine/run_time_error.h"

#include <string_view>

namespace machine {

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

}  // namespace machine
