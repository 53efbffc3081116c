#include "console/screen/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace console {
namespace {

// Decodes well-formed UTF-8; the glyph table is ours, so a malformed byte is a test failure.
std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> result;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    auto value = static_cast<char32_t>(length == 1 ? lead : lead & (0x7F >> length));
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8.at(i + k));
      EXPECT_EQ(next & 0xC0, 0x80) << "bad continuation byte";
      value = (value << 6) | (next & 0x3F);
    }
    result.push_back(value);
    i += length;
  }
  return result;
}

TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
  for (unsigned code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const std::vector<char32_t> points = codePoints(glyphUtf8(byte));
    ASSERT_EQ(points.size(), 1u) << code;
    EXPECT_EQ(points[0], glyphCodePoint(byte)) << code;
    // A terminal must never receive a control character in place of a glyph.
    EXPECT_GE(points[0], U' ') << code;
    EXPECT_NE(points[0], U'\x7F') << code;
    EXPECT_FALSE(points[0] >= 0x80 && points[0] < 0xA0) << code;
  }
}

TEST(Cp437, GlyphsAreDistinctExceptTheTwoSpaces) {
  std::set<char32_t> seen;
  for (unsigned code = 1; code < 256; ++code) {
    EXPECT_TRUE(seen.insert(glyphCodePoint(static_cast<std::uint8_t>(code))).second) << code;
  }
  EXPECT_EQ(glyphCodePoint(0), U' ');
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t code;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0, " "},   {1, "☺"},   {2, "☻"},   {3, "♥"},   {7, "•"},   {8, "◘"},   {10, "◙"},
      {13, "♪"},  {15, "☼"},  {19, "‼"},  {20, "¶"},  {21, "§"},  {24, "↑"},  {27, "←"},
      {28, "∟"},  {31, "▼"},  {32, " "},  {65, "A"},  {126, "~"}, {127, "⌂"}, {128, "Ç"},
      {130, "é"}, {142, "Ä"}, {155, "¢"}, {156, "£"}, {158, "₧"}, {159, "ƒ"}, {168, "¿"},
      {169, "⌐"}, {176, "░"}, {179, "│"}, {186, "║"}, {197, "┼"}, {201, "╔"}, {206, "╬"},
      {219, "█"}, {223, "▀"}, {224, "α"}, {225, "ß"}, {227, "π"}, {230, "µ"}, {236, "∞"},
      {240, "≡"}, {248, "°"}, {249, "∙"}, {250, "·"}, {252, "ⁿ"}, {254, "■"}, {255, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyphUtf8(c.code), c.utf8) << int{c.code};
  }
}

TEST(Cp437, EveryGlyphReadsBackAsItsCode) {
  for (unsigned code = 1; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    EXPECT_EQ(cp437FromUnicode(glyphCodePoint(byte)), byte) << code;
  }
}

TEST(Cp437, FromUnicode) {
  struct Case {
    char32_t codePoint;
    std::optional<std::uint8_t> code;
  };
  const Case cases[] = {
      {U' ', 32},           // code 0 shows a space too; typing one gives the ordinary space
      {U'a', 97},           {U'\u00E9', 130},  // é
      {U'\u00A3', 156},     // £
      {U'\u263A', 1},       // ☺
      {U'\u2190', 27},      // ←
      {U'\u2302', 127},     // ⌂
      {U'\u00A0', 255},     // no-break space
      {U'\u03B2', 225},     // Greek beta, drawn as ß
      {U'\u03BC', 230},     // Greek mu, drawn as the micro sign
      {U'\u4E2D', std::nullopt},   // CJK
      {U'\U0001F600', std::nullopt},  // emoji
      {U'\u20AC', std::nullopt},   // euro sign: not in this code page
      {U'\uFFFD', std::nullopt},   // what a decoder makes of broken UTF-8
      {U'\0', std::nullopt},       {U'\x01', std::nullopt},  {U'\x1B', std::nullopt},
      {U'\x7F', std::nullopt},     {U'\x85', std::nullopt},  {char32_t{0x110000}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437FromUnicode(c.codePoint), c.code) << std::hex << std::uint32_t{c.codePoint};
  }
}

}  // namespace
}  // namespace console
