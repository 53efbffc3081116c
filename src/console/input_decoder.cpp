#include "console/input_decoder.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace console {
namespace {

constexpr char ESC = '\x1b';

// The longest number a legacy form carries (rxvt's ESC [ 34 $, old xterm's ESC O 5 P).
constexpr std::size_t MAX_LEGACY_DIGITS = 2;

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

enum class Match { NONE, PREFIX, COMPLETE };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return static_cast<char>(c - 'a' + 'A'); }

// The Linux console's F1 to F5, ESC [ [ A to ESC [ [ E, in the xterm form.
constexpr std::array<std::string_view, 5> LINUX_FUNCTION_KEYS = {
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~"};

// Recognises the key sequences of rxvt and the Linux console that libtermkey's CSI driver would
// split into separate keys or drop, and gives the xterm form of the same key. `held` starts with
// ESC. Forms: ESC [ [ A-E (Linux F1-F5); ESC [ a-d (rxvt Shift+arrow); ESC O a-d (rxvt
// Ctrl+arrow); ESC [ n $ ^ @ (rxvt Shift, Ctrl, Ctrl+Shift with a numbered key); ESC O m X
// (old xterm modifiers on SS3 keys).
Match matchLegacyForm(std::string_view held, std::string& xtermForm) {
  if (held.size() < 3) {
    return held.size() == 1 || held[1] == '[' || held[1] == 'O' ? Match::PREFIX : Match::NONE;
  }
  const char introducer = held[1];
  const char first = held[2];
  if (first >= 'a' && first <= 'd') {
    xtermForm = introducer == '[' ? "\x1b[1;2" : "\x1b[1;5";
    xtermForm += upper(first);
    return Match::COMPLETE;
  }
  if (introducer == '[' && first == '[') {
    if (held.size() == 3) {
      return Match::PREFIX;
    }
    const char key = held[3];
    if (key < 'A' || key > 'E') {
      return Match::NONE;
    }
    xtermForm = LINUX_FUNCTION_KEYS[static_cast<std::size_t>(key - 'A')];
    return Match::COMPLETE;
  }
  if (!isDigit(first)) {
    return Match::NONE;
  }
  std::size_t end = 2;
  while (end < held.size() && isDigit(held[end])) {
    ++end;
  }
  const std::string_view digits = held.substr(2, end - 2);
  if (digits.size() > MAX_LEGACY_DIGITS) {
    return Match::NONE;
  }
  if (end == held.size()) {
    return Match::PREFIX;
  }
  const char final = held[end];
  if (introducer == '[') {
    constexpr std::string_view RXVT_FINALS = "$^@";
    constexpr std::array<char, 3> XTERM_MODIFIERS = {'2', '5', '6'};
    const std::size_t which = RXVT_FINALS.find(final);
    if (which == std::string_view::npos) {
      return Match::NONE;
    }
    xtermForm = "\x1b[";
    xtermForm += digits;
    xtermForm += ';';
    xtermForm += XTERM_MODIFIERS[which];
    xtermForm += '~';
    return Match::COMPLETE;
  }
  constexpr std::string_view SS3_FINALS = "ABCDHFPQRS";
  if (SS3_FINALS.find(final) == std::string_view::npos) {
    return Match::NONE;
  }
  xtermForm = "\x1b[1;";
  xtermForm += digits;
  xtermForm += final;
  return Match::COMPLETE;
}

}  // namespace

void InputDecoder::TermKeyDeleter::operator()(TermKey* termKey) const { termkey_destroy(termKey); }

InputDecoder::InputDecoder(std::string_view term) {
  const std::string name(term);
  termKey_.reset(termkey_new_abstract(
      name.c_str(), TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOSTART));
  if (!termKey_) {
    throw std::runtime_error("cannot set up libtermkey for the terminal's input");
  }
  // The hook must be in place before the terminfo driver loads its strings in termkey_start.
  termkey_hook_terminfo_getstr(termKey_.get(), dropMisleadingTerminfo, nullptr);
  if (!termkey_start(termKey_.get())) {
    throw std::runtime_error("cannot start libtermkey for the terminal's input");
  }
  termkey_set_waittime(termKey_.get(), static_cast<int>(ESCAPE_WAIT_TIME.count()));
}

InputDecoder::~InputDecoder() = default;
InputDecoder::InputDecoder(InputDecoder&&) noexcept = default;
InputDecoder& InputDecoder::operator=(InputDecoder&&) noexcept = default;

void InputDecoder::feed(std::string_view bytes) {
  for (const char byte : bytes) {
    rewriteByte(byte);
  }
  pushQueued();
}

void InputDecoder::rewriteByte(char byte) {
  if (held_.empty()) {
    if (byte == ESC) {
      held_ += byte;
    } else {
      queued_ += byte;
    }
    return;
  }
  held_ += byte;
  std::string xtermForm;
  switch (matchLegacyForm(held_, xtermForm)) {
    case Match::PREFIX:
      return;
    case Match::COMPLETE:
      queued_ += xtermForm;
      held_.clear();
      return;
    case Match::NONE:
      // Not a legacy form: the bytes before this one go on unchanged, and this one starts afresh
      // (it may be the ESC of the next sequence).
      held_.pop_back();
      queued_ += held_;
      held_.clear();
      rewriteByte(byte);
      return;
  }
}

void InputDecoder::pushQueued() {
  if (queued_.empty()) {
    return;
  }
  const std::size_t taken = termkey_push_bytes(termKey_.get(), queued_.data(), queued_.size());
  // libtermkey answers (size_t)-1 when its buffer is already full.
  if (taken != static_cast<std::size_t>(-1)) {
    queued_.erase(0, taken);
  }
}

std::optional<InputEvent> InputDecoder::next(std::chrono::nanoseconds now) {
  for (;;) {
    pushQueued();
    TermKeyKey key{};
    TermKeyResult result = termkey_getkey(termKey_.get(), &key);
    if (result == TERMKEY_RES_KEY) {
      pendingSince_.reset();
      if (auto event = toEvent(key)) {
        return event;
      }
      continue;
    }
    const bool unfinished = result == TERMKEY_RES_AGAIN || !held_.empty() || !queued_.empty();
    if (!unfinished) {
      pendingSince_.reset();
      return std::nullopt;
    }
    if (!pendingSince_) {
      pendingSince_ = now;
    }
    // Bytes still queued mean libtermkey's buffer is full of one unfinished sequence: no use waiting.
    if (now - *pendingSince_ < ESCAPE_WAIT_TIME && queued_.empty()) {
      return std::nullopt;
    }
    queued_ += held_;
    held_.clear();
    pushQueued();
    result = termkey_getkey_force(termKey_.get(), &key);
    pendingSince_.reset();
    if (result != TERMKEY_RES_KEY) {
      return std::nullopt;
    }
    if (auto event = toEvent(key)) {
      return event;
    }
  }
}

std::optional<std::chrono::nanoseconds> InputDecoder::pendingDeadline() const {
  if (!pendingSince_) {
    return std::nullopt;
  }
  return *pendingSince_ + ESCAPE_WAIT_TIME;
}

std::optional<InputEvent> InputDecoder::toEvent(const TermKeyKey& key) {
  if (key.type == TERMKEY_TYPE_MOUSE) {
    TermKeyMouseEvent action = TERMKEY_MOUSE_UNKNOWN;
    int button = 0;
    int row = 0;
    int column = 0;
    if (termkey_interpret_mouse(termKey_.get(), &key, &action, &button, &row, &column) !=
        TERMKEY_RES_KEY) {
      return std::nullopt;
    }
    if (action != TERMKEY_MOUSE_PRESS && action != TERMKEY_MOUSE_RELEASE) {
      return std::nullopt;  // drags come only with modes the program does not ask for
    }
    return MouseEvent{button, action == TERMKEY_MOUSE_PRESS, row, column};
  }
  if (const auto pair = decodeKey(key)) {
    return *pair;
  }
  return std::nullopt;
}

}  // namespace console
