// The LED board's two registers, as one interface for every kind of board.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

inline constexpr std::uint8_t SWITCH_BIT = 0x10;  // status bit 4: S2, low while pressed
inline constexpr std::uint8_t STATUS_RELEASED = 0xFF;  // what a board that reads S2 alone reports
inline constexpr std::uint8_t STATUS_PRESSED = 0xFF & ~SWITCH_BIT;
// A board that does not report its switch changes is read again this long after a read
// that found nothing, so that a press is seen within about a millisecond.
inline constexpr std::chrono::microseconds SWITCH_POLL_INTERVAL{1000};

// One change of S2 as a board told it: the level after it, and when it happened (monotonic);
// no time when the board knows only that it came with what it read now.
struct SwitchChange {
  bool pressed = false;
  std::optional<std::chrono::nanoseconds> at;
};

class Board {
 public:
  virtual ~Board() = default;
  // One byte-wide write to the data register (D0-D7). A board that can be lost while running
  // (a USB device) ends the program with a run-time error; none other fails once open.
  virtual void writeData(std::uint8_t value) = 0;
  // One byte-wide read of the status register, as the raw line levels. A board with an event
  // source drains what it has queued here, without blocking.
  virtual std::uint8_t readStatus() = 0;

  // True when the board tells of every change of its switch: through eventFd() becoming
  // readable, through input the program already waits on, or at nextTimedChange(). The switch
  // wait then sleeps until one of those instead of reading it again after a short nap.
  virtual bool reportsSwitchChanges() const { return false; }
  // A descriptor that becomes readable when the switch may have changed; -1 for none.
  virtual int eventFd() const { return -1; }
  // The monotonic moment at which the switch changes by itself (a timed release), if any.
  virtual std::optional<std::chrono::nanoseconds> nextTimedChange() const { return std::nullopt; }

  // On a board that tells each change of S2 (an edge event, a report), every change that its
  // reads take from now on goes to `listener`, oldest first, and the answer is true; a board
  // that knows only the level now answers false and keeps nothing.
  virtual bool listenToSwitch(std::function<void(const SwitchChange&)> listener) {
    (void)listener;
    return false;
  }
  // The data lines' value as the board found them when it opened, where it can tell; else none.
  virtual std::optional<std::uint8_t> dataAsFound() const { return std::nullopt; }

  // A descriptor on which the device sends on its own and must be read as it sends, in every
  // sleep, whether or not the program reads the switch (-1 for none): left unread, its buffers fill, the
  // device stalls, and a later read finds what it said long before.
  virtual int arrivalFd() const { return -1; }
  // Takes a bounded amount of what has arrived on arrivalFd(), without waiting; no read of the
  // switch (nothing is traced). False once the device is gone, which the next read or write tells.
  virtual bool takeArrivals() { return true; }
};

}  // namespace platform
