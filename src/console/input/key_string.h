// Key strings and the two string operations the program uses on them.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace console {

// A byte string: empty (no key), one character byte, or 0 followed by a PC scan code.
using KeyString = std::string;

// The one-byte string of `code`; a code outside 0 to 255 raises error 5.
KeyString charString(std::int16_t code, std::source_location where = std::source_location::current());

// Same length and the same bytes in the same places.
bool stringsEqual(const std::string& left, const std::string& right);

}  // namespace console
