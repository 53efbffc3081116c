#include "machine/port_io.h"

#include "machine/run_time_error.h"

namespace machine {

PortIo::PortIo(Board& board, Clock& clock, Trace* trace)
    : board_(board), clock_(clock), trace_(trace), start_(clock.monotonic()) {}

double PortIo::secondsSinceStart() {
  return std::chrono::duration<double>(clock_.monotonic() - start_).count();
}

void PortIo::portOut(std::uint16_t port, int value, std::source_location where) {
  if (port != DATA_PORT) {
    raiseRunTimeError(ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  const auto byte = static_cast<std::uint8_t>(value & 0xFF);
  board_.writeData(byte);
  if (trace_ != nullptr) {
    trace_->recordOut(secondsSinceStart(), port, byte);
  }
}

std::uint8_t PortIo::portIn(std::uint16_t port, std::source_location where) {
  if (port != STATUS_PORT) {
    raiseRunTimeError(ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  const std::uint8_t value = board_.readStatus();
  if (trace_ != nullptr) {
    trace_->recordIn(secondsSinceStart(), port, value);
  }
  return value;
}

}  // namespace machine
