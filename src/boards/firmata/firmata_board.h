// The LED board on an Arduino running StandardFirmata, reached over a serial device (USB) or the
// network.
#pragma once

#include <chrono>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "boards/board_row.h"
#include "boards/firmata/firmata_choice.h"
#include "boards/firmata/firmata_link.h"
#include "boards/firmata/firmata_protocol.h"
#include "boards/firmata/firmata_row.h"
#include "boards/firmata/network_link.h"
#include "platform/board.h"
#include "platform/wait.h"

namespace boards {

// How long the board waits for the Arduino; tests shorten it. An Uno restarts when its device
// is opened: its boot loader runs, StandardFirmata blinks its version, and only then, some
// 3.6 s after the open, reports by itself. A request sent meanwhile reaches the boot loader,
// which may restart for it, so the board asks once at the open and again only after a silence.
struct FirmataTiming {
  std::chrono::milliseconds answerWait{8000};  // for the version report after the open
  std::chrono::milliseconds askAgainAfter{5000};  // of silence, before asking for it again
  std::chrono::milliseconds noteAfter{1000};   // before saying on standard error that it waits
  std::chrono::milliseconds capabilityWait{2000};  // for the pins' modes once the version came,
                                                   // with the time the answer's bytes take at 57600 baud
  std::chrono::milliseconds writeWait{1000};   // for a write that the device does not take
  std::chrono::milliseconds drainWait{100};    // at the close, for bytes still going out
  NetworkTiming network;  // reaching a board on the network, and noticing that it is gone
};

class FirmataBoard final : public platform::Board {
 public:
  using Timing = FirmataTiming;
  using Opened = std::variant<std::unique_ptr<FirmataBoard>, std::string>;
  // Takes the one-line note said while the Arduino restarts.
  using Note = std::function<void(const std::string&)>;

  // Opens the device (57600 baud, 8N1, raw) and waits in `wait` for the Arduino's version report
  // (an Uno resets when opened), saying `note` once when that takes longer than a second; checks
  // for protocol 2.3 or later and that the chosen pins offer the modes they need; sets the data
  // pins to outputs and S2's pin to an input with its pull-up on, writes 255 and turns on S2's
  // reports. Gives the board, or a one-line message saying what to do; on failure the device is
  // closed as it was found.
  static Opened open(const FirmataChoice& choice, platform::Wait& wait, const Note& note,
                     const Timing& timing = Timing{});

  // Closes the link (the device's modes put back); the Arduino holds the last value written.
  ~FirmataBoard() override = default;
  FirmataBoard(const FirmataBoard&) = delete;
  FirmataBoard& operator=(const FirmataBoard&) = delete;

  // Sends a port message for each port of data pins whose levels changed, S2's pull-up bit kept
  // set, so the eight lines change in at most two steps on the default pins. A lost device raises error 68 "Device unavailable"; one
  // that takes nothing for Timing::writeWait raises error 24 "Device timeout".
  void writeData(std::uint8_t value) override;
  // Reads what the Arduino has sent, without waiting, and gives S2 from its last report:
  // STATUS_RELEASED until one says otherwise. A lost device raises error 68.
  std::uint8_t readStatus() override;
  // The Arduino's reports are taken as they come, in every sleep: one that floods the line with
  // other messages would otherwise stall behind its full buffers, and the first read after a
  // pause find S2 as it was long before.
  int arrivalFd() const override { return lost_ ? -1 : link_->fd(); }
  bool takeArrivals() override;

  bool reportsSwitchChanges() const override { return true; }
  int eventFd() const override { return link_->fd(); }
  // Each report that changes S2's level goes to `listener`, timed by its arrival.
  bool listenToSwitch(std::function<void(const platform::SwitchChange&)> listener) override;

  const std::string& device() const { return choice_.device; }
  // The protocol version the Arduino reported, such as "2.4".
  std::string protocolVersion() const;

 private:
  enum class Sent { ALL, FAILED, TIMED_OUT };

  FirmataBoard(std::unique_ptr<FirmataLink> link, FirmataChoice choice, Timing timing);

  // The bytes both ways, for the start-up and the run (firmata_board.cpp).
  Sent send(const std::uint8_t* bytes, std::size_t size);
  // Takes every byte that has arrived, up to a bound; false when the device is gone.
  bool drain();
  void take(std::uint8_t byte);
  // The levels of `port`'s pins with `value` on the data pins: S2's bit set (its pull-up on), the
  // other pins as last sent.
  std::uint8_t portLevels(std::uint8_t port, std::uint8_t value) const;
  [[noreturn]] void lose();

  // The start-up's steps before open gives the board (firmata_handshake.cpp).
  // Sleeps in `wait` until `until` or bytes came; a message when the device failed or went away.
  std::string sleep(platform::Wait& wait, std::chrono::nanoseconds until);
  std::string waitForVersion(platform::Wait& wait, const Note& note);
  std::string checkPins(platform::Wait& wait);
  std::string failedWrite(Sent sent);

  std::unique_ptr<FirmataLink> link_;
  FirmataChoice choice_;
  Timing timing_;
  firmata::MessageParser parser_;
  std::optional<firmata::Message> version_;  // the first version report, while opening
  std::optional<firmata::Message> capabilities_;  // the pins' modes, while opening
  bool capabilitiesTooLong_ = false;  // the answer for them was longer than any board's
  std::size_t bytesTaken_ = 0;  // every byte read so far, to tell silence from chatter
  std::string heard_;  // the first bytes read before a version report, for a board that speaks no Firmata
  bool switchHigh_ = true;  // S2's pin as last reported: high (pulled up) while released
  // What each port's pins were last given (the firmware's reset level, low, at first); the
  // pins that are neither data nor S2 keep it in every port message.
  std::array<std::uint8_t, firmata::PORTS> portsSent_{};
  bool lost_ = false;
  std::function<void(const platform::SwitchChange&)> switchListener_;
};

// The Arduino pins of `choice` for a person: "Arduino pin 2".
platform::BoardLines firmataBoardLines(const FirmataChoice& choice);

}  // namespace boards
