// Text that repeats what a user gave (a setting, an argument, a path) made safe to print.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// `bytes` as a terminal may show them: valid UTF-8 printable characters stay, a backslash is
// doubled, and every control character (C0, DEL, C1) and every byte outside valid UTF-8 becomes
// an escape: \e for Esc, \t, \n and \r, \xHH for the rest. No byte of the result acts on a terminal.
std::string printableText(std::string_view bytes);

}  // namespace machine
