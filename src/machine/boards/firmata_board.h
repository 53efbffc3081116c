// The LED board on an Arduino running StandardFirmata, reached over a serial device (USB).
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "machine/board.h"
#include "machine/boards/board_row.h"
#include "machine/boards/firmata_choice.h"
#include "machine/boards/firmata_protocol.h"

namespace machine {

// LEDBOARD_PORT as firmata:DEVICE or firmata:DEVICE:P0,...,P7:PS (firmata_choice.h).
extern const BoardRow FIRMATA_ROW;

// How long the board waits for the Arduino; tests shorten it.
struct FirmataTiming {
  std::chrono::milliseconds answerWait{3000};  // for the version report after the open
  std::chrono::milliseconds askInterval{1000};  // between two requests for it
  std::chrono::milliseconds writeWait{1000};   // for a write that the device does not take
  std::chrono::milliseconds drainWait{100};    // at the close, for bytes still going out
};

class FirmataBoard final : public Board {
 public:
  using Timing = FirmataTiming;
  using Opened = std::variant<std::unique_ptr<FirmataBoard>, std::string>;

  // Opens the device (57600 baud, 8N1, raw), waits for the Arduino's version report (an Uno
  // resets when opened), checks for protocol 2.5 or later, sets the data pins to outputs and
  // S2's pin to an input with pull-up, turns on S2's reports and writes 255. Gives the board,
  // or a one-line message saying what to do; on failure the device is closed as it was found.
  static Opened open(const FirmataChoice& choice, const Timing& timing = Timing{});

  // Puts the device's modes back and closes it; the Arduino holds the last value written.
  ~FirmataBoard() override;
  FirmataBoard(const FirmataBoard&) = delete;
  FirmataBoard& operator=(const FirmataBoard&) = delete;

  // Sends the data pins that changed. A lost device raises error 68 "Device unavailable"; one
  // that takes nothing for Timing::writeWait raises error 24 "Device timeout".
  void writeData(std::uint8_t value) override;
  // Reads what the Arduino has sent, without waiting, and gives S2 from its last report:
  // STATUS_RELEASED until one says otherwise. A lost device raises error 68.
  std::uint8_t readStatus() override;

  bool reportsSwitchChanges() const override { return true; }
  int eventFd() const override { return fd_; }

  const std::string& device() const { return choice_.device; }
  // The protocol version the Arduino reported, such as "2.5".
  std::string protocolVersion() const;

 private:
  enum class Sent { ALL, FAILED, TIMED_OUT };

  FirmataBoard(int fd, const termios& saved, FirmataChoice choice, Timing timing);
  Sent send(const std::uint8_t* bytes, std::size_t size);
  // Takes every byte that has arrived; false when the device is gone.
  bool drain();
  void take(std::uint8_t byte);
  std::string waitForVersion();
  [[noreturn]] void lose();

  int fd_;
  termios saved_;  // the device's modes as found, put back at the close
  FirmataChoice choice_;
  Timing timing_;
  firmata::MessageParser parser_;
  std::optional<firmata::Message> version_;  // the first version report, while opening
  bool switchHigh_ = true;  // S2's pin as last reported: high (pulled up) while released
  std::uint8_t written_ = 0;  // what the data pins hold
  bool lost_ = false;
};

}  // namespace machine
