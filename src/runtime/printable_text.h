// Text that repeats what a user gave (a setting, an argument, a path) made safe to print.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime {

// `bytes` as a terminal may show them: valid UTF-8 printable characters stay, a backslash is
// doubled, and every control character (C0, DEL, C1), every character that turns or breaks the
// direction of the text (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the line
// and paragraph separators and every byte outside valid UTF-8 become escapes: \e for Esc, \t, \n
// and \r, \xHH for each byte of the rest. No byte of the result acts on a terminal, nor turns the
// text after it around.
std::string printableText(std::string_view bytes);

// The most characters a value repeated in a message, the window title or the listing shows once
// made printable, its mark of a cut included: a value alone fits an 80-column line.
inline constexpr std::size_t SHOWN_VALUE_MOST = 80;
inline constexpr std::string_view CUT_MARK = "...";

// `value` to be repeated where printableText() will show it: whole when it shows in at most
// SHOWN_VALUE_MOST characters, else cut after a whole character so that it shows in that many
// with CUT_MARK after it.
std::string shownValue(std::string_view value);

}  // namespace runtime
