// The Firmata board's way to an Arduino on a serial device (USB): 57600 baud, 8N1, raw, held
// for this program alone, its modes put back on every exit.
#pragma once

#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <variant>

#include "boards/firmata/firmata_choice.h"
#include "boards/firmata/firmata_link.h"
#include "platform/restore_hooks.h"
#include "platform/unique_fd.h"

namespace boards {

class SerialLink final : public FirmataLink {
 public:
  using Opened = std::variant<std::unique_ptr<SerialLink>, std::string>;

  // Opens `choice.device` without waiting for a carrier, refuses the terminal ledboard runs in,
  // a file that is no serial line and a device another program holds; takes the serial tools'
  // lock and the exclusive hold, sets the modes and drops what came before. Gives the link, or a
  // one-line message saying what to do; on failure the device is closed as it was found.
  // `drainWait`: how long the close lets the last bytes go out.
  static Opened open(const FirmataChoice& choice, std::chrono::milliseconds drainWait);

  // Lets the last write go out for at most the drain wait, then puts the device's modes back
  // and releases its hold.
  ~SerialLink() override;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  int fd() const override { return fd_.get(); }
  ssize_t read(std::span<std::uint8_t> into) override;
  int write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound) override;
  bool lostBy(int error) const override;

 private:
  SerialLink(platform::UniqueFd fd, const termios& saved, std::chrono::milliseconds drainWait);
  static void onSignal(const void* self, platform::RestoreMoment moment);

  platform::UniqueFd fd_;  // registered for the signal-time restore while this object lives
  termios saved_;  // the device's modes as found, put back at the close
  const platform::RestoreHook signalHook_{&SerialLink::onSignal, this};
  std::chrono::milliseconds drainWait_;
  bool gone_ = false;  // the device went away: nothing is left to drain
};

}  // namespace boards
