// One decoded terminal key (libtermkey's TermKeyKey) to the PC keyboard's (character, scan code).
//
// Ordinary keys give their character with the US layout's scan code: printable ASCII as itself,
// Enter 13, Backspace 8 (whether the terminal sent 127 or 8), Tab 9, Esc 27, Ctrl with a letter 1 to
// 26, Ctrl with [ \ ] ^ _ 27 to 31. Keys that deliver no character give character 0 and the IBM PC
// scan code: F1 59, Up 72, Alt+Q 16, Alt+1 120, Shift+Tab 15, Ctrl+@ or Ctrl+Space 3 and so on; a
// Pause/Break key gives the break entry (0, 0). With several modifiers held the PC's order decides:
// Alt over Ctrl over Shift. Shift with a key that has no shifted code gives the plain code.
//
// Characters beyond ASCII: the terminal sends them as UTF-8 and libtermkey hands over the code
// point. One with a code page 437 code (é 130, £ 156, ☺ 1, ← 27) becomes that code as an ordinary
// key with scan code 0, the form the PC gives for a character typed with Alt and the keypad; so 224
// (α) and 240 (≡) never look like the enhanced keyboard's extended-key prefix. A character with no
// code page 437 code (a CJK character, an emoji), or one held with Alt or Ctrl, gives no key.
//
// Mouse reports, cursor position reports, mode reports, focus events, strings and unrecognised
// sequences give no key.
#pragma once

#include <termkey.h>

#include <cstdint>
#include <optional>

namespace console {

// What the PC keyboard hands over for one key stroke: character 0 marks an extended key.
struct KeyPair {
  std::uint8_t character;
  std::uint8_t scanCode;

  friend bool operator==(const KeyPair&, const KeyPair&) = default;
};

// The pair for `key`, or nullopt when the PC keyboard has no such key or the event is not a key.
std::optional<KeyPair> decodeKey(const TermKeyKey& key);

}  // namespace console
