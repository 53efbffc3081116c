#include "console/screen/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace console {
namespace {

// Codes 0 to 31: 0 shows blank, the rest the glyphs the PC's character ROM draws for them.
constexpr std::array<char32_t, 32> LOW_GLYPHS = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

constexpr char32_t HOUSE = U'\u2302';  // code 127

// Codes 128 to 255: accented letters, currency, box drawing, Greek and mathematics.
constexpr std::array<char32_t, 128> HIGH_GLYPHS = {
    // 128
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 144
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 160
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 176
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 192
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 208
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 224
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 240
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// Characters people type for a code whose glyph is a near twin (the ROM drew one shape for both).
constexpr std::array<std::pair<char32_t, std::uint8_t>, 8> LOOK_ALIKES = {{
    {U'\u03B2', 225},  // Greek small beta, drawn like sharp s
    {U'\u03BC', 230},  // Greek small mu, the micro sign's twin
    {U'\u2126', 234},  // ohm sign
    {U'\u2211', 228},  // n-ary summation
    {U'\u2208', 238},  // element of
    {U'\u2205', 237},  // empty set
    {U'\u03D5', 237},  // phi symbol
    {U'\u220F', 227},  // n-ary product, drawn as the PC's pi
}};

constexpr char32_t computeGlyph(std::size_t code) {
  if (code < LOW_GLYPHS.size()) {
    return LOW_GLYPHS[code];
  }
  if (code < 127) {
    return static_cast<char32_t>(code);
  }
  if (code == 127) {
    return HOUSE;
  }
  return HIGH_GLYPHS[code - 128];
}

struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
};

constexpr Utf8Glyph encodeUtf8(char32_t codePoint) {
  Utf8Glyph glyph;
  const auto put = [&glyph](std::uint32_t byte) {
    glyph.bytes[glyph.length++] = static_cast<char>(static_cast<std::uint8_t>(byte));
  };
  const auto value = static_cast<std::uint32_t>(codePoint);
  if (value < 0x80) {
    put(value);
  } else if (value < 0x800) {
    put(0xC0 | (value >> 6));
    put(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    put(0xE0 | (value >> 12));
    put(0x80 | ((value >> 6) & 0x3F));
    put(0x80 | (value & 0x3F));
  } else {
    put(0xF0 | (value >> 18));
    put(0x80 | ((value >> 12) & 0x3F));
    put(0x80 | ((value >> 6) & 0x3F));
    put(0x80 | (value & 0x3F));
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> makeUtf8Glyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t code = 0; code < glyphs.size(); ++code) {
    glyphs[code] = encodeUtf8(computeGlyph(code));
  }
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> UTF8_GLYPHS = makeUtf8Glyphs();

using ReverseEntry = std::pair<char32_t, std::uint8_t>;

// Sorted by code point. Where two codes share a glyph (0 and 32 both show a space), the printable
// ASCII and 128-255 codes are entered first and win.
std::array<ReverseEntry, 256 + LOOK_ALIKES.size()> makeReverse() {
  std::array<ReverseEntry, 256 + LOOK_ALIKES.size()> entries{};
  std::size_t count = 0;
  const auto add = [&](char32_t codePoint, std::uint8_t code) {
    entries[count++] = {codePoint, code};
  };
  for (unsigned code = 32; code < 127; ++code) {
    add(computeGlyph(code), static_cast<std::uint8_t>(code));
  }
  for (unsigned code = 128; code < 256; ++code) {
    add(computeGlyph(code), static_cast<std::uint8_t>(code));
  }
  for (unsigned code = 0; code < 32; ++code) {
    add(computeGlyph(code), static_cast<std::uint8_t>(code));
  }
  add(HOUSE, 127);
  for (const auto& lookAlike : LOOK_ALIKES) {
    add(lookAlike.first, lookAlike.second);
  }
  // A stable sort keeps the first-entered code ahead of a later one with the same glyph.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ReverseEntry& a, const ReverseEntry& b) { return a.first < b.first; });
  return entries;
}

}  // namespace

char32_t glyphCodePoint(std::uint8_t code) { return computeGlyph(code); }

std::string_view glyphUtf8(std::uint8_t code) {
  const Utf8Glyph& glyph = UTF8_GLYPHS[code];
  return {glyph.bytes.data(), glyph.length};
}

std::optional<std::uint8_t> cp437FromUnicode(char32_t codePoint) {
  static const auto reverse = makeReverse();
  const auto found = std::lower_bound(
      reverse.begin(), reverse.end(), codePoint,
      [](const ReverseEntry& entry, char32_t wanted) { return entry.first < wanted; });
  if (found == reverse.end() || found->first != codePoint) {
    return std::nullopt;
  }
  return found->second;
}

}  // namespace console
