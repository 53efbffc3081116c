#include "console/input/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "console/screen/cp437.h"

namespace console {
namespace {

using OptionalPair = std::optional<KeyPair>;

constexpr KeyPair character(std::uint8_t code, std::uint8_t scanCode) { return {code, scanCode}; }
constexpr KeyPair extended(std::uint8_t scanCode) { return {0, scanCode}; }

// One physical key: what it gives alone and with each modifier; an empty cell is no key, except
// for shift, where an empty cell means "as without shift".
template <typename Id>
struct KeyRow {
  Id id;
  OptionalPair plain;
  OptionalPair shift;
  OptionalPair ctrl;
  OptionalPair alt;
};

using NamedRow = KeyRow<NamedKey>;
using FunctionRow = KeyRow<int>;

constexpr std::array<NamedRow, 32> NAMED_KEYS = {{
    // name                     plain                shift          ctrl                 alt
    {NamedKey::BACKSPACE,       character(8, 14),    {},            character(127, 14),  extended(14)},
    {NamedKey::TAB,             character(9, 15),    extended(15),  extended(148),       extended(165)},
    {NamedKey::ENTER,           character(13, 28),   {},            character(10, 28),   extended(28)},
    {NamedKey::ESCAPE,          character(27, 1),    {},            character(27, 1),    extended(1)},
    {NamedKey::UP,              extended(72),        {},            extended(141),       extended(152)},
    {NamedKey::DOWN,            extended(80),        {},            extended(145),       extended(160)},
    {NamedKey::LEFT,            extended(75),        {},            extended(115),       extended(155)},
    {NamedKey::RIGHT,           extended(77),        {},            extended(116),       extended(157)},
    {NamedKey::BEGIN,           extended(76),        {},            extended(143),       {}},
    {NamedKey::HOME,            extended(71),        {},            extended(119),       extended(151)},
    {NamedKey::END,             extended(79),        {},            extended(117),       extended(159)},
    {NamedKey::PAGE_UP,         extended(73),        {},            extended(132),       extended(153)},
    {NamedKey::PAGE_DOWN,       extended(81),        {},            extended(118),       extended(161)},
    {NamedKey::INSERT,          extended(82),        {},            extended(146),       extended(162)},
    {NamedKey::DELETE,          extended(83),        {},            extended(147),       extended(163)},
    // The numeric keypad, when the terminal reports it apart (application keypad mode).
    {NamedKey::KEYPAD_ENTER,    character(13, 28),   {},            character(10, 28),   extended(166)},
    {NamedKey::KEYPAD_0,        character('0', 82),  {},            extended(146),       {}},
    {NamedKey::KEYPAD_1,        character('1', 79),  {},            extended(117),       {}},
    {NamedKey::KEYPAD_2,        character('2', 80),  {},            extended(145),       {}},
    {NamedKey::KEYPAD_3,        character('3', 81),  {},            extended(118),       {}},
    {NamedKey::KEYPAD_4,        character('4', 75),  {},            extended(115),       {}},
    {NamedKey::KEYPAD_5,        character('5', 76),  {},            extended(143),       {}},
    {NamedKey::KEYPAD_6,        character('6', 77),  {},            extended(116),       {}},
    {NamedKey::KEYPAD_7,        character('7', 71),  {},            extended(119),       {}},
    {NamedKey::KEYPAD_8,        character('8', 72),  {},            extended(141),       {}},
    {NamedKey::KEYPAD_9,        character('9', 73),  {},            extended(132),       {}},
    {NamedKey::KEYPAD_PERIOD,   character('.', 83),  {},            extended(147),       {}},
    {NamedKey::KEYPAD_COMMA,    character(',', 83),  {},            extended(147),       {}},
    {NamedKey::KEYPAD_PLUS,     character('+', 78),  {},            extended(144),       extended(78)},
    {NamedKey::KEYPAD_MINUS,    character('-', 74),  {},            extended(142),       extended(74)},
    {NamedKey::KEYPAD_MULTIPLY, character('*', 55),  {},            extended(150),       extended(55)},
    {NamedKey::KEYPAD_DIVIDE,   character('/', 53),  {},            extended(149),       extended(164)},
}};

constexpr std::array<FunctionRow, 12> FUNCTION_KEYS = {{
    // number  plain          shift          ctrl           alt
    {1,        extended(59),  extended(84),  extended(94),  extended(104)},
    {2,        extended(60),  extended(85),  extended(95),  extended(105)},
    {3,        extended(61),  extended(86),  extended(96),  extended(106)},
    {4,        extended(62),  extended(87),  extended(97),  extended(107)},
    {5,        extended(63),  extended(88),  extended(98),  extended(108)},
    {6,        extended(64),  extended(89),  extended(99),  extended(109)},
    {7,        extended(65),  extended(90),  extended(100), extended(110)},
    {8,        extended(66),  extended(91),  extended(101), extended(111)},
    {9,        extended(67),  extended(92),  extended(102), extended(112)},
    {10,       extended(68),  extended(93),  extended(103), extended(113)},
    {11,       extended(133), extended(135), extended(137), extended(139)},
    {12,       extended(134), extended(136), extended(138), extended(140)},
}};

// Other names for the same keys: VT220's Find and Select sit where Home and End are (the Linux
// console sends them for Home and End), and DEL is what most terminals send for Backspace.
constexpr std::array<std::pair<NamedKey, NamedKey>, 3> NAMED_ALIASES = {{
    {NamedKey::FIND, NamedKey::HOME},
    {NamedKey::SELECT, NamedKey::END},
    {NamedKey::DEL, NamedKey::BACKSPACE},
}};

// The keys of the US layout that type printable ASCII, by scan code, with both characters.
struct CharacterRow {
  std::uint8_t scanCode;
  char plain;
  char shifted;
  OptionalPair ctrl;
  OptionalPair alt;
};

constexpr std::array<CharacterRow, 48> CHARACTER_KEYS = {{
    // scan  plain shifted ctrl                 alt
    {2,  '1',  '!',  {},                    extended(120)},
    {3,  '2',  '@',  extended(3),           extended(121)},
    {4,  '3',  '#',  {},                    extended(122)},
    {5,  '4',  '$',  {},                    extended(123)},
    {6,  '5',  '%',  {},                    extended(124)},
    {7,  '6',  '^',  character(30, 7),      extended(125)},
    {8,  '7',  '&',  {},                    extended(126)},
    {9,  '8',  '*',  {},                    extended(127)},
    {10, '9',  '(',  {},                    extended(128)},
    {11, '0',  ')',  {},                    extended(129)},
    {12, '-',  '_',  character(31, 12),     extended(130)},
    {13, '=',  '+',  {},                    extended(131)},
    {16, 'q',  'Q',  character(17, 16),     extended(16)},
    {17, 'w',  'W',  character(23, 17),     extended(17)},
    {18, 'e',  'E',  character(5, 18),      extended(18)},
    {19, 'r',  'R',  character(18, 19),     extended(19)},
    {20, 't',  'T',  character(20, 20),     extended(20)},
    {21, 'y',  'Y',  character(25, 21),     extended(21)},
    {22, 'u',  'U',  character(21, 22),     extended(22)},
    {23, 'i',  'I',  character(9, 23),      extended(23)},
    {24, 'o',  'O',  character(15, 24),     extended(24)},
    {25, 'p',  'P',  character(16, 25),     extended(25)},
    {26, '[',  '{',  character(27, 26),     extended(26)},
    {27, ']',  '}',  character(29, 27),     extended(27)},
    {30, 'a',  'A',  character(1, 30),      extended(30)},
    {31, 's',  'S',  character(19, 31),     extended(31)},
    {32, 'd',  'D',  character(4, 32),      extended(32)},
    {33, 'f',  'F',  character(6, 33),      extended(33)},
    {34, 'g',  'G',  character(7, 34),      extended(34)},
    // Most terminals send byte 8 for Backspace, the byte Ctrl+H sends.
    {35, 'h',  'H',  character(8, 14),      extended(35)},
    {36, 'j',  'J',  character(10, 36),     extended(36)},
    {37, 'k',  'K',  character(11, 37),     extended(37)},
    {38, 'l',  'L',  character(12, 38),     extended(38)},
    {39, ';',  ':',  {},                    extended(39)},
    {40, '\'', '"',  {},                    extended(40)},
    {41, '`',  '~',  {},                    extended(41)},
    {43, '\\', '|',  character(28, 43),     extended(43)},
    {44, 'z',  'Z',  character(26, 44),     extended(44)},
    {45, 'x',  'X',  character(24, 45),     extended(45)},
    {46, 'c',  'C',  character(3, 46),      extended(46)},
    {47, 'v',  'V',  character(22, 47),     extended(47)},
    {48, 'b',  'B',  character(2, 48),      extended(48)},
    {49, 'n',  'N',  character(14, 49),     extended(49)},
    {50, 'm',  'M',  character(13, 50),     extended(50)},
    {51, ',',  '<',  {},                    extended(51)},
    {52, '.',  '>',  {},                    extended(52)},
    {53, '/',  '?',  {},                    extended(53)},
    {57, ' ',  ' ',  extended(3),           character(' ', 57)},
}};

constexpr KeyPair BREAK_ENTRY{0, 0};

// Pause in the private-use block of the kitty keyboard protocol, which some terminals send as
// CSI 57362 u even when the protocol is off.
constexpr long PAUSE_CODE_POINT = 57362;

// Terminals that number Shift+F3 to Shift+F10 as F13 to F20 (rxvt, the Linux console).
constexpr int FIRST_SHIFTED_FUNCTION = 13;
constexpr int LAST_SHIFTED_FUNCTION = 20;
constexpr int SHIFTED_FUNCTION_OFFSET = 10;

constexpr bool has(int modifiers, int bit) { return (modifiers & bit) != 0; }

template <typename Row>
OptionalPair pick(const Row& row, int modifiers) {
  if (has(modifiers, KEY_ALT)) {
    return row.alt;
  }
  if (has(modifiers, KEY_CTRL)) {
    return row.ctrl;
  }
  if (has(modifiers, KEY_SHIFT) && row.shift) {
    return row.shift;
  }
  return row.plain;
}

template <typename Row, std::size_t N, typename Id>
const Row* findRow(const std::array<Row, N>& table, Id id) {
  const auto found =
      std::find_if(table.begin(), table.end(), [id](const Row& row) { return row.id == id; });
  return found == table.end() ? nullptr : &*found;
}

OptionalPair decodeCharacter(long codePoint, int modifiers) {
  if (codePoint == PAUSE_CODE_POINT) {
    return BREAK_ENTRY;
  }
  if (codePoint >= 0x20 && codePoint < 0x7F) {
    const auto found = std::find_if(
        CHARACTER_KEYS.begin(), CHARACTER_KEYS.end(), [codePoint](const CharacterRow& row) {
          return row.plain == codePoint || row.shifted == codePoint;
        });
    if (found == CHARACTER_KEYS.end()) {
      return std::nullopt;
    }
    // Shift is already in the character's case, so only Alt and Ctrl pick another column.
    if (has(modifiers, KEY_ALT)) {
      return found->alt;
    }
    if (has(modifiers, KEY_CTRL)) {
      return found->ctrl;
    }
    return character(static_cast<std::uint8_t>(codePoint), found->scanCode);
  }
  if (codePoint < 0x80 || codePoint > 0x10FFFF ||
      has(modifiers, KEY_ALT | KEY_CTRL)) {
    return std::nullopt;
  }
  const auto code = cp437FromUnicode(static_cast<char32_t>(codePoint));
  if (!code) {
    return std::nullopt;
  }
  return character(*code, 0);
}

OptionalPair decodeNamed(NamedKey named, int modifiers) {
  if (named == NamedKey::SPACE) {
    return decodeCharacter(' ', modifiers);
  }
  for (const auto& [alias, meant] : NAMED_ALIASES) {
    if (named == alias) {
      named = meant;
    }
  }
  const NamedRow* row = findRow(NAMED_KEYS, named);
  return row ? pick(*row, modifiers) : std::nullopt;
}

OptionalPair decodeFunction(int number, int modifiers) {
  if (number >= FIRST_SHIFTED_FUNCTION && number <= LAST_SHIFTED_FUNCTION) {
    number -= SHIFTED_FUNCTION_OFFSET;
    modifiers |= KEY_SHIFT;
  }
  const FunctionRow* row = findRow(FUNCTION_KEYS, number);
  return row ? pick(*row, modifiers) : std::nullopt;
}

}  // namespace

std::optional<KeyPair> decodeKey(const TerminalKey& key) {
  switch (key.kind) {
    case TerminalKey::Kind::CHARACTER:
      return decodeCharacter(key.codePoint, key.modifiers);
    case TerminalKey::Kind::NAMED:
      return decodeNamed(key.named, key.modifiers);
    case TerminalKey::Kind::FUNCTION:
      return decodeFunction(key.number, key.modifiers);
  }
  return std::nullopt;
}

}  // namespace console
