// Ports 888 and 889 mapped onto the board's data and status registers, with the trace.
#pragma once

#include <cstdint>
#include <source_location>

#include "platform/board.h"
#include "platform/clock.h"
#include "runtime/board_mirror.h"
#include "runtime/trace.h"

namespace runtime {

inline constexpr std::uint16_t DATA_PORT = 888;
inline constexpr std::uint16_t STATUS_PORT = 889;

class PortIo {
 public:
  // `trace` and `mirror` may be null. Trace times count from this object's creation. The mirror
  // learns of each access after its trace line, so that a picture drawn then cannot lose it.
  PortIo(platform::Board& board, platform::Clock& clock, Trace* trace, BoardMirror* mirror = nullptr);

  // Writes the low eight bits of `value` to the data register. Any port but 888 raises error 5:
  // this machine has no other output register.
  void portOut(std::uint16_t port, int value, std::source_location where = std::source_location::current());
  // Reads the status register, 0 to 255. Any port but 889 raises error 5.
  std::uint8_t portIn(std::uint16_t port, std::source_location where = std::source_location::current());

  // The board behind the ports, for waiting on its switch.
  const platform::Board& board() const { return board_; }

 private:
  double secondsSinceStart();

  platform::Board& board_;
  platform::Clock& clock_;
  Trace* trace_;
  BoardMirror* mirror_;
  std::chrono::nanoseconds start_;
};

}  // namespace runtime
