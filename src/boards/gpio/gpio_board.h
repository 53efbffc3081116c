// The LED board on GPIO lines, through the Linux GPIO character device's v2 interface: the
// data lines driven in one request with the switch's line, whose edges wake the switch wait
// (on a line without an interrupt, its level is polled instead).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "boards/board_row.h"
#include "boards/gpio/gpio_choice.h"
#include "boards/gpio/gpio_row.h"
#include "platform/board.h"
#include "platform/unique_fd.h"

namespace boards {

class GpioBoard final : public platform::Board {
 public:
  // The switch's debounce period, asked of the kernel where it offers one.
  static constexpr std::uint32_t DEBOUNCE_MICROSECONDS = 5000;

  using Opened = std::variant<std::unique_ptr<GpioBoard>, std::string>;

  // Finds the chip and lines, and requests them: D0-D7 as outputs, all high; S2 as an input
  // with pull-up and both edges (without them on a line that has no interrupt). Gives the board, or a one-line message that names the chip or
  // line and what to do; on failure nothing stays open or requested.
  static Opened open(const GpioChoice& choice);

  // Closes the request: the kernel releases the lines, which keep the last value only as long
  // as the kernel leaves them alone.
  ~GpioBoard() override;
  GpioBoard(const GpioBoard&) = delete;
  GpioBoard& operator=(const GpioBoard&) = delete;

  // Sets the eight data lines in one ioctl, D0 from bit 0.
  void writeData(std::uint8_t value) override;
  // Takes the queued edge events (to the switch's listener, if any), then reads the switch's level: STATUS_RELEASED while it is
  // high, STATUS_PRESSED while low. A chip that is gone ends the program with run-time error 68,
  // any other failure of the line request (here and in writeData) with run-time error 57.
  std::uint8_t readStatus() override;

  // True unless S2's line has no interrupt: its level is then polled every millisecond, as a
  // parallel port's is. Edges wake the switch wait; removing a chip wakes none (Linux 6.1 does
  // not wake a poll() on the line request), so the wait's longest sleep of a second is what
  // finds a chip that is gone.
  bool reportsSwitchChanges() const override { return edges_; }
  // The line request: readable when an edge of S2 is queued; -1 without edges.
  int eventFd() const override { return edges_ ? requestFd_.get() : -1; }
  // With edges, each edge goes to `listener` with the kernel's time of it (monotonic).
  bool listenToSwitch(std::function<void(const platform::SwitchChange&)> listener) override;

  // The chip's kernel name, such as gpiochip0, and the offsets requested, D0 first, S2 last.
  const std::string& chipName() const { return chipName_; }
  const std::array<std::uint32_t, GPIO_BOARD_LINES>& offsets() const { return offsets_; }
  // The lines' names on the chip, by the same order; empty for a line without one.
  const std::array<std::string, GPIO_BOARD_LINES>& lineNames() const { return lineNames_; }
  // Whether the chip is the Raspberry Pi header's (it has every line of `gpio` by name).
  bool piHeader() const { return piHeader_; }

 private:
  GpioBoard(platform::UniqueFd requestFd, bool edges, std::string chipName,
            std::array<std::uint32_t, GPIO_BOARD_LINES> offsets, std::array<std::string, GPIO_BOARD_LINES> lineNames,
            bool piHeader)
      : requestFd_(std::move(requestFd)),
        edges_(edges),
        chipName_(std::move(chipName)),
        offsets_(offsets),
        lineNames_(std::move(lineNames)),
        piHeader_(piHeader) {}

  platform::UniqueFd requestFd_;  // the line request, open for this object's whole life
  bool edges_;     // S2 requested with both edges
  std::string chipName_;
  std::array<std::uint32_t, GPIO_BOARD_LINES> offsets_;
  std::array<std::string, GPIO_BOARD_LINES> lineNames_;
  bool piHeader_;
  std::function<void(const platform::SwitchChange&)> switchListener_;
};

// The lines of `board` for a person: "GPIO17 (line 17 of gpiochip0), header pin 11" on the
// Raspberry Pi header's chip, "line 3 of gpiochip2" for a line without a name.
platform::BoardLines gpioBoardLines(const GpioBoard& board);

}  // namespace boards
