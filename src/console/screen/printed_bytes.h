// Printing as the bytes a redirected standard output receives: every byte as it is but line ends
// as CR LF, with the item wrap on the column counted from the bytes written since the last line end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

class PrintedBytes {
 public:
  // The three printing operations, with the same item wrap as on the screen.
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void printNumber(float value);

  // The bytes printed since the last take, waiting to be written.
  std::string take();
  // Column of the next byte: 1 after a line end, 11 or 12; a tab goes on to the next multiple of
  // 8, plus 1. It is not limited to 80.
  int column() const { return column_; }

 private:
  void put(std::uint8_t code);

  int column_ = 1;
  std::string bytes_;
};

}  // namespace console
