#include "console/input/input_tokenizer.h"

#include <algorithm>

namespace console {
namespace {

using Step = InputTokenizer::Step;

constexpr char ESC = '\x1b';

// The longest number between ESC O and its final byte (ESC O 5 P).
constexpr std::size_t MAX_SINGLE_SHIFT_DIGITS = 2;
// rxvt's keys end in '$' after at most two digits (ESC [ 2 3 $).
constexpr long MAX_RXVT_NUMBER = 99;
constexpr char BEL = '\x07';

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isParameterByte(char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediateByte(char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7E; }
bool isPrivateMarker(char c) { return c >= '<' && c <= '?'; }

// What one reading of the input found. `rest`: the bytes after the step belong to a control
// string, or to a control sequence past the limit, and are dropped as they arrive. `begun`: a
// PARTIAL that is a report once begun, which waits for the quiet time rather than the Esc wait.
enum class Rest { NONE, SEQUENCE, STRING };
struct Parsed {
  Step step;
  Rest rest = Rest::NONE;
  bool begun = false;
};

Parsed token(Token value, std::size_t length) {
  value.length = length;
  Parsed parsed;
  parsed.step.kind = Step::Kind::TOKEN;
  parsed.step.length = length;
  parsed.step.token = value;
  return parsed;
}

Parsed drop(std::size_t length) {
  Parsed parsed;
  parsed.step.kind = Step::Kind::DROP;
  parsed.step.length = length;
  return parsed;
}

Parsed partial() {
  Parsed parsed;
  parsed.step.kind = Step::Kind::PARTIAL;
  return parsed;
}

// An unfinished report once begun: nothing of it is a key, even if the rest never comes.
Parsed begunReport(std::size_t length, bool atEnd) {
  if (atEnd) {
    return drop(length);
  }
  Parsed parsed = partial();
  parsed.begun = true;
  return parsed;
}

Token character(char32_t codePoint, bool escaped) {
  Token value;
  value.kind = Token::Kind::CHARACTER;
  value.codePoint = codePoint;
  value.escaped = escaped;
  return value;
}

Token escape() {
  Token value;
  value.kind = Token::Kind::ESCAPE;
  return value;
}

// One UTF-8 character at the front of `in` (its first byte 0x80 or above): complete, cut short
// by the end of the input, or invalid over its longest valid beginning (at least one byte).
struct Utf8 {
  enum class State { COMPLETE, UNFINISHED, INVALID } state;
  char32_t codePoint = 0;
  std::size_t length = 0;
};

Utf8 readUtf8(std::string_view in) {
  const auto lead = static_cast<unsigned char>(in[0]);
  std::size_t continuations = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    codePoint = lead & 0x07;
  } else {
    return {Utf8::State::INVALID, 0, 1};  // a continuation byte, a C1 control, an overlong lead
  }
  for (std::size_t i = 1; i <= continuations; ++i) {
    if (i == in.size()) {
      return {Utf8::State::UNFINISHED, 0, i};
    }
    const auto next = static_cast<unsigned char>(in[i]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    }
    if (next < low || next > high) {
      return {Utf8::State::INVALID, 0, i};
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {Utf8::State::COMPLETE, codePoint, continuations + 1};
}

// The character at `from` (after the Esc of Alt when `escaped`).
Parsed readCharacter(std::string_view in, std::size_t from, bool escaped, bool atEnd) {
  const auto first = static_cast<unsigned char>(in[from]);
  if (first < 0x80) {
    return token(character(first, escaped), from + 1);
  }
  const Utf8 read = readUtf8(in.substr(from));
  switch (read.state) {
    case Utf8::State::COMPLETE:
      return token(character(read.codePoint, escaped), from + read.length);
    case Utf8::State::INVALID:
      return token(character(REPLACEMENT_CHARACTER, escaped), from + read.length);
    case Utf8::State::UNFINISHED:
      break;
  }
  // A character once begun is no key's start: like a report, it waits the quiet time for the rest.
  return atEnd ? token(character(REPLACEMENT_CHARACTER, escaped), in.size()) : begunReport(in.size(), false);
}

// An unfinished sequence from `from` whose wait ran out, taken as typed: Alt's Esc first as a key
// of its own, then Esc and its next byte as Alt with that key, and what follows as keys.
Parsed cutShort(std::string_view in, std::size_t from) {
  if (from > 0) {
    return token(escape(), 1);
  }
  return token(character(static_cast<unsigned char>(in[1]), true), 2);
}

bool addParameter(Token& value, long parameter, bool sub) {
  if (value.parameterCount == MAX_PARAMETERS) {
    return false;
  }
  value.parameters[value.parameterCount++] = {parameter, sub};
  return true;
}

// ESC [ at `from`.
Parsed readControlSequence(std::string_view in, std::size_t from, bool escaped, bool atEnd) {
  std::size_t i = from + 2;
  if (i == in.size()) {
    return atEnd ? cutShort(in, from) : partial();
  }
  Token value;
  value.kind = Token::Kind::CONTROL_SEQUENCE;
  value.escaped = escaped;
  if (in[i] == 'M') {
    // X10 mouse: three raw bytes follow, whatever they are.
    if (in.size() < i + 4) {
      return begunReport(in.size(), atEnd);
    }
    value.kind = Token::Kind::X10_MOUSE;
    for (std::size_t k = 0; k < 3; ++k) {
      value.report[k] = static_cast<std::uint8_t>(in[i + 1 + k]);
    }
    return token(value, i + 4);
  }
  if (in[i] == '[') {
    // The Linux console's F1 to F5; ESC [ [ is no sequence of ECMA-48's otherwise.
    if (i + 1 == in.size()) {
      return atEnd ? drop(in.size()) : partial();
    }
    const char key = in[i + 1];
    if (key < 'A' || key > 'E') {
      return drop(i + 1);
    }
    value.kind = Token::Kind::CONSOLE_FUNCTION;
    value.final = key;
    return token(value, i + 2);
  }
  if (isPrivateMarker(in[i])) {
    value.marker = in[i++];
  }
  bool malformed = false;
  bool anyParameter = false;
  long parameter = Token::Parameter::OMITTED;
  bool sub = false;
  for (; i < in.size() && isParameterByte(in[i]); ++i) {
    if (i + 1 > MAX_SEQUENCE_LENGTH) {
      return {drop(i).step, Rest::SEQUENCE};
    }
    anyParameter = true;
    const char c = in[i];
    if (isDigit(c)) {
      parameter = std::max(parameter, 0L) * 10 + (c - '0');
      if (parameter > MAX_PARAMETER) {
        malformed = true;
        parameter = MAX_PARAMETER;  // kept in range; the sequence is dropped anyway
      }
    } else if (c == ';' || c == ':') {
      malformed = !addParameter(value, parameter, sub) || malformed;
      parameter = Token::Parameter::OMITTED;
      sub = c == ':';
    } else {
      malformed = true;  // a private marker out of place
    }
  }
  if (anyParameter) {
    malformed = !addParameter(value, parameter, sub) || malformed;
  }
  for (; i < in.size() && isIntermediateByte(in[i]); ++i) {
    if (i + 1 > MAX_SEQUENCE_LENGTH) {
      return {drop(i).step, Rest::SEQUENCE};
    }
    if (value.intermediateCount == MAX_INTERMEDIATES) {
      malformed = true;
      continue;
    }
    value.intermediates[value.intermediateCount++] = in[i];
    // rxvt ends Shift with a numbered key in '$', which ECMA-48 reads as an intermediate byte.
    if (in[i] == '$' && value.intermediateCount == 1 && value.marker == 0 && value.parameterCount == 1 &&
        value.parameters[0].value >= 0 && value.parameters[0].value <= MAX_RXVT_NUMBER && !malformed) {
      value.intermediateCount = 0;
      value.final = '$';
      return token(value, i + 1);
    }
  }
  if (i == in.size()) {
    // Parameter or intermediate bytes make it a report begun (or a key on its way).
    if (i > from + 2) {
      return begunReport(in.size(), atEnd);
    }
    return atEnd ? cutShort(in, from) : partial();
  }
  if (!isFinalByte(in[i])) {
    return drop(i);  // broken off by a byte no control sequence holds; that byte starts afresh
  }
  if (malformed) {
    return drop(i + 1);
  }
  value.final = in[i];
  return token(value, i + 1);
}

// ESC O at `from`.
Parsed readSingleShift(std::string_view in, std::size_t from, bool escaped, bool atEnd) {
  std::size_t i = from + 2;
  long number = Token::Parameter::OMITTED;
  while (i < in.size() && isDigit(in[i]) && i - from - 2 < MAX_SINGLE_SHIFT_DIGITS) {
    number = std::max(number, 0L) * 10 + (in[i] - '0');
    ++i;
  }
  if (i == in.size()) {
    return atEnd ? cutShort(in, from) : partial();
  }
  if (!isFinalByte(in[i])) {
    return cutShort(in, from);  // no SS3 key: Alt+O and what follows
  }
  Token value;
  value.kind = Token::Kind::SINGLE_SHIFT;
  value.escaped = escaped;
  value.final = in[i];
  if (number != Token::Parameter::OMITTED) {
    addParameter(value, number, false);
  }
  return token(value, i + 1);
}

// ESC P (DCS), ESC ] (OSC), ESC X (SOS), ESC ^ (PM) and ESC _ (APC) open a control string, which
// runs to ST (ESC \\) or, as xterm also takes it, BEL.
bool isStringIntroducer(char c) { return c == 'P' || c == ']' || c == 'X' || c == '^' || c == '_'; }

// A control string from the front of `in`: no key. Once its first byte after the introducer is
// there it is dropped as it arrives, through its end. An Esc that starts anything but ST breaks
// it off, and starts afresh; alone after the introducer it waits to tell Alt+] from an empty one.
Parsed readControlString(std::string_view in, bool atEnd) {
  for (std::size_t i = 2; i < in.size(); ++i) {
    if (in[i] == BEL) {
      return drop(i + 1);
    }
    if (in[i] == ESC) {
      if (i + 1 < in.size()) {
        return drop(in[i + 1] == '\\' ? i + 2 : i);
      }
      if (i == 2) {
        break;
      }
      return {drop(i).step, Rest::STRING};  // the Esc may begin ST: held for its next byte
    }
  }
  if (in.size() > 2 && in[in.size() - 1] != ESC) {
    return {drop(in.size()).step, Rest::STRING};
  }
  return atEnd ? cutShort(in, 0) : partial();
}

Parsed readEscaped(std::string_view in, bool atEnd) {
  if (in.size() == 1) {
    return atEnd ? token(escape(), 1) : partial();
  }
  if (in[1] == '[') {
    return readControlSequence(in, 0, false, atEnd);
  }
  if (in[1] == 'O') {
    return readSingleShift(in, 0, false, atEnd);
  }
  if (in[1] == ESC) {
    if (in.size() == 2) {
      return atEnd ? token(character(static_cast<unsigned char>(ESC), true), 2) : partial();
    }
    if (in[2] == '[') {
      return readControlSequence(in, 1, true, atEnd);
    }
    if (in[2] == 'O') {
      return readSingleShift(in, 1, true, atEnd);
    }
    return token(escape(), 1);  // no key starts with three Escs, or two and a character
  }
  if (isStringIntroducer(in[1])) {
    return readControlString(in, atEnd);
  }
  if (static_cast<unsigned char>(in[1]) >= 0x80) {
    // An Esc before bytes that are no character is a key of its own.
    const Utf8 read = readUtf8(in.substr(1));
    if (read.state == Utf8::State::UNFINISHED && !atEnd) {
      return partial();
    }
    if (read.state != Utf8::State::COMPLETE) {
      return token(escape(), 1);
    }
  }
  return readCharacter(in, 1, true, atEnd);
}

// One reading of the front of `in`; `atEnd`: nothing more will join it.
Parsed parse(std::string_view in, bool atEnd) {
  if (in[0] == ESC) {
    return readEscaped(in, atEnd);
  }
  return readCharacter(in, 0, false, atEnd);
}

}  // namespace

bool Token::hasSubParameters() const {
  return std::any_of(parameters.begin(), parameters.begin() + static_cast<std::ptrdiff_t>(parameterCount),
                     [](const Parameter& p) { return p.sub; });
}

InputTokenizer::Step InputTokenizer::step(std::string_view input, std::chrono::nanoseconds now) {
  if (input.size() > held_) {
    lastArrival_ = now;
  }
  const Step result = next(input, now);
  held_ = input.size() - result.taken();
  return result;
}

InputTokenizer::Step InputTokenizer::next(std::string_view input, std::chrono::nanoseconds now) {
  const std::chrono::nanoseconds quietEnd = lastArrival_ + QUIET_TIME;
  if (discarding_ != Discarding::NOTHING && now >= quietEnd) {
    // Quiet for longer than a terminal pauses: the string is over, and an Esc held at its end
    // was typed, read as if nothing followed it.
    discarding_ = Discarding::NOTHING;
    expired_ = input.size();
  }
  if (discarding_ != Discarding::NOTHING) {
    // The rest of a string or an over-long sequence, through its end, is dropped as it arrives.
    std::size_t length = 0;
    bool ended = false;
    if (discarding_ == Discarding::SEQUENCE) {
      while (length < input.size() && (isParameterByte(input[length]) || isIntermediateByte(input[length]))) {
        ++length;
      }
      if (length < input.size()) {
        ended = true;
        if (isFinalByte(input[length])) ++length;
      }
    } else {
      while (length < input.size() && input[length] != BEL && input[length] != ESC) {
        ++length;
      }
      // An Esc last may be the start of ST.
      if (length < input.size() && !(input[length] == ESC && length + 1 == input.size())) {
        ended = true;
        if (input[length] == BEL) {
          ++length;
        } else if (length + 1 < input.size() && input[length + 1] == '\\') {
          length += 2;
        }
      }
    }
    if (ended) {
      discarding_ = Discarding::NOTHING;
    }
    if (length > 0) {
      due_.reset();
      return drop(length).step;
    }
    if (discarding_ != Discarding::NOTHING) {
      due_ = quietEnd;
      if (input.empty()) {
        return {};
      }
      // An Esc that may begin the string's ST waits for its next byte.
      Step waiting;
      waiting.kind = Step::Kind::PARTIAL;
      waiting.deadline = quietEnd;
      return waiting;
    }
  }
  due_.reset();
  if (input.empty()) {
    since_.reset();
    expired_ = 0;
    return {};
  }
  Parsed parsed = parse(expired_ > 0 ? input.substr(0, expired_) : input, expired_ > 0);
  if (parsed.step.kind == Step::Kind::PARTIAL) {
    if (parsed.begun) {
      since_.reset();
      if (now < quietEnd) {
        parsed.step.deadline = quietEnd;
        due_ = quietEnd;
        return parsed.step;
      }
      // No byte of it for longer than a terminal pauses: given up, and none of it is a key.
      return drop(input.size()).step;
    }
    if (!since_) {
      since_ = now;
    }
    if (now < *since_ + ESCAPE_WAIT_TIME) {
      parsed.step.deadline = *since_ + ESCAPE_WAIT_TIME;
      due_ = parsed.step.deadline;
      return parsed.step;
    }
    // Its wait ran out: it and every byte now held are read as if nothing followed them.
    expired_ = input.size();
    parsed = parse(input, true);
  }
  since_.reset();
  if (parsed.rest != Rest::NONE) {
    discarding_ = parsed.rest == Rest::SEQUENCE ? Discarding::SEQUENCE : Discarding::STRING;
    expired_ = 0;
    return parsed.step;
  }
  expired_ -= std::min(expired_, parsed.step.length);
  return parsed.step;
}

}  // namespace console
