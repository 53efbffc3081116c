// The LED board on a real parallel port, reached through libieee1284 (ppdev, or direct I/O
// as root).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "boards/board_row.h"
#include "boards/parport/parport_choice.h"
#include "boards/parport/parport_messages.h"
#include "boards/parport/parport_row.h"
#include "platform/board.h"

struct parport;  // libieee1284's port; its header stays inside parallel_port.cpp

namespace boards {

// How long opening waits for the port; tests shorten it.
struct ParportTiming {
  std::chrono::milliseconds claimWait = CLAIM_WAIT;  // for another driver to let go of the port
};

class ParallelPort final : public platform::Board {
 public:
  using Timing = ParportTiming;
  using Opened = std::variant<std::unique_ptr<ParallelPort>, std::string>;

  // Finds, opens and claims the chosen port. Gives the claimed port, or a message of one line
  // that names the port, the cause and what to do; on failure nothing stays open or claimed.
  // Waits in `wait` while another device holds the port, up to the timing's claim wait.
  static Opened open(const ParportChoice& choice, platform::Wait& wait, const Timing& timing = Timing{});

  // Releases and closes the port; the data lines keep the last value written.
  ~ParallelPort() override;
  ParallelPort(const ParallelPort&) = delete;
  ParallelPort& operator=(const ParallelPort&) = delete;

  // Writes the data register (D0-D7, connector pins 2-9).
  void writeData(std::uint8_t value) override;
  // Reads the status register as the hardware presents it, bit 7 included (libieee1284 flips
  // Busy; this flips it back). A failed read ends the program with run-time error 57.
  std::uint8_t readStatus() override;

  // The data register as read back when the port was claimed, before anything was written.
  std::optional<std::uint8_t> dataAsFound() const override { return found_; }

  // The port's name as libieee1284 lists it, such as parport0.
  const std::string& name() const { return name_; }

 private:
  ParallelPort(::parport* port, std::string name, std::optional<std::uint8_t> found)
      : port_(port), name_(std::move(name)), found_(found) {}

  ::parport* port_;  // open and claimed for this object's whole life
  std::string name_;
  std::optional<std::uint8_t> found_;
};

}  // namespace boards
