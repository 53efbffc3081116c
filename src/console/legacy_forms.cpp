#include "console/legacy_forms.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace console {
namespace {

constexpr char ESC = '\x1b';

// The longest number a legacy form carries (rxvt's ESC [ 34 $, old xterm's ESC O 5 P).
constexpr std::size_t MAX_LEGACY_DIGITS = 2;

enum class Match { NONE, PREFIX, COMPLETE };

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upper(char c) { return static_cast<char>(c - 'a' + 'A'); }

// The Linux console's F1 to F5, ESC [ [ A to ESC [ [ E, in the xterm form.
constexpr std::array<std::string_view, 5> LINUX_FUNCTION_KEYS = {
    "\x1bOP", "\x1bOQ", "\x1bOR", "\x1bOS", "\x1b[15~"};

// Whether `held` (starting with ESC) is a legacy form, the start of one, or neither; when it is a
// whole one, its xterm form is appended to `xtermForm`.
Match matchLegacyForm(std::string_view held, std::string& xtermForm) {
  if (held.size() < 3) {
    return held.size() == 1 || held[1] == '[' || held[1] == 'O' ? Match::PREFIX : Match::NONE;
  }
  const char introducer = held[1];
  const char first = held[2];
  if (first >= 'a' && first <= 'd') {
    xtermForm += introducer == '[' ? "\x1b[1;2" : "\x1b[1;5";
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
    xtermForm += LINUX_FUNCTION_KEYS[static_cast<std::size_t>(key - 'A')];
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
    xtermForm += "\x1b[";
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
  xtermForm += "\x1b[1;";
  xtermForm += digits;
  xtermForm += final;
  return Match::COMPLETE;
}

}  // namespace

bool LegacyFormRewriter::take(char byte, std::string& out) {
  if (held_.empty()) {
    if (byte == ESC) {
      held_ += byte;
      return true;
    }
    out += byte;
    return false;
  }
  held_ += byte;
  switch (matchLegacyForm(held_, out)) {
    case Match::PREFIX:
      return false;
    case Match::COMPLETE:
      held_.clear();
      return false;
    case Match::NONE:
      // Not a legacy form: the bytes before this one go on unchanged, and this one starts afresh
      // (it may be the ESC of the next sequence).
      held_.pop_back();
      out += held_;
      held_.clear();
      return take(byte, out);
  }
  return false;
}

void LegacyFormRewriter::release(std::string& out) {
  out += held_;
  held_.clear();
}

}  // namespace console
