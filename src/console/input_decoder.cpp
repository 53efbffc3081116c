#include "console/input_decoder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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
      ++sequenceStarts_;
    } else {
      const bool guardWasEmpty = guard_.empty();
      pass(std::string_view(&byte, 1));
      if (guardWasEmpty && !guard_.empty()) {
        ++sequenceStarts_;  // a UTF-8 character begins
      }
    }
    return;
  }
  held_ += byte;
  std::string xtermForm;
  switch (matchLegacyForm(held_, xtermForm)) {
    case Match::PREFIX:
      return;
    case Match::COMPLETE:
      pass(xtermForm);
      held_.clear();
      return;
    case Match::NONE:
      // Not a legacy form: the bytes before this one go on unchanged, and this one starts afresh
      // (it may be the ESC of the next sequence).
      held_.pop_back();
      pass(held_);
      held_.clear();
      rewriteByte(byte);
      return;
  }
}

void InputDecoder::pass(std::string_view bytes) {
  for (const char byte : bytes) {
    guardByte(byte);
  }
}

namespace {

constexpr std::size_t MAX_CONTROL_SEQUENCE = 32;
constexpr std::size_t MAX_PARAMETERS = 8;
constexpr std::size_t MAX_PARAMETER_DIGITS = 7;
constexpr unsigned long MAX_PARAMETER = 0x10FFFF;

bool isPrivateMarker(char c) { return c >= '<' && c <= '?'; }

// Whether a complete control sequence (ESC [ parameters intermediates final) is one that
// libtermkey reads safely. It misreads, and can crash on, sequences with intermediate bytes or
// private markers, CSI u or CSI ~ without a first parameter, and parameters too large for an
// int; none of those is a key.
bool isSafeControlSequence(std::string_view sequence) {
  const char final = sequence.back();
  const std::string_view body = sequence.substr(2, sequence.size() - 3);
  if (body.empty() && final == 'M') {
    return true;  // an X10 mouse report; its three bytes follow
  }
  if (body.empty() && final == '[') {
    return false;  // the Linux console's F1-F5 were rewritten before this; libtermkey would
                   // wait on for a fourth byte and join it to this
  }
  std::string_view parameters = body;
  if (!body.empty() && isPrivateMarker(body[0])) {
    if (body[0] != '<' || (final != 'M' && final != 'm')) {
      return false;  // only an SGR mouse report carries a marker
    }
    parameters.remove_prefix(1);
  }
  // Each parameter's value, or nullopt where it was left out.
  std::vector<std::optional<unsigned long>> values(1);
  std::size_t digits = 0;
  for (const char c : parameters) {
    if (c == ';') {
      if (values.size() == MAX_PARAMETERS) {
        return false;
      }
      values.emplace_back();
      digits = 0;
    } else if (isDigit(c)) {
      const unsigned long value = values.back().value_or(0) * 10 + static_cast<unsigned long>(c - '0');
      if (++digits > MAX_PARAMETER_DIGITS || value > MAX_PARAMETER) {
        return false;
      }
      values.back() = value;
    } else {
      return false;  // an intermediate byte, a sub-parameter or a marker out of place
    }
  }
  const bool allGiven = std::all_of(values.begin(), values.end(), [](const auto& value) { return value.has_value(); });
  if (parameters.size() != body.size()) {
    return allGiven && values.size() == 3;  // an SGR mouse report: button, column, row
  }
  if (final != 'u' && final != '~') {
    return true;
  }
  // libtermkey reads a key number (and, for xterm's CSI 27 ; modifiers ; key ~, the modifiers
  // and the key) from these parameters without checking that they were given.
  return allGiven && !(final == '~' && values[0] == 27UL && values.size() < 3);
}

// The number of continuation bytes a UTF-8 lead byte announces, or -1 for a byte that cannot
// start a character (a continuation, C1 control, or a lead of an overlong or too large form).
int continuationsAfter(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 1;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 2;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 3;
  }
  return -1;
}

// Whether `next` may follow the partial character `partial` (lead byte first).
bool continues(std::string_view partial, unsigned char next) {
  const auto lead = static_cast<unsigned char>(partial[0]);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (partial.size() == 1) {
    if (lead == 0xE0) {
      low = 0xA0;  // overlong
    } else if (lead == 0xED) {
      high = 0x9F;  // surrogates
    } else if (lead == 0xF0) {
      low = 0x90;  // overlong
    } else if (lead == 0xF4) {
      high = 0x8F;  // beyond U+10FFFF
    }
  }
  return next >= low && next <= high;
}

}  // namespace

namespace {

// Esc, Alt+Esc and Alt+[ in forms that libtermkey reads at once and never joins with what
// follows: the guard hands on no Esc that could still wait for more.
constexpr std::string_view LONE_ESC = "\x1b[27u";
constexpr std::string_view ALT_ESC = "\x1b[27;3u";
constexpr std::string_view ALT_BRACKET = "\x1b[91;3u";

// How many Escs lead `held`: none, one, or two (Alt with an Esc-introduced key).
std::size_t leadingEscs(std::string_view held) {
  std::size_t count = 0;
  while (count < held.size() && count < 2 && held[count] == ESC) {
    ++count;
  }
  return count;
}

}  // namespace

void InputDecoder::guardByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  if (rawBytes_ > 0) {
    --rawBytes_;
    queue(std::string_view(&byte, 1));
    return;
  }
  const std::size_t escs = leadingEscs(guard_);
  if (escs > 0 && guard_.size() > escs && guard_[escs] == '[') {
    // A control sequence, perhaps with Alt's Esc before it; it starts at the last Esc.
    const std::size_t from = escs - 1;
    if (code >= 0x20 && code <= 0x3F) {
      guard_ += byte;
      if (guard_.size() - from > MAX_CONTROL_SEQUENCE) {
        guard_.clear();  // no terminal sends one this long: dropped
      }
      return;
    }
    if (code >= 0x40 && code <= 0x7E) {
      guard_ += byte;
      const std::string_view sequence = std::string_view(guard_).substr(from);
      if (isSafeControlSequence(sequence)) {
        queue(guard_);
        if (sequence == "\x1b[M") {
          rawBytes_ = 3;
        }
      }
      guard_.clear();
      return;
    }
    guard_.clear();  // a sequence broken off by another byte is no key: dropped
    guardByte(byte);
    return;
  }
  // A UTF-8 character being collected, after an Esc (Alt with it) or on its own.
  if (guard_.size() > escs) {
    const std::string_view partial = std::string_view(guard_).substr(escs);
    if (continues(partial, code)) {
      const bool complete =
          static_cast<int>(partial.size()) == continuationsAfter(static_cast<unsigned char>(partial[0]));
      guard_ += byte;
      if (complete) {
        queue(guard_);
        guard_.clear();
      }
      return;
    }
    guard_.resize(escs);  // a broken UTF-8 character is no key; an Esc before it still waits
    guardByte(byte);
    return;
  }
  if (escs > 0) {
    // One or two Escs, waiting for what follows them.
    if (byte == '[') {
      guard_ += byte;
      return;
    }
    if (code >= 0x80 && continuationsAfter(code) < 0) {
      return;  // dropped, and the Escs wait for what follows, so that what libtermkey sees
               // never joins into a sequence that the terminal did not send
    }
    if (escs == 2 && byte != 'O') {
      // No key starts with three Escs, or with two and a character: the first was an Esc
      // of its own (libtermkey would fold the run into one key).
      queue(LONE_ESC);
      guard_.erase(0, 1);
      guardByte(byte);
      return;
    }
    if (byte == ESC || continuationsAfter(code) > 0) {
      guard_ += byte;
      return;
    }
    queue(guard_);  // Esc with another key (Alt, SS3), or Alt with SS3
    guard_.clear();
    guardByte(byte);
    return;
  }
  if (byte == ESC || continuationsAfter(code) > 0) {
    guard_ += byte;
  } else if (code < 0x80) {
    queue(std::string_view(&byte, 1));
  }
  // Anything else (C1 controls, stray continuation bytes) is dropped: no terminal in UTF-8
  // mode sends them as keys, and libtermkey reads past its buffer on some of them.
}

void InputDecoder::queue(std::string_view bytes) { queued_ += bytes; }

void InputDecoder::flushGuard() {
  // An unfinished sequence whose wait ran out is what was typed (Esc, Alt+Esc, Alt+[ and the
  // digits after it), as long as it holds nothing a key cannot; a half character is dropped.
  const std::size_t escs = leadingEscs(guard_);
  const std::string_view rest = std::string_view(guard_).substr(escs);
  if (escs > 0 && rest.empty()) {
    queue(escs == 2 ? ALT_ESC : LONE_ESC);
  } else if (escs > 0 && rest[0] == '[') {
    if (escs == 2) {
      queue(LONE_ESC);
    }
    queue(ALT_BRACKET);
    const std::string_view parameters = rest.substr(1);
    if (parameters.find_first_not_of("0123456789;") == std::string_view::npos) {
      queue(parameters);
    }
  } else if (escs > 0) {
    queue(LONE_ESC);
  }
  guard_.clear();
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
    const bool unfinished =
        result == TERMKEY_RES_AGAIN || !held_.empty() || !guard_.empty() || !queued_.empty();
    if (!unfinished) {
      pendingSince_.reset();
      return std::nullopt;
    }
    // The wait runs from the first look at the sequence now unfinished, not at one before it
    // that ended without a key (a report dropped, say).
    if (!pendingSince_ || sequenceStarts_ != startsWhenPending_) {
      pendingSince_ = now;
      startsWhenPending_ = sequenceStarts_;
    }
    // Bytes still queued mean libtermkey's buffer is full of one unfinished sequence: no use
    // waiting, but what is held here is still arriving, and is given up only when its wait runs out.
    const bool bufferFull = !queued_.empty();
    if (now - *pendingSince_ < ESCAPE_WAIT_TIME && !bufferFull) {
      return std::nullopt;
    }
    if (!bufferFull) {
      pass(held_);
      held_.clear();
      flushGuard();
      pushQueued();
    }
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
