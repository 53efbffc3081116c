// A fake Arduino Uno running StandardFirmata, on the master side of a pseudo-terminal: the
// program opens the other side as its serial device. A thread of its own answers as the sketch
// does (the version report after the open, the pins' capabilities, pin modes, pin and port
// writes, S2's reports) and records what it was sent; it can also be silent, slow, old, chatty,
// stop reading, or hang up. It behaves as the real firmware where the simulated Uno compared
// them: 20 pins (0 and 1 the serial line, 14-19 analog inputs at start), an output that takes
// the level its pin had as the pull-up, protocol 2.3 and 2.4 without the pull-up mode and single
// pin writes, and 2.3 without the report at once when reports are turned on. What it leaves out
// is the restart's real length (3.6 s), which the simulated Uno shows.
// On TCP it is a board on the network instead (StandardFirmataWiFi): it listens on a free
// loopback port, takes one connection at a time, and can also stop answering altogether, close
// its sending half, or flood the connection.
// It shares no code with the program's own Firmata client.
#pragma once

#include <termios.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_device_thread.h"

namespace testsupport {

class FakeFirmata {
 public:
  struct Behaviour {
    std::uint8_t major = 2;  // the protocol version it reports
    std::uint8_t minor = 5;
    std::uint8_t patch = 0;  // a 2.4 from 2.4.4 on reports a port at once when its reports go on
    int pins = 20;           // an Uno's; commands for pins from here on are ignored
    int analogOnlyFrom = 20;  // pins from here on are analog inputs alone (a Nano's A6 and A7: 20)
    bool answersCapabilities = true;
    // An Uno resets when its port is opened and reports its version once the sketch runs.
    bool reportsAfterOpen = true;
    std::chrono::milliseconds resetTime{20};  // a real Uno takes 3.6 s (the simulated Uno shows it)
    bool answersRequests = true;  // to a request for the version or the firmware
    // Unrelated messages and sysex around each answer, and an analog report every few ms.
    bool chatty = false;
    // Hangs up (as an unplugged USB device) this long after the first open.
    std::optional<std::chrono::milliseconds> hangUpAfterOpen{};
    // Sends its messages a byte at a time, this far apart, so that they arrive in pieces.
    std::chrono::microseconds byteGap{0};
    // Sends its capability answer alone a byte at a time, this far apart.
    std::chrono::microseconds capabilityByteGap{0};
    // Each pin it lists in its capability answer offers every mode 0-126, which no firmware's
    // does: with 128 pins, the longest answer a board can give.
    bool everyMode = false;
    // How many pins its capability answer lists (-1: those it has); those past them offer nothing.
    int pinsListed = -1;
    // A chatty board sends this many analog reports every few ms: thousands make a flood.
    int chatterBurst = 1;
    // A board on the network: devicePath() is socket://127.0.0.1:PORT.
    bool onTcp = false;
    // Sends analog reports at this many bytes a second once it runs, as a native USB board can:
    // where the program does not read, its line fills and the board stalls, its later messages
    // (S2's reports among them) waiting in order behind the flood.
    int floodBytesPerSecond = 0;
  };

  // One thing the device was sent, or did: "version?", "firmware?", "mode PIN MODE",
  // "pin PIN VALUE", "port PORT BITS", "report PORT ON", "capabilities?", "open", "close",
  // "switch pressed", "switch released", "reset".
  struct Event {
    std::chrono::steady_clock::time_point time;
    std::string text;
  };

  FakeFirmata() : FakeFirmata(Behaviour{}) {}
  // Throws std::runtime_error when no pseudo-terminal can be had.
  explicit FakeFirmata(Behaviour behaviour);
  ~FakeFirmata();
  FakeFirmata(const FakeFirmata&) = delete;
  FakeFirmata& operator=(const FakeFirmata&) = delete;

  // The serial device to open, such as /dev/pts/7.
  const std::string& devicePath() const { return device_.devicePath(); }
  // On TCP: the listening port.
  int port() const { return device_.port(); }

  // The device's modes, as the program set them (or put them back).
  termios modes() const;
  // Sets the device's modes, as a system might leave them before the program opens it.
  void setModes(const termios& modes);

  // Presses or lets go of S2: the level of every input pin with its pull-up on (an input
  // without one reads low), reported at once when its port's reports are on. Gives the moment
  // the report went out.
  std::chrono::steady_clock::time_point setSwitch(bool pressed);
  // Stops or resumes reading what the program sends, as a sketch that hangs.
  void setReading(bool reading);
  // Hangs up, as an unplugged Arduino: the program's reads end and its writes fail.
  void hangUp();
  // On TCP: from now on nothing is sent, read, answered or acknowledged, as by a board whose
  // power or network went.
  void goSilent();
  // On TCP: closes the sending half of the connection and goes on reading.
  void closeSending();

  std::vector<Event> events() const;
  // The events' texts without "open" and "close".
  std::vector<std::string> commands() const;
  // The level of a pin: an output's as the sketch drives it, an input's as its pull-up and S2 make it.
  bool pinHigh(std::uint8_t pin) const;
  // The pin's mode as the sketch last set it (0 input, 1 output, 2 analog, 11 pull-up).
  std::uint8_t pinMode(std::uint8_t pin) const;
  // D0-D7 as a byte, from the levels of `pins` (D0 first).
  std::uint8_t dataByte(const std::array<std::uint8_t, 8>& pins) const;
  int opens() const;
  // How many bytes of its flood the line took so far.
  std::size_t floodedBytes() const;

  // Waits until `predicate` holds, checked after each event; false after `timeout`.
  bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const;

 private:
  static constexpr int PINS = 128;

  void run();
  void serviceOpenDevice(std::chrono::steady_clock::time_point& nextChatter,
                         std::optional<std::chrono::steady_clock::time_point>& resetReportAt,
                         std::optional<std::chrono::steady_clock::time_point>& hangUpAt);
  void readLocked();
  void takeByte(std::uint8_t byte);
  void execute();
  void sendLocked(const std::vector<std::uint8_t>& bytes);
  void sendLocked(const std::vector<std::uint8_t>& bytes, std::chrono::microseconds gap);
  void sendVersionLocked();
  void sendFirmwareLocked();
  void sendPortLocked(int port);
  void sendChatterLocked();
  // Writes what waits behind a flood, as far as the line takes it, then the flood's next share.
  void floodLocked();
  void sendCapabilitiesLocked();
  bool levelLocked(int pin) const;
  bool atLeast(int minor) const { return behaviour_.major > 2 || behaviour_.minor >= minor; }
  void resetPinsLocked();
  void recordLocked(std::string text);
  void hangUpLocked();

  Behaviour behaviour_;
  PtyDeviceThread device_;

  DeviceChanges changes_;
  std::mutex& mutex_ = changes_.mutex();
  std::vector<Event> events_;
  std::array<std::uint8_t, PINS> modes_{};
  // The port register's bit of each pin: an output's level, an input's pull-up.
  std::array<bool, PINS> portBits_{};
  std::array<bool, 16> reporting_{};
  bool switchPressed_ = false;
  bool reading_ = true;
  bool open_ = false;
  bool hangUpRequested_ = false;
  bool silent_ = false;
  int opens_ = 0;

  // The command being read from the program: its bytes so far (sysex up to its end).
  std::vector<std::uint8_t> command_;
  // While the sketch restarts after an open: when it will report, and what came meanwhile,
  // which it reads once it runs.
  std::optional<std::chrono::steady_clock::time_point> resetReportAt_;
  std::vector<std::uint8_t> held_;
  // While it floods: what the line has not taken yet, in order (at most one share of the flood
  // and the messages sent since), and when the last share was made.
  std::vector<std::uint8_t> unsent_;
  std::chrono::steady_clock::time_point floodedAt_{};
  std::size_t flooded_ = 0;  // the flood's bytes the line took
};

}  // namespace testsupport
