// The text that printNumber shows for a single-precision value.
#pragma once

#include <string>

namespace console {

// Sign position (space or '-'), the digits, one trailing space: 7 -> " 7 ", -0.5 -> "-.5 ",
// 1E8 -> " 1E+08 ". Infinities give " INF " / "-INF ", NaN gives " NAN ".
std::string numberText(float value);

}  // namespace console
