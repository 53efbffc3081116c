// The LED board's two registers, as one interface for every kind of board.
#pragma once

#include <cstdint>

namespace machine {

inline constexpr std::uint8_t SWITCH_BIT = 0x10;  // status bit 4: S2, low while pressed

class Board {
 public:
  virtual ~Board() = default;
  // One byte-wide write to the data register (D0-D7). Never fails once the board is open.
  virtual void writeData(std::uint8_t value) = 0;
  // One byte-wide read of the status register, as the raw line levels.
  virtual std::uint8_t readStatus() = 0;
};

}  // namespace machine
