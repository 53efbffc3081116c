// The PC character set, code page 437: each of the 256 codes as a Unicode character and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// The Unicode code point shown for `code`: the classic glyphs for 1 to 31 and 127 (☺ … ▼, ⌂),
// a space for 0 and 32, U+00A0 for 255, never a control character.
char32_t glyphCodePoint(std::uint8_t code);

// The same glyph as UTF-8 bytes, ready to write to a terminal; the view lives for the whole run.
std::string_view glyphUtf8(std::uint8_t code);

// The code whose glyph is `codePoint` (☺ gives 1, é 130, a space 32, printable ASCII itself), or
// nullopt when code page 437 has no such character; control characters have none. A few look-alikes
// count too (Greek β for ß at 225).
std::optional<std::uint8_t> cp437FromUnicode(char32_t codePoint);

}  // namespace console
