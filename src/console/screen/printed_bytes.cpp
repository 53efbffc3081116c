#include "console/screen/printed_bytes.h"

#include "console/screen/number_text.h"
#include "console/screen/text_screen.h"

namespace console {

void PrintedBytes::printText(std::string_view text) {
  if (startsNewLine(column_, text.size())) {
    put(13);
  }
  for (const char c : text) {
    put(static_cast<std::uint8_t>(c));
  }
}

void PrintedBytes::printLine(std::string_view text) {
  printText(text);
  put(13);
}

void PrintedBytes::printNumber(float value) { printText(numberText(value)); }

std::string PrintedBytes::take() {
  std::string taken;
  taken.swap(bytes_);
  return taken;
}

void PrintedBytes::put(std::uint8_t code) {
  switch (code) {
    case 10:
    case 13:
      bytes_ += "\r\n";
      column_ = 1;
      return;
    case 11:
    case 12:
      column_ = 1;
      break;
    case 9:
      column_ = ((column_ - 1) / TAB_WIDTH + 1) * TAB_WIDTH + 1;
      break;
    default:
      ++column_;
  }
  bytes_ += static_cast<char>(code);
}

}  // namespace console
