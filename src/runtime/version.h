// The program's version, from the build (the project() line of the top CMakeLists.txt).
#pragma once

#include <string_view>

namespace runtime {

inline constexpr std::string_view PROGRAM_VERSION = LEDBOARD_VERSION;

}  // namespace runtime
