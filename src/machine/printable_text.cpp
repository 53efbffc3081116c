#include "machine/printable_text.h"

#include <cstddef>

namespace machine {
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

}  // namespace

std::string printableText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto byte = static_cast<unsigned char>(bytes[0]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        appendEscape(text, byte);
      } else {
        if (byte == '\\') text += '\\';
        text += static_cast<char>(byte);
      }
      bytes.remove_prefix(1);
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = sequenceLength(bytes, codePoint);
    if (length == 0) {
      appendEscape(text, byte);
      bytes.remove_prefix(1);
    } else if (codePoint <= 0x9F) {  // a C1 control, which some terminals obey in UTF-8 form
      for (std::size_t i = 0; i < length; ++i) appendEscape(text, static_cast<unsigned char>(bytes[i]));
      bytes.remove_prefix(length);
    } else {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return text;
}

}  // namespace machine
