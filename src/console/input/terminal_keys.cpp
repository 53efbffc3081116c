#include "console/input/terminal_keys.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace console {
namespace {

using Kind = Token::Kind;

constexpr char ESC = '\x1b';

// Where a key's code stands in its sequence.
enum class Form {
  LETTER,  // ESC [ letter, or ESC [ 1 ; modifiers letter
  NUMBER,  // ESC [ number ~ (and rxvt's $ ^ @ for Shift, Ctrl, Ctrl+Shift)
  SS3,     // ESC O letter, or ESC O modifiers letter
};

struct KeyForm {
  Form form;
  int code;  // the final byte (LETTER, SS3) or the number (NUMBER)
  TerminalKey key;
};

constexpr TerminalKey named(NamedKey key, int modifiers = 0) { return TerminalKey::namedKey(key, modifiers); }
constexpr TerminalKey function(int number) { return TerminalKey::function(number); }

// The common forms, as xterm, VT220, rxvt and the Linux console send them.
constexpr KeyForm KEY_FORMS[] = {
    {Form::LETTER, 'A', named(NamedKey::UP)},
    {Form::LETTER, 'B', named(NamedKey::DOWN)},
    {Form::LETTER, 'C', named(NamedKey::RIGHT)},
    {Form::LETTER, 'D', named(NamedKey::LEFT)},
    {Form::LETTER, 'E', named(NamedKey::BEGIN)},
    {Form::LETTER, 'F', named(NamedKey::END)},
    {Form::LETTER, 'H', named(NamedKey::HOME)},
    {Form::LETTER, 'P', function(1)},
    {Form::LETTER, 'Q', function(2)},
    {Form::LETTER, 'R', function(3)},
    {Form::LETTER, 'S', function(4)},
    {Form::LETTER, 'Z', named(NamedKey::TAB, KEY_SHIFT)},
    // rxvt's Shift with the arrows.
    {Form::LETTER, 'a', named(NamedKey::UP, KEY_SHIFT)},
    {Form::LETTER, 'b', named(NamedKey::DOWN, KEY_SHIFT)},
    {Form::LETTER, 'c', named(NamedKey::RIGHT, KEY_SHIFT)},
    {Form::LETTER, 'd', named(NamedKey::LEFT, KEY_SHIFT)},
    // VT220's editing keypad and function keys; rxvt's Home and End.
    {Form::NUMBER, 1, named(NamedKey::FIND)},
    {Form::NUMBER, 2, named(NamedKey::INSERT)},
    {Form::NUMBER, 3, named(NamedKey::DELETE)},
    {Form::NUMBER, 4, named(NamedKey::SELECT)},
    {Form::NUMBER, 5, named(NamedKey::PAGE_UP)},
    {Form::NUMBER, 6, named(NamedKey::PAGE_DOWN)},
    {Form::NUMBER, 7, named(NamedKey::HOME)},
    {Form::NUMBER, 8, named(NamedKey::END)},
    {Form::NUMBER, 11, function(1)},
    {Form::NUMBER, 12, function(2)},
    {Form::NUMBER, 13, function(3)},
    {Form::NUMBER, 14, function(4)},
    {Form::NUMBER, 15, function(5)},
    {Form::NUMBER, 17, function(6)},
    {Form::NUMBER, 18, function(7)},
    {Form::NUMBER, 19, function(8)},
    {Form::NUMBER, 20, function(9)},
    {Form::NUMBER, 21, function(10)},
    {Form::NUMBER, 23, function(11)},
    {Form::NUMBER, 24, function(12)},
    {Form::NUMBER, 25, function(13)},
    {Form::NUMBER, 26, function(14)},
    {Form::NUMBER, 28, function(15)},
    {Form::NUMBER, 29, function(16)},
    {Form::NUMBER, 31, function(17)},
    {Form::NUMBER, 32, function(18)},
    {Form::NUMBER, 33, function(19)},
    {Form::NUMBER, 34, function(20)},
    // SS3: the cursor keys and F1 to F4 in application mode, and the numeric keypad.
    {Form::SS3, 'A', named(NamedKey::UP)},
    {Form::SS3, 'B', named(NamedKey::DOWN)},
    {Form::SS3, 'C', named(NamedKey::RIGHT)},
    {Form::SS3, 'D', named(NamedKey::LEFT)},
    {Form::SS3, 'E', named(NamedKey::BEGIN)},
    {Form::SS3, 'F', named(NamedKey::END)},
    {Form::SS3, 'H', named(NamedKey::HOME)},
    {Form::SS3, 'P', function(1)},
    {Form::SS3, 'Q', function(2)},
    {Form::SS3, 'R', function(3)},
    {Form::SS3, 'S', function(4)},
    {Form::SS3, 'M', named(NamedKey::KEYPAD_ENTER)},
    {Form::SS3, 'Z', named(NamedKey::TAB, KEY_SHIFT)},
    {Form::SS3, 'X', named(NamedKey::KEYPAD_EQUALS)},  // the PC has none
    {Form::SS3, 'j', named(NamedKey::KEYPAD_MULTIPLY)},
    {Form::SS3, 'k', named(NamedKey::KEYPAD_PLUS)},
    {Form::SS3, 'l', named(NamedKey::KEYPAD_COMMA)},
    {Form::SS3, 'm', named(NamedKey::KEYPAD_MINUS)},
    {Form::SS3, 'n', named(NamedKey::KEYPAD_PERIOD)},
    {Form::SS3, 'o', named(NamedKey::KEYPAD_DIVIDE)},
    {Form::SS3, 'p', named(NamedKey::KEYPAD_0)},
    {Form::SS3, 'q', named(NamedKey::KEYPAD_1)},
    {Form::SS3, 'r', named(NamedKey::KEYPAD_2)},
    {Form::SS3, 's', named(NamedKey::KEYPAD_3)},
    {Form::SS3, 't', named(NamedKey::KEYPAD_4)},
    {Form::SS3, 'u', named(NamedKey::KEYPAD_5)},
    {Form::SS3, 'v', named(NamedKey::KEYPAD_6)},
    {Form::SS3, 'w', named(NamedKey::KEYPAD_7)},
    {Form::SS3, 'x', named(NamedKey::KEYPAD_8)},
    {Form::SS3, 'y', named(NamedKey::KEYPAD_9)},
    // rxvt's Ctrl with the arrows.
    {Form::SS3, 'a', named(NamedKey::UP, KEY_CTRL)},
    {Form::SS3, 'b', named(NamedKey::DOWN, KEY_CTRL)},
    {Form::SS3, 'c', named(NamedKey::RIGHT, KEY_CTRL)},
    {Form::SS3, 'd', named(NamedKey::LEFT, KEY_CTRL)},
};

// The terminfo capabilities that name keys the PC has.
struct Capability {
  const char* name;
  TerminalKey key;
};

constexpr Capability CAPABILITIES[] = {
    {"kcuu1", named(NamedKey::UP)},           {"kcud1", named(NamedKey::DOWN)},
    {"kcub1", named(NamedKey::LEFT)},         {"kcuf1", named(NamedKey::RIGHT)},
    {"khome", named(NamedKey::HOME)},         {"kend", named(NamedKey::END)},
    {"kich1", named(NamedKey::INSERT)},       {"kdch1", named(NamedKey::DELETE)},
    {"kpp", named(NamedKey::PAGE_UP)},        {"knp", named(NamedKey::PAGE_DOWN)},
    {"kbeg", named(NamedKey::BEGIN)},
    {"kfnd", named(NamedKey::FIND)},          {"kslt", named(NamedKey::SELECT)},
    {"kent", named(NamedKey::ENTER)},  {"kcbt", named(NamedKey::TAB, KEY_SHIFT)},
    {"kLFT", named(NamedKey::LEFT, KEY_SHIFT)}, {"kRIT", named(NamedKey::RIGHT, KEY_SHIFT)},
    {"kri", named(NamedKey::UP, KEY_SHIFT)},  {"kind", named(NamedKey::DOWN, KEY_SHIFT)},
    {"kHOM", named(NamedKey::HOME, KEY_SHIFT)}, {"kEND", named(NamedKey::END, KEY_SHIFT)},
    {"kIC", named(NamedKey::INSERT, KEY_SHIFT)}, {"kDC", named(NamedKey::DELETE, KEY_SHIFT)},
    {"kPRV", named(NamedKey::PAGE_UP, KEY_SHIFT)}, {"kNXT", named(NamedKey::PAGE_DOWN, KEY_SHIFT)},
    {"kf1", function(1)},   {"kf2", function(2)},   {"kf3", function(3)},   {"kf4", function(4)},
    {"kf5", function(5)},   {"kf6", function(6)},   {"kf7", function(7)},   {"kf8", function(8)},
    {"kf9", function(9)},   {"kf10", function(10)}, {"kf11", function(11)}, {"kf12", function(12)},
};

// Keys of a terminal's entry that the PC lacks: their sequences give no key, even where a common
// form would read them as another (VT220's Help is F15's sequence).
constexpr const char* KEYS_THE_PC_LACKS[] = {"khlp", "krdo", "kund", "kcan", "kcmd", "kcpy", "kext",
                                             "kopn", "kprt", "ksav", "kmov", "kref"};

// The modifiers of xterm's parameter: 1 + Shift 1, Alt 2, Ctrl 4; Meta (8) has no PC key.
int modifiersOf(long parameter) {
  if (parameter < 2) {
    return 0;
  }
  const long bits = parameter - 1;
  int modifiers = 0;
  if ((bits & 1) != 0) modifiers |= KEY_SHIFT;
  if ((bits & 2) != 0) modifiers |= KEY_ALT;
  if ((bits & 4) != 0) modifiers |= KEY_CTRL;
  return modifiers;
}

TerminalKey withModifiers(TerminalKey key, int modifiers) {
  key.modifiers |= modifiers;
  return key;
}

// A character as a key: control codes are the keys that send them.
std::optional<TerminalKey> characterKey(long codePoint, int modifiers) {
  switch (codePoint) {
    case 0x1B:
      return named(NamedKey::ESCAPE, modifiers);
    case 0x7F:
      return named(NamedKey::DEL, modifiers);
    case '\t':
      return named(NamedKey::TAB, modifiers);
    case '\r':
      return named(NamedKey::ENTER, modifiers);
    case 0:
      return TerminalKey::character(' ', modifiers | KEY_CTRL);
    default:
      break;
  }
  if (codePoint > 0 && codePoint < 0x20) {
    // Ctrl+A to Ctrl+Z, then Ctrl with \ ] ^ _.
    const long key = codePoint <= 26 ? codePoint + 'a' - 1 : codePoint + '@';
    return TerminalKey::character(key, modifiers | KEY_CTRL);
  }
  if (codePoint < 0 || codePoint == REPLACEMENT_CHARACTER) {
    return std::nullopt;
  }
  return TerminalKey::character(codePoint, modifiers);
}

const KeyForm* findForm(Form form, int code) {
  const auto found = std::find_if(std::begin(KEY_FORMS), std::end(KEY_FORMS),
                                  [form, code](const KeyForm& f) { return f.form == form && f.code == code; });
  return found == std::end(KEY_FORMS) ? nullptr : &*found;
}

std::optional<TerminalKey> formKey(Form form, int code, int modifiers) {
  const KeyForm* found = findForm(form, code);
  if (found == nullptr) {
    return std::nullopt;
  }
  return withModifiers(found->key, modifiers);
}

std::optional<TerminalKey> controlSequenceKey(const Token& token) {
  if (token.marker != 0 || token.intermediateCount != 0 || token.hasSubParameters() || token.parameterCount > 3) {
    return std::nullopt;
  }
  const long first = token.parameter(0);
  const long second = token.parameter(1);
  const int alt = token.escaped ? KEY_ALT : 0;
  switch (token.final) {
    case '~':
      if (first == 27 && token.parameterCount == 3 && second != Token::Parameter::OMITTED) {
        // xterm's form for a key with modifiers that has no sequence of its own.
        const long key = token.parameter(2);
        return key == Token::Parameter::OMITTED ? std::nullopt : characterKey(key, modifiersOf(second) | alt);
      }
      if (first == Token::Parameter::OMITTED || token.parameterCount > 2) {
        return std::nullopt;
      }
      return formKey(Form::NUMBER, static_cast<int>(first), modifiersOf(second) | alt);
    case '$':
      return formKey(Form::NUMBER, static_cast<int>(first), KEY_SHIFT | alt);
    case '^':
    case '@':
      if (first == Token::Parameter::OMITTED || token.parameterCount != 1) {
        return std::nullopt;
      }
      return formKey(Form::NUMBER, static_cast<int>(first), (token.final == '^' ? KEY_CTRL : KEY_CTRL | KEY_SHIFT) | alt);
    case 'u':
      if (first == Token::Parameter::OMITTED || token.parameterCount > 2) {
        return std::nullopt;
      }
      return characterKey(first, modifiersOf(second) | alt);
    default:
      break;
  }
  // A letter, alone or after 1 ; modifiers; rxvt's Shift with an arrow, alone.
  if (token.parameterCount > 2 || (token.parameterCount > 0 && first != 1 && first != Token::Parameter::OMITTED) ||
      (token.final >= 'a' && token.final <= 'd' && token.parameterCount > 0)) {
    return std::nullopt;
  }
  return formKey(Form::LETTER, token.final, modifiersOf(second) | alt);
}

std::optional<TerminalKey> singleShiftKey(const Token& token) {
  // Older xterms put modifiers only on the cursor keys, Home, End and F1 to F4.
  constexpr std::string_view MODIFIED_FINALS = "ABCDHFPQRS";
  if (token.parameterCount > 0 && MODIFIED_FINALS.find(token.final) == std::string_view::npos) {
    return std::nullopt;
  }
  return formKey(Form::SS3, token.final, modifiersOf(token.parameter(0)) | (token.escaped ? KEY_ALT : 0));
}

// A mouse button code (X10 or SGR) as a press or release: buttons 1 to 3 and the wheel's two
// (4 and 5); code 3 is X10's release, which names no button (0). nullopt for a drag, a move or
// another button.
std::optional<MouseEvent> mouseOf(long code, bool released, long row, long column) {
  constexpr long MOTION = 32;
  constexpr long WHEEL = 64;
  if (code < 0 || code > 0xFF || row < 1 || column < 1) {
    return std::nullopt;
  }
  const int low = static_cast<int>(code & 3);
  int button = low == 3 ? 0 : low + 1;
  if ((code & WHEEL) != 0) {
    if (low >= 2) {
      // The wheel's sideways buttons: their release is taken as X10's, their press not at all.
      return released ? std::optional<MouseEvent>(MouseEvent{0, false, static_cast<int>(row), static_cast<int>(column)})
                      : std::nullopt;
    }
    button = 4 + low;
  } else if (low == 3) {
    released = true;
  }
  if (!released && (code & MOTION) != 0) {
    return std::nullopt;
  }
  return MouseEvent{button, !released, static_cast<int>(row), static_cast<int>(column)};
}

std::optional<MouseEvent> mouseEventOf(const Token& token) {
  if (token.kind == Kind::X10_MOUSE) {
    return mouseOf(long{token.report[0]} - 32, false, long{token.report[2]} - 32, long{token.report[1]} - 32);
  }
  if (token.kind == Kind::CONTROL_SEQUENCE && token.marker == '<' && (token.final == 'M' || token.final == 'm') &&
      token.parameterCount == 3 && token.intermediateCount == 0 && !token.hasSubParameters()) {
    return mouseOf(token.parameter(0), token.final == 'm', token.parameter(2), token.parameter(1));
  }
  return std::nullopt;
}

}  // namespace

TerminalKeys::TerminalKeys(const std::vector<std::pair<std::string, std::string>>& capabilities) {
  for (const auto& [name, value] : capabilities) {
    // Keys sent as one control byte are read as that byte (kbs=^H is Ctrl+H, kspd=^Z Ctrl+Z).
    if (value.size() < 2 || value[0] != ESC) {
      continue;
    }
    for (const Capability& capability : CAPABILITIES) {
      if (name == capability.name) {
        own_.emplace_back(value, capability.key);
      }
    }
    for (const char* lacking : KEYS_THE_PC_LACKS) {
      if (name == lacking) {
        own_.emplace_back(value, std::nullopt);
      }
    }
  }
}

std::optional<TerminalKey> TerminalKeys::keyOf(const Token& token, std::string_view bytes) const {
  // The entry's key strings, alone or with Alt's Esc before them.
  const std::string_view own = token.escaped && bytes.size() > 2 && bytes[1] == ESC ? bytes.substr(1) : bytes;
  for (const auto& [sequence, key] : own_) {
    if (sequence == own) {
      if (key && own.size() < bytes.size()) {
        return withModifiers(*key, KEY_ALT);
      }
      return key;
    }
  }
  switch (token.kind) {
    case Kind::CHARACTER:
      return characterKey(static_cast<long>(token.codePoint), token.escaped ? KEY_ALT : 0);
    case Kind::ESCAPE:
      return named(NamedKey::ESCAPE);
    case Kind::CONTROL_SEQUENCE:
      return controlSequenceKey(token);
    case Kind::SINGLE_SHIFT:
      return singleShiftKey(token);
    case Kind::CONSOLE_FUNCTION:
      return function(token.final - 'A' + 1);
    case Kind::X10_MOUSE:
      break;
  }
  return std::nullopt;
}

std::optional<InputEvent> TerminalKeys::eventOf(const Token& token, std::string_view bytes) const {
  if (const auto mouse = mouseEventOf(token)) {
    return *mouse;
  }
  if (const auto key = keyOf(token, bytes)) {
    if (const auto pair = decodeKey(*key)) {
      return *pair;
    }
  }
  return std::nullopt;
}

}  // namespace console
