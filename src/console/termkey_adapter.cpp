#include "console/termkey_adapter.h"

#include <termkey.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace console {
namespace {

constexpr char ESC = '\x1b';

// Terminfo strings that libtermkey's terminfo driver would read wrongly; without them its CSI
// driver reads the same bytes properly.
const char* dropMisleadingTerminfo(const char* name, const char* value, void* /*data*/) {
  // Debian's xterm entries give kmous as ESC [ <, which makes SGR mouse reports misread.
  if (std::strcmp(name, "key_mouse") == 0) {
    return nullptr;
  }
  constexpr std::string_view KEY = "key_";
  if (std::strncmp(name, KEY.data(), KEY.size()) != 0 || value == nullptr ||
      value == reinterpret_cast<const char*>(-1)) {
    return value;
  }
  // A key given as one control byte (kbs=^H, the Linux console's kspd=^Z) would shadow the plain
  // reading of that byte (Ctrl+Z gone as "Suspend"); libtermkey reads control bytes alike anyway.
  if (value[0] != ESC) {
    return nullptr;
  }
  // xterm-style entries call Shift+F1 "F13" and so on; the CSI driver reports F1 with Shift.
  constexpr std::string_view FUNCTION_KEY = "key_f";
  if (std::strncmp(name, FUNCTION_KEY.data(), FUNCTION_KEY.size()) == 0 &&
      std::atoi(name + FUNCTION_KEY.size()) > 12) {
    return nullptr;
  }
  return value;
}

constexpr std::array<std::pair<TermKeySym, NamedKey>, 36> NAMED_KEYS = {{
    {TERMKEY_SYM_BACKSPACE, NamedKey::BACKSPACE},
    {TERMKEY_SYM_TAB, NamedKey::TAB},
    {TERMKEY_SYM_ENTER, NamedKey::ENTER},
    {TERMKEY_SYM_ESCAPE, NamedKey::ESCAPE},
    {TERMKEY_SYM_SPACE, NamedKey::SPACE},
    {TERMKEY_SYM_DEL, NamedKey::DEL},
    {TERMKEY_SYM_UP, NamedKey::UP},
    {TERMKEY_SYM_DOWN, NamedKey::DOWN},
    {TERMKEY_SYM_LEFT, NamedKey::LEFT},
    {TERMKEY_SYM_RIGHT, NamedKey::RIGHT},
    {TERMKEY_SYM_BEGIN, NamedKey::BEGIN},
    {TERMKEY_SYM_FIND, NamedKey::FIND},
    {TERMKEY_SYM_INSERT, NamedKey::INSERT},
    {TERMKEY_SYM_DELETE, NamedKey::DELETE},
    {TERMKEY_SYM_SELECT, NamedKey::SELECT},
    {TERMKEY_SYM_PAGEUP, NamedKey::PAGE_UP},
    {TERMKEY_SYM_PAGEDOWN, NamedKey::PAGE_DOWN},
    {TERMKEY_SYM_HOME, NamedKey::HOME},
    {TERMKEY_SYM_END, NamedKey::END},
    {TERMKEY_SYM_KP0, NamedKey::KEYPAD_0},
    {TERMKEY_SYM_KP1, NamedKey::KEYPAD_1},
    {TERMKEY_SYM_KP2, NamedKey::KEYPAD_2},
    {TERMKEY_SYM_KP3, NamedKey::KEYPAD_3},
    {TERMKEY_SYM_KP4, NamedKey::KEYPAD_4},
    {TERMKEY_SYM_KP5, NamedKey::KEYPAD_5},
    {TERMKEY_SYM_KP6, NamedKey::KEYPAD_6},
    {TERMKEY_SYM_KP7, NamedKey::KEYPAD_7},
    {TERMKEY_SYM_KP8, NamedKey::KEYPAD_8},
    {TERMKEY_SYM_KP9, NamedKey::KEYPAD_9},
    {TERMKEY_SYM_KPENTER, NamedKey::KEYPAD_ENTER},
    {TERMKEY_SYM_KPPLUS, NamedKey::KEYPAD_PLUS},
    {TERMKEY_SYM_KPMINUS, NamedKey::KEYPAD_MINUS},
    {TERMKEY_SYM_KPMULT, NamedKey::KEYPAD_MULTIPLY},
    {TERMKEY_SYM_KPDIV, NamedKey::KEYPAD_DIVIDE},
    {TERMKEY_SYM_KPCOMMA, NamedKey::KEYPAD_COMMA},
    {TERMKEY_SYM_KPPERIOD, NamedKey::KEYPAD_PERIOD},
}};

int modifiersOf(const TermKeyKey& key) {
  int modifiers = 0;
  if ((key.modifiers & TERMKEY_KEYMOD_SHIFT) != 0) {
    modifiers |= KEY_SHIFT;
  }
  if ((key.modifiers & TERMKEY_KEYMOD_ALT) != 0) {
    modifiers |= KEY_ALT;
  }
  if ((key.modifiers & TERMKEY_KEYMOD_CTRL) != 0) {
    modifiers |= KEY_CTRL;
  }
  return modifiers;
}

// The key libtermkey read, in the key decoder's terms; nullopt for a report or a key the PC lacks.
std::optional<TerminalKey> terminalKeyOf(const TermKeyKey& key) {
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      return TerminalKey::character(key.code.codepoint, modifiersOf(key));
    case TERMKEY_TYPE_FUNCTION:
      return TerminalKey::function(key.code.number, modifiersOf(key));
    case TERMKEY_TYPE_KEYSYM:
      for (const auto& [symbol, named] : NAMED_KEYS) {
        if (symbol == key.code.sym) {
          return TerminalKey::namedKey(named, modifiersOf(key));
        }
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<InputEvent> eventOf(TermKey* termKey, const TermKeyKey& key) {
  if (key.type == TERMKEY_TYPE_MOUSE) {
    TermKeyMouseEvent action = TERMKEY_MOUSE_UNKNOWN;
    int button = 0;
    int row = 0;
    int column = 0;
    if (termkey_interpret_mouse(termKey, &key, &action, &button, &row, &column) != TERMKEY_RES_KEY) {
      return std::nullopt;
    }
    if (action != TERMKEY_MOUSE_PRESS && action != TERMKEY_MOUSE_RELEASE) {
      return std::nullopt;  // drags come only with modes the program does not ask for
    }
    return MouseEvent{button, action == TERMKEY_MOUSE_PRESS, row, column};
  }
  if (const auto terminalKey = terminalKeyOf(key)) {
    if (const auto pair = decodeKey(*terminalKey)) {
      return *pair;
    }
  }
  return std::nullopt;
}

}  // namespace

// Only instances that started are held, and libtermkey 0.22 destroys only those safely.
void TermKeyAdapter::Deleter::operator()(TermKey* termKey) const { termkey_destroy(termKey); }

std::optional<TermKeyAdapter> TermKeyAdapter::open(std::string_view term,
                                                   std::chrono::milliseconds escapeWait) {
  const std::string name(term);
  // libtermkey 0.22 reports success when some of its allocations fail (leaving out a driver, or
  // keeping a key table it later reads through a null pointer), and crashes when it destroys an
  // instance that never started: an instance set up under a failed allocation is given up, and
  // left undestroyed, since the program ends anyway.
  errno = 0;
  TermKey* termKey = termkey_new_abstract(
      name.c_str(), TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOSTART);
  if (termKey == nullptr || errno == ENOMEM) {
    return std::nullopt;
  }
  // The hook must be in place before the terminfo driver loads its strings in termkey_start.
  termkey_hook_terminfo_getstr(termKey, dropMisleadingTerminfo, nullptr);
  if (!termkey_start(termKey) || errno == ENOMEM) {
    return std::nullopt;
  }
  termkey_set_waittime(termKey, static_cast<int>(escapeWait.count()));
  return TermKeyAdapter(termKey);
}

std::size_t TermKeyAdapter::push(std::string_view bytes) {
  const std::size_t taken = termkey_push_bytes(termKey_.get(), bytes.data(), bytes.size());
  // libtermkey answers (size_t)-1 when its buffer is already full.
  return taken == static_cast<std::size_t>(-1) ? 0 : taken;
}

TermKeyAdapter::Reading TermKeyAdapter::read() {
  TermKeyKey key{};
  switch (termkey_getkey(termKey_.get(), &key)) {
    case TERMKEY_RES_KEY:
      return {Status::READ, eventOf(termKey_.get(), key)};
    case TERMKEY_RES_AGAIN:
      return {Status::UNFINISHED, std::nullopt};
    default:
      return {Status::NOTHING, std::nullopt};
  }
}

TermKeyAdapter::Reading TermKeyAdapter::readForced() {
  TermKeyKey key{};
  if (termkey_getkey_force(termKey_.get(), &key) != TERMKEY_RES_KEY) {
    return {Status::NOTHING, std::nullopt};
  }
  return {Status::READ, eventOf(termKey_.get(), key)};
}

}  // namespace console
