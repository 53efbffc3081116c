#include "runtime/printable_text.h"

namespace runtime {
namespace {

void appendEscape(std::string& text, unsigned char byte) {
  static constexpr char HEX[] = "0123456789abcdef";
  switch (byte) {
    case 0x1B: text += "\\e"; return;
    case '\t': text += "\\t"; return;
    case '\n': text += "\\n"; return;
    case '\r': text += "\\r"; return;
    default: break;
  }
  text += "\\x";
  text += HEX[byte >> 4];
  text += HEX[byte & 0xF];
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (shortest form, no
// surrogates, at most U+10FFFF), or 0 when it is not one.
std::size_t sequenceLength(std::string_view bytes, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, lowest = 0x80, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, lowest = 0x800, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, lowest = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < lowest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// A C1 control, which some terminals obey in UTF-8 form, or a character that a terminal doing
// bidirectional text obeys: a mark, an embedding, an override or an isolate, or a separator that
// ends the line or paragraph they act in.
bool actsOnTheTerminal(char32_t codePoint) {
  return codePoint <= 0x9F || codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
         (codePoint >= 0x2028 && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

// Appends the first character of `bytes` (or its first byte, where that starts no character) as
// it is shown; gives the bytes taken and, in `shown`, the characters appended.
std::size_t appendShown(std::string& text, std::string_view bytes, std::size_t& shown) {
  const std::size_t before = text.size();
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (byte < 0x80) {
    if (byte < 0x20 || byte == 0x7F) {
      appendEscape(text, byte);
    } else {
      if (byte == '\\') text += '\\';
      text += static_cast<char>(byte);
    }
    shown = text.size() - before;
    return 1;
  }
  char32_t codePoint = 0;
  const std::size_t length = sequenceLength(bytes, codePoint);
  if (length == 0) {
    appendEscape(text, byte);
    shown = text.size() - before;
    return 1;
  }
  if (actsOnTheTerminal(codePoint)) {
    for (std::size_t i = 0; i < length; ++i) appendEscape(text, static_cast<unsigned char>(bytes[i]));
    shown = text.size() - before;
  } else {
    text.append(bytes.substr(0, length));
    shown = 1;
  }
  return length;
}

}  // namespace

std::string printableText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t shown = 0;
  while (!bytes.empty()) bytes.remove_prefix(appendShown(text, bytes, shown));
  return text;
}

std::string shownValue(std::string_view value) {
  // Where the value would be cut, should it not fit whole.
  std::size_t cutAt = 0;
  std::size_t width = 0;
  std::string scratch;
  for (std::size_t at = 0; at < value.size();) {
    std::size_t shown = 0;
    scratch.clear();
    at += appendShown(scratch, value.substr(at), shown);
    width += shown;
    if (width > SHOWN_VALUE_MOST) return std::string(value.substr(0, cutAt)) + std::string(CUT_MARK);
    if (width <= SHOWN_VALUE_MOST - CUT_MARK.size()) cutAt = at;
  }
  return std::string(value);
}

}  // namespace runtime
