// One terminal key, as the terminal's decoding names it, to the PC keyboard's (character, scan code).
//
// Ordinary keys give their character with the US layout's scan code: printable ASCII as itself,
// Enter 13, Backspace 8 (whether the terminal sent 127 or 8), Tab 9, Esc 27, Ctrl with a letter 1 to
// 26, Ctrl with [ \ ] ^ _ 27 to 31. Keys that deliver no character give character 0 and the IBM PC
// scan code: F1 59, Up 72, Alt+Q 16, Alt+1 120, Shift+Tab 15, Ctrl+@ or Ctrl+Space 3 and so on; a
// Pause/Break key gives the break entry (0, 0). With several modifiers held the PC's order decides:
// Alt over Ctrl over Shift. Shift with a key that has no shifted code gives the plain code.
//
// Characters beyond ASCII: the terminal sends them as UTF-8 and arrive here as the code point. One
// with a code page 437 code (é 130, £ 156, ☺ 1, ← 27) becomes that code as an ordinary key with
// scan code 0, the form the PC gives for a character typed with Alt and the keypad; so 224 (α) and
// 240 (≡) never look like the enhanced keyboard's extended-key prefix. A character with no code page
// 437 code (a CJK character, an emoji), or one held with Alt or Ctrl, gives no key.
#pragma once

#include <cstdint>
#include <optional>

namespace console {

// What the PC keyboard hands over for one key stroke: character 0 marks an extended key.
struct KeyPair {
  std::uint8_t character;
  std::uint8_t scanCode;

  friend bool operator==(const KeyPair&, const KeyPair&) = default;
};

// The named keys a terminal reports that the PC keyboard has, or has under another name.
enum class NamedKey {
  BACKSPACE, TAB, ENTER, ESCAPE, SPACE, DEL,
  UP, DOWN, LEFT, RIGHT, BEGIN, FIND, INSERT, DELETE, SELECT, PAGE_UP, PAGE_DOWN, HOME, END,
  KEYPAD_0, KEYPAD_1, KEYPAD_2, KEYPAD_3, KEYPAD_4, KEYPAD_5, KEYPAD_6, KEYPAD_7, KEYPAD_8,
  KEYPAD_9, KEYPAD_ENTER, KEYPAD_PLUS, KEYPAD_MINUS, KEYPAD_MULTIPLY, KEYPAD_DIVIDE, KEYPAD_COMMA,
  KEYPAD_PERIOD, KEYPAD_EQUALS,
};

// Modifier bits of a TerminalKey.
inline constexpr int KEY_SHIFT = 1;
inline constexpr int KEY_ALT = 2;
inline constexpr int KEY_CTRL = 4;

// A key as the terminal reported it: a character, a named key, or a numbered function key.
struct TerminalKey {
  enum class Kind { CHARACTER, NAMED, FUNCTION };

  Kind kind = Kind::CHARACTER;
  long codePoint = 0;                 // CHARACTER
  NamedKey named = NamedKey::ESCAPE;  // NAMED
  int number = 0;                     // FUNCTION: 1 for F1
  int modifiers = 0;                  // KEY_SHIFT, KEY_ALT, KEY_CTRL

  static constexpr TerminalKey character(long codePoint, int modifiers = 0) {
    return {Kind::CHARACTER, codePoint, NamedKey::ESCAPE, 0, modifiers};
  }
  static constexpr TerminalKey namedKey(NamedKey named, int modifiers = 0) {
    return {Kind::NAMED, 0, named, 0, modifiers};
  }
  static constexpr TerminalKey function(int number, int modifiers = 0) {
    return {Kind::FUNCTION, 0, NamedKey::ESCAPE, number, modifiers};
  }
};

// The pair for `key`, or nullopt when the PC keyboard has no such key.
std::optional<KeyPair> decodeKey(const TerminalKey& key);

}  // namespace console
