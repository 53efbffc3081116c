#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/input_event_printing.h"

namespace console {
namespace {

constexpr int SHIFT = TERMKEY_KEYMOD_SHIFT;
constexpr int ALT = TERMKEY_KEYMOD_ALT;
constexpr int CTRL = TERMKEY_KEYMOD_CTRL;

TermKeyKey unicodeKey(long codePoint, int modifiers = 0) {
  TermKeyKey key{};
  key.type = TERMKEY_TYPE_UNICODE;
  key.code.codepoint = codePoint;
  key.modifiers = modifiers;
  return key;
}

TermKeyKey symbolKey(TermKeySym symbol, int modifiers = 0) {
  TermKeyKey key{};
  key.type = TERMKEY_TYPE_KEYSYM;
  key.code.sym = symbol;
  key.modifiers = modifiers;
  return key;
}

TermKeyKey functionKey(int number, int modifiers = 0) {
  TermKeyKey key{};
  key.type = TERMKEY_TYPE_FUNCTION;
  key.code.number = number;
  key.modifiers = modifiers;
  return key;
}

TermKeyKey otherKey(TermKeyType type) {
  TermKeyKey key{};
  key.type = type;
  return key;
}

constexpr KeyPair ch(std::uint8_t character, std::uint8_t scanCode) { return {character, scanCode}; }
constexpr KeyPair ext(std::uint8_t scanCode) { return {0, scanCode}; }

struct Case {
  std::string name;
  TermKeyKey key;
  std::optional<KeyPair> expected;
};

TEST(KeyDecoder, Table) {
  const Case cases[] = {
      // Printable ASCII: itself, with the key's scan code whatever the shift state.
      {"a", unicodeKey('a'), ch('a', 30)},
      {"A", unicodeKey('A'), ch('A', 30)},
      {"C", unicodeKey('C'), ch('C', 46)},
      {"c", unicodeKey('c'), ch('c', 46)},
      {"!", unicodeKey('!'), ch('!', 2)},
      {"~", unicodeKey('~'), ch('~', 41)},
      {"space", unicodeKey(' '), ch(' ', 57)},
      {"shift reported with a letter", unicodeKey('D', SHIFT), ch('D', 32)},
      // Beyond ASCII: the code page 437 code with scan code 0, or nothing.
      {"e acute", unicodeKey(0xE9), ch(130, 0)},
      {"pound", unicodeKey(0xA3), ch(156, 0)},
      {"alpha is an ordinary 224", unicodeKey(0x3B1), ch(224, 0)},
      {"identical to is an ordinary 240", unicodeKey(0x2261), ch(240, 0)},
      {"smiley glyph", unicodeKey(0x263A), ch(1, 0)},
      {"CJK", unicodeKey(0x4E2D), std::nullopt},
      {"emoji", unicodeKey(0x1F600), std::nullopt},
      {"replacement character", unicodeKey(0xFFFD), std::nullopt},
      {"Alt with e acute", unicodeKey(0xE9, ALT), std::nullopt},
      {"Ctrl with e acute", unicodeKey(0xE9, CTRL), std::nullopt},
      // Ctrl: the ASCII control codes.
      {"Ctrl+A", unicodeKey('a', CTRL), ch(1, 30)},
      {"Ctrl+C", unicodeKey('c', CTRL), ch(3, 46)},
      {"Ctrl+P", unicodeKey('p', CTRL), ch(16, 25)},
      {"Ctrl+S", unicodeKey('s', CTRL), ch(19, 31)},
      {"Ctrl+Z", unicodeKey('z', CTRL), ch(26, 44)},
      {"Ctrl+Shift+C", unicodeKey('C', CTRL | SHIFT), ch(3, 46)},
      {"Ctrl+H is the Backspace byte", unicodeKey('h', CTRL), ch(8, 14)},
      {"Ctrl+J", unicodeKey('j', CTRL), ch(10, 36)},
      {"Ctrl+[", unicodeKey('[', CTRL), ch(27, 26)},
      {"Ctrl+\\", unicodeKey('\\', CTRL), ch(28, 43)},
      {"Ctrl+]", unicodeKey(']', CTRL), ch(29, 27)},
      {"Ctrl+^", unicodeKey('^', CTRL), ch(30, 7)},
      {"Ctrl+_", unicodeKey('_', CTRL), ch(31, 12)},
      {"Ctrl+@", unicodeKey('@', CTRL), ext(3)},
      {"Ctrl+Space", unicodeKey(' ', CTRL), ext(3)},
      {"Ctrl+Space as a symbol", symbolKey(TERMKEY_SYM_SPACE, CTRL), ext(3)},
      {"Ctrl+; has no code", unicodeKey(';', CTRL), std::nullopt},
      {"Ctrl+1 has no code", unicodeKey('1', CTRL), std::nullopt},
      // Alt: the PC's Alt codes.
      {"Alt+Q", unicodeKey('q', ALT), ext(16)},
      {"Alt+P", unicodeKey('p', ALT), ext(25)},
      {"Alt+A", unicodeKey('a', ALT), ext(30)},
      {"Alt+L", unicodeKey('l', ALT), ext(38)},
      {"Alt+Z", unicodeKey('z', ALT), ext(44)},
      {"Alt+M", unicodeKey('m', ALT), ext(50)},
      {"Alt+Shift+X", unicodeKey('X', ALT), ext(45)},
      {"Alt+1", unicodeKey('1', ALT), ext(120)},
      {"Alt+9", unicodeKey('9', ALT), ext(128)},
      {"Alt+0", unicodeKey('0', ALT), ext(129)},
      {"Alt+Shift+1", unicodeKey('!', ALT), ext(120)},
      {"Alt+-", unicodeKey('-', ALT), ext(130)},
      {"Alt+=", unicodeKey('=', ALT), ext(131)},
      {"Alt+;", unicodeKey(';', ALT), ext(39)},
      {"Alt+Space", unicodeKey(' ', ALT), ch(' ', 57)},
      {"Alt wins over Ctrl", unicodeKey('a', ALT | CTRL), ext(30)},
      // Named keys.
      {"Backspace", symbolKey(TERMKEY_SYM_BACKSPACE), ch(8, 14)},
      {"DEL is Backspace", symbolKey(TERMKEY_SYM_DEL), ch(8, 14)},
      {"Ctrl+Backspace", symbolKey(TERMKEY_SYM_BACKSPACE, CTRL), ch(127, 14)},
      {"Alt+Backspace", symbolKey(TERMKEY_SYM_BACKSPACE, ALT), ext(14)},
      {"Alt+DEL", symbolKey(TERMKEY_SYM_DEL, ALT), ext(14)},
      {"Tab", symbolKey(TERMKEY_SYM_TAB), ch(9, 15)},
      {"Shift+Tab", symbolKey(TERMKEY_SYM_TAB, SHIFT), ext(15)},
      {"Ctrl+Tab", symbolKey(TERMKEY_SYM_TAB, CTRL), ext(148)},
      {"Alt+Tab", symbolKey(TERMKEY_SYM_TAB, ALT), ext(165)},
      {"Enter", symbolKey(TERMKEY_SYM_ENTER), ch(13, 28)},
      {"Shift+Enter", symbolKey(TERMKEY_SYM_ENTER, SHIFT), ch(13, 28)},
      {"Ctrl+Enter", symbolKey(TERMKEY_SYM_ENTER, CTRL), ch(10, 28)},
      {"Alt+Enter", symbolKey(TERMKEY_SYM_ENTER, ALT), ext(28)},
      {"keypad Enter", symbolKey(TERMKEY_SYM_KPENTER), ch(13, 28)},
      {"Esc", symbolKey(TERMKEY_SYM_ESCAPE), ch(27, 1)},
      {"Alt+Esc", symbolKey(TERMKEY_SYM_ESCAPE, ALT), ext(1)},
      {"Up", symbolKey(TERMKEY_SYM_UP), ext(72)},
      {"Shift+Up is Up", symbolKey(TERMKEY_SYM_UP, SHIFT), ext(72)},
      {"Ctrl+Up", symbolKey(TERMKEY_SYM_UP, CTRL), ext(141)},
      {"Alt+Up", symbolKey(TERMKEY_SYM_UP, ALT), ext(152)},
      {"Down", symbolKey(TERMKEY_SYM_DOWN), ext(80)},
      {"Ctrl+Down", symbolKey(TERMKEY_SYM_DOWN, CTRL), ext(145)},
      {"Alt+Down", symbolKey(TERMKEY_SYM_DOWN, ALT), ext(160)},
      {"Left", symbolKey(TERMKEY_SYM_LEFT), ext(75)},
      {"Ctrl+Left", symbolKey(TERMKEY_SYM_LEFT, CTRL), ext(115)},
      {"Ctrl+Shift+Left", symbolKey(TERMKEY_SYM_LEFT, CTRL | SHIFT), ext(115)},
      {"Alt+Left", symbolKey(TERMKEY_SYM_LEFT, ALT), ext(155)},
      {"Right", symbolKey(TERMKEY_SYM_RIGHT), ext(77)},
      {"Ctrl+Right", symbolKey(TERMKEY_SYM_RIGHT, CTRL), ext(116)},
      {"Alt+Right", symbolKey(TERMKEY_SYM_RIGHT, ALT), ext(157)},
      {"Home", symbolKey(TERMKEY_SYM_HOME), ext(71)},
      {"Ctrl+Home", symbolKey(TERMKEY_SYM_HOME, CTRL), ext(119)},
      {"Alt+Home", symbolKey(TERMKEY_SYM_HOME, ALT), ext(151)},
      {"Find is Home", symbolKey(TERMKEY_SYM_FIND), ext(71)},
      {"Ctrl+Find is Ctrl+Home", symbolKey(TERMKEY_SYM_FIND, CTRL), ext(119)},
      {"End", symbolKey(TERMKEY_SYM_END), ext(79)},
      {"Ctrl+End", symbolKey(TERMKEY_SYM_END, CTRL), ext(117)},
      {"Alt+End", symbolKey(TERMKEY_SYM_END, ALT), ext(159)},
      {"Select is End", symbolKey(TERMKEY_SYM_SELECT), ext(79)},
      {"PgUp", symbolKey(TERMKEY_SYM_PAGEUP), ext(73)},
      {"Ctrl+PgUp", symbolKey(TERMKEY_SYM_PAGEUP, CTRL), ext(132)},
      {"Alt+PgUp", symbolKey(TERMKEY_SYM_PAGEUP, ALT), ext(153)},
      {"PgDn", symbolKey(TERMKEY_SYM_PAGEDOWN), ext(81)},
      {"Ctrl+PgDn", symbolKey(TERMKEY_SYM_PAGEDOWN, CTRL), ext(118)},
      {"Alt+PgDn", symbolKey(TERMKEY_SYM_PAGEDOWN, ALT), ext(161)},
      {"Insert", symbolKey(TERMKEY_SYM_INSERT), ext(82)},
      {"Ctrl+Insert", symbolKey(TERMKEY_SYM_INSERT, CTRL), ext(146)},
      {"Alt+Insert", symbolKey(TERMKEY_SYM_INSERT, ALT), ext(162)},
      {"Delete", symbolKey(TERMKEY_SYM_DELETE), ext(83)},
      {"Ctrl+Delete", symbolKey(TERMKEY_SYM_DELETE, CTRL), ext(147)},
      {"Alt+Delete", symbolKey(TERMKEY_SYM_DELETE, ALT), ext(163)},
      {"keypad 5", symbolKey(TERMKEY_SYM_BEGIN), ext(76)},
      {"keypad digit in application mode", symbolKey(TERMKEY_SYM_KP7), ch('7', 71)},
      {"a key the PC lacks", symbolKey(TERMKEY_SYM_HELP), std::nullopt},
      {"an unknown symbol", symbolKey(TERMKEY_SYM_UNKNOWN), std::nullopt},
      // Function keys beyond the grid below.
      {"F11", functionKey(11), ext(133)},
      {"F12", functionKey(12), ext(134)},
      {"Shift+F11", functionKey(11, SHIFT), ext(135)},
      {"Shift+F12", functionKey(12, SHIFT), ext(136)},
      {"Ctrl+F11", functionKey(11, CTRL), ext(137)},
      {"Ctrl+F12", functionKey(12, CTRL), ext(138)},
      {"Alt+F11", functionKey(11, ALT), ext(139)},
      {"Alt+F12", functionKey(12, ALT), ext(140)},
      {"F13 as rxvt's Shift+F3", functionKey(13), ext(86)},
      {"F20 as rxvt's Shift+F10", functionKey(20), ext(93)},
      {"F13 with Ctrl: Ctrl wins over Shift", functionKey(13, CTRL), ext(96)},
      {"F21", functionKey(21), std::nullopt},
      {"F0", functionKey(0), std::nullopt},
      // Pause/Break, where a terminal reports it (kitty's code in the private use area).
      {"Pause", unicodeKey(57362), ext(0)},
      {"Ctrl+Pause", unicodeKey(57362, CTRL), ext(0)},
      // Reports that are not keys.
      {"mouse", otherKey(TERMKEY_TYPE_MOUSE), std::nullopt},
      {"cursor position", otherKey(TERMKEY_TYPE_POSITION), std::nullopt},
      {"mode report", otherKey(TERMKEY_TYPE_MODEREPORT), std::nullopt},
      {"DCS string", otherKey(TERMKEY_TYPE_DCS), std::nullopt},
      {"OSC string", otherKey(TERMKEY_TYPE_OSC), std::nullopt},
      {"unknown CSI (focus)", otherKey(TERMKEY_TYPE_UNKNOWN_CSI), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeKey(c.key), c.expected) << c.name;
  }
}

TEST(KeyDecoder, F1ToF10WithEachModifier) {
  for (int number = 1; number <= 10; ++number) {
    const auto offset = static_cast<std::uint8_t>(number - 1);
    EXPECT_EQ(decodeKey(functionKey(number)), ext(59 + offset)) << "F" << number;
    EXPECT_EQ(decodeKey(functionKey(number, SHIFT)), ext(84 + offset)) << "Shift+F" << number;
    EXPECT_EQ(decodeKey(functionKey(number, CTRL)), ext(94 + offset)) << "Ctrl+F" << number;
    EXPECT_EQ(decodeKey(functionKey(number, ALT)), ext(104 + offset)) << "Alt+F" << number;
  }
}

// Every printable ASCII character is an ordinary key of its own code, with the scan code of the
// key that types it (never 0, which the PC gives only for characters typed on the keypad).
TEST(KeyDecoder, EveryPrintableAsciiKeyGivesItsOwnCharacter) {
  for (long code = 0x20; code < 0x7F; ++code) {
    const auto pair = decodeKey(unicodeKey(code));
    ASSERT_TRUE(pair.has_value()) << code;
    EXPECT_EQ(pair->character, code);
    EXPECT_NE(pair->scanCode, 0) << code;
  }
}

}  // namespace
}  // namespace console
