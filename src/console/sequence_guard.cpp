#include "console/sequence_guard.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace console {
namespace {

constexpr char ESC = '\x1b';

constexpr std::size_t MAX_CONTROL_SEQUENCE = 32;
constexpr std::size_t MAX_PARAMETERS = 8;
constexpr std::size_t MAX_PARAMETER_DIGITS = 7;
constexpr unsigned long MAX_PARAMETER = 0x10FFFF;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isPrivateMarker(char c) { return c >= '<' && c <= '?'; }

// Whether a complete control sequence (ESC [ parameters intermediates final) is one that
// libtermkey reads safely.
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

// Esc, Alt+Esc and Alt+[ in forms that libtermkey reads at once and never joins with what
// follows.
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

bool SequenceGuard::take(char byte, std::string& out) {
  const bool wasIdle = held_.empty();
  const auto code = static_cast<unsigned char>(byte);
  if (rawBytes_ > 0) {
    --rawBytes_;
    out += byte;
    return false;
  }
  const std::size_t escs = leadingEscs(held_);
  if (escs > 0 && held_.size() > escs && held_[escs] == '[') {
    // A control sequence, perhaps with Alt's Esc before it; it starts at the last Esc.
    const std::size_t from = escs - 1;
    if (code >= 0x20 && code <= 0x3F) {
      held_ += byte;
      if (held_.size() - from > MAX_CONTROL_SEQUENCE) {
        held_.clear();  // no terminal sends one this long: dropped
      }
      return false;
    }
    if (code >= 0x40 && code <= 0x7E) {
      held_ += byte;
      const std::string_view sequence = std::string_view(held_).substr(from);
      if (isSafeControlSequence(sequence)) {
        out += held_;
        if (sequence == "\x1b[M") {
          rawBytes_ = 3;
        }
      }
      held_.clear();
      return false;
    }
    held_.clear();  // a sequence broken off by another byte is no key: dropped
    take(byte, out);
    return false;
  }
  // A UTF-8 character being collected, after an Esc (Alt with it) or on its own.
  if (held_.size() > escs) {
    const std::string_view partial = std::string_view(held_).substr(escs);
    if (continues(partial, code)) {
      const bool complete =
          static_cast<int>(partial.size()) == continuationsAfter(static_cast<unsigned char>(partial[0]));
      held_ += byte;
      if (complete) {
        out += held_;
        held_.clear();
      }
      return false;
    }
    held_.resize(escs);  // a broken UTF-8 character is no key; an Esc before it still waits
    take(byte, out);
    return false;
  }
  if (escs > 0) {
    // One or two Escs, waiting for what follows them.
    if (byte == '[') {
      held_ += byte;
      return false;
    }
    if (code >= 0x80 && continuationsAfter(code) < 0) {
      return false;  // dropped, and the Escs wait for what follows, so that what libtermkey sees
                     // never joins into a sequence that the terminal did not send
    }
    if (escs == 2 && byte != 'O') {
      // No key starts with three Escs, or with two and a character: the first was an Esc
      // of its own (libtermkey would fold the run into one key).
      out += LONE_ESC;
      held_.erase(0, 1);
      take(byte, out);
      return false;
    }
    if (byte == ESC || continuationsAfter(code) > 0) {
      held_ += byte;
      return false;
    }
    out += held_;  // Esc with another key (Alt, SS3), or Alt with SS3
    held_.clear();
    take(byte, out);
    return false;
  }
  if (byte == ESC || continuationsAfter(code) > 0) {
    held_ += byte;
  } else if (code < 0x80) {
    out += byte;
  }
  // Anything else (C1 controls, stray continuation bytes) is dropped: no terminal in UTF-8
  // mode sends them as keys, and libtermkey reads past its buffer on some of them.
  return wasIdle && byte != ESC && !held_.empty();
}

void SequenceGuard::flush(std::string& out) {
  const std::size_t escs = leadingEscs(held_);
  const std::string_view rest = std::string_view(held_).substr(escs);
  if (escs > 0 && rest.empty()) {
    out += escs == 2 ? ALT_ESC : LONE_ESC;
  } else if (escs > 0 && rest[0] == '[') {
    if (escs == 2) {
      out += LONE_ESC;
    }
    out += ALT_BRACKET;
    const std::string_view parameters = rest.substr(1);
    if (parameters.find_first_not_of("0123456789;") == std::string_view::npos) {
      out += parameters;
    }
  } else if (escs > 0) {
    out += LONE_ESC;
  }
  held_.clear();
}

}  // namespace console
