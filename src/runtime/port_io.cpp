/*
 * Takes each port access to the board first, then to the trace and last to the mirror, so an
 * access that the board fails leaves no trace line and no mirror update.
 */
#include "runtime/port_io.h"

#include "runtime/run_time_error.h"

namespace runtime {

PortIo::PortIo(platform::Board& board, platform::Clock& clock, Trace* trace, BoardMirror* mirror)
    : board_(board), clock_(clock), trace_(trace), mirror_(mirror), start_(clock.monotonic()) {}

double PortIo::secondsSinceStart() {
  return std::chrono::duration<double>(clock_.monotonic() - start_).count();
}

void PortIo::portOut(std::uint16_t port, int value, std::source_location where) {
  if (port != DATA_PORT) {
    raiseRunTimeError(ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  // Values outside a byte wrap instead of raising an error: 256 is written as 0, -1 as 255.
  const auto byte = static_cast<std::uint8_t>(value & 0xFF);
  try {
    board_.writeData(byte);
  } catch (const RunTimeError& error) {
    raiseRunTimeError(error.errorNumber, where);  // a lost board: the report names the statement
  }
  if (trace_ != nullptr) {
    trace_->recordOut(secondsSinceStart(), port, byte);
  }
  if (mirror_ != nullptr) {
    mirror_->wrote(byte);
  }
}

std::uint8_t PortIo::portIn(std::uint16_t port, std::source_location where) {
  if (port != STATUS_PORT) {
    raiseRunTimeError(ERROR_ILLEGAL_FUNCTION_CALL, where);
  }
  std::uint8_t value = 0;
  try {
    value = board_.readStatus();
  } catch (const RunTimeError& error) {
    raiseRunTimeError(error.errorNumber, where);
  }
  // Repeated values are handed over too: recordIn itself drops one equal to the port's last, while
  // the mirror gets them all.
  if (trace_ != nullptr) {
    trace_->recordIn(secondsSinceStart(), port, value);
  }
  if (mirror_ != nullptr) {
    mirror_->read(value);
  }
  return value;
}

}  // namespace runtime
