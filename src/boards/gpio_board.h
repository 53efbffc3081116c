// The LED board on GPIO lines, through the Linux GPIO character device's v2 interface: the
// data lines driven in one request with the switch's line, whose edges wake the switch wait
// (on a line without an interrupt, its level is looked at instead).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "boards/board_row.h"
#include "machine/board.h"
#include "boards/gpio_choice.h"
#include "machine/unique_fd.h"

namespace machine {

// The GPIO board's row of the board table: LEDBOARD_PORT=gpio and gpio:CHIP:LINES:LINE.
extern const BoardRow GPIO_BOARD_ROW;

class GpioBoard final : public Board {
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
  // Drops the queued edge events, then reads the switch's level: STATUS_RELEASED while it is
  // high, STATUS_PRESSED while low. A chip that is gone ends the program with run-time error 68,
  // any other failure of the line request (here and in writeData) with run-time error 57.
  std::uint8_t readStatus() override;

  // True unless S2's line has no interrupt: its level is then looked at every millisecond, as a
  // parallel port's is. Edges wake the switch wait; removing a chip wakes none (Linux 6.1 does
  // not wake a poll() on the line request), so the wait's longest sleep of a second is what
  // finds a chip that is gone.
  bool reportsSwitchChanges() const override { return edges_; }
  // The line request: readable when an edge of S2 is queued; -1 without edges.
  int eventFd() const override { return edges_ ? requestFd_.get() : -1; }

  // The chip's kernel name, such as gpiochip0, and the offsets requested, D0 first, S2 last.
  const std::string& chipName() const { return chipName_; }
  const std::array<std::uint32_t, GPIO_BOARD_LINES>& offsets() const { return offsets_; }

 private:
  GpioBoard(UniqueFd requestFd, bool edges, std::string chipName, std::array<std::uint32_t, GPIO_BOARD_LINES> offsets)
      : requestFd_(std::move(requestFd)), edges_(edges), chipName_(std::move(chipName)), offsets_(offsets) {}

  UniqueFd requestFd_;  // the line request, open for this object's whole life
  bool edges_;     // S2 requested with both edges
  std::string chipName_;
  std::array<std::uint32_t, GPIO_BOARD_LINES> offsets_;
};

}  // namespace machine
