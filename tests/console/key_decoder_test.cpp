#include "console/input/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/input_event_printing.h"

namespace console {
namespace {

constexpr int SHIFT = KEY_SHIFT;
constexpr int ALT = KEY_ALT;
constexpr int CTRL = KEY_CTRL;

constexpr TerminalKey unicodeKey(long codePoint, int modifiers = 0) {
  return TerminalKey::character(codePoint, modifiers);
}
constexpr TerminalKey namedKey(NamedKey named, int modifiers = 0) { return TerminalKey::namedKey(named, modifiers); }
constexpr TerminalKey functionKey(int number, int modifiers = 0) { return TerminalKey::function(number, modifiers); }

constexpr KeyPair ch(std::uint8_t character, std::uint8_t scanCode) { return {character, scanCode}; }
constexpr KeyPair ext(std::uint8_t scanCode) { return {0, scanCode}; }

struct Case {
  std::string name;
  TerminalKey key;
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
      {"Ctrl+Space as a symbol", namedKey(NamedKey::SPACE, CTRL), ext(3)},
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
      {"Backspace", namedKey(NamedKey::BACKSPACE), ch(8, 14)},
      {"DEL is Backspace", namedKey(NamedKey::DEL), ch(8, 14)},
      {"Ctrl+Backspace", namedKey(NamedKey::BACKSPACE, CTRL), ch(127, 14)},
      {"Alt+Backspace", namedKey(NamedKey::BACKSPACE, ALT), ext(14)},
      {"Alt+DEL", namedKey(NamedKey::DEL, ALT), ext(14)},
      {"Tab", namedKey(NamedKey::TAB), ch(9, 15)},
      {"Shift+Tab", namedKey(NamedKey::TAB, SHIFT), ext(15)},
      {"Ctrl+Tab", namedKey(NamedKey::TAB, CTRL), ext(148)},
      {"Alt+Tab", namedKey(NamedKey::TAB, ALT), ext(165)},
      {"Enter", namedKey(NamedKey::ENTER), ch(13, 28)},
      {"Shift+Enter", namedKey(NamedKey::ENTER, SHIFT), ch(13, 28)},
      {"Ctrl+Enter", namedKey(NamedKey::ENTER, CTRL), ch(10, 28)},
      {"Alt+Enter", namedKey(NamedKey::ENTER, ALT), ext(28)},
      {"keypad Enter", namedKey(NamedKey::KEYPAD_ENTER), ch(13, 28)},
      {"Esc", namedKey(NamedKey::ESCAPE), ch(27, 1)},
      {"Alt+Esc", namedKey(NamedKey::ESCAPE, ALT), ext(1)},
      {"Up", namedKey(NamedKey::UP), ext(72)},
      {"Shift+Up is Up", namedKey(NamedKey::UP, SHIFT), ext(72)},
      {"Ctrl+Up", namedKey(NamedKey::UP, CTRL), ext(141)},
      {"Alt+Up", namedKey(NamedKey::UP, ALT), ext(152)},
      {"Down", namedKey(NamedKey::DOWN), ext(80)},
      {"Ctrl+Down", namedKey(NamedKey::DOWN, CTRL), ext(145)},
      {"Alt+Down", namedKey(NamedKey::DOWN, ALT), ext(160)},
      {"Left", namedKey(NamedKey::LEFT), ext(75)},
      {"Ctrl+Left", namedKey(NamedKey::LEFT, CTRL), ext(115)},
      {"Ctrl+Shift+Left", namedKey(NamedKey::LEFT, CTRL | SHIFT), ext(115)},
      {"Alt+Left", namedKey(NamedKey::LEFT, ALT), ext(155)},
      {"Right", namedKey(NamedKey::RIGHT), ext(77)},
      {"Ctrl+Right", namedKey(NamedKey::RIGHT, CTRL), ext(116)},
      {"Alt+Right", namedKey(NamedKey::RIGHT, ALT), ext(157)},
      {"Home", namedKey(NamedKey::HOME), ext(71)},
      {"Ctrl+Home", namedKey(NamedKey::HOME, CTRL), ext(119)},
      {"Alt+Home", namedKey(NamedKey::HOME, ALT), ext(151)},
      {"Find is Home", namedKey(NamedKey::FIND), ext(71)},
      {"Ctrl+Find is Ctrl+Home", namedKey(NamedKey::FIND, CTRL), ext(119)},
      {"End", namedKey(NamedKey::END), ext(79)},
      {"Ctrl+End", namedKey(NamedKey::END, CTRL), ext(117)},
      {"Alt+End", namedKey(NamedKey::END, ALT), ext(159)},
      {"Select is End", namedKey(NamedKey::SELECT), ext(79)},
      {"PgUp", namedKey(NamedKey::PAGE_UP), ext(73)},
      {"Ctrl+PgUp", namedKey(NamedKey::PAGE_UP, CTRL), ext(132)},
      {"Alt+PgUp", namedKey(NamedKey::PAGE_UP, ALT), ext(153)},
      {"PgDn", namedKey(NamedKey::PAGE_DOWN), ext(81)},
      {"Ctrl+PgDn", namedKey(NamedKey::PAGE_DOWN, CTRL), ext(118)},
      {"Alt+PgDn", namedKey(NamedKey::PAGE_DOWN, ALT), ext(161)},
      {"Insert", namedKey(NamedKey::INSERT), ext(82)},
      {"Ctrl+Insert", namedKey(NamedKey::INSERT, CTRL), ext(146)},
      {"Alt+Insert", namedKey(NamedKey::INSERT, ALT), ext(162)},
      {"Delete", namedKey(NamedKey::DELETE), ext(83)},
      {"Ctrl+Delete", namedKey(NamedKey::DELETE, CTRL), ext(147)},
      {"Alt+Delete", namedKey(NamedKey::DELETE, ALT), ext(163)},
      {"keypad 5", namedKey(NamedKey::BEGIN), ext(76)},
      {"keypad digit in application mode", namedKey(NamedKey::KEYPAD_7), ch('7', 71)},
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
