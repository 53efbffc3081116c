// The part of the Firmata protocol the board speaks: the few commands it sends, and a parser
// for the byte stream the Arduino sends back. No I/O.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace boards::firmata {

// Command bytes (every byte from 0x80 up starts a message; data bytes are 0x00-0x7F).
inline constexpr std::uint8_t DIGITAL_PORT_MESSAGE = 0x90;  // | port: pins 0-6, then pin 7
inline constexpr std::uint8_t REPORT_DIGITAL_PORT = 0xD0;   // | port: 1 turns reports on
inline constexpr std::uint8_t START_SYSEX = 0xF0;
inline constexpr std::uint8_t SET_PIN_MODE = 0xF4;
inline constexpr std::uint8_t SET_PIN_VALUE = 0xF5;  // protocol 2.5 and later
inline constexpr std::uint8_t END_SYSEX = 0xF7;
inline constexpr std::uint8_t PROTOCOL_VERSION = 0xF9;  // sent alone, it asks for the report

inline constexpr std::uint8_t CAPABILITY_QUERY = 0x6B;     // sysex: which modes each pin offers
inline constexpr std::uint8_t CAPABILITY_RESPONSE = 0x6C;

inline constexpr std::uint8_t MODE_INPUT = 0x00;  // with its level 1 in a port message: pulled up
inline constexpr std::uint8_t MODE_OUTPUT = 0x01;
inline constexpr std::uint8_t MODE_INPUT_PULLUP = 0x0B;  // protocol 2.5 and later

inline constexpr std::uint8_t HIGHEST_PIN = 0x7F;  // a pin number is one data byte
inline constexpr std::uint8_t PINS_PER_PORT = 8;

// The longest capability response a board can give, its sysex start and end included: 128 pins
// (a pin number is one data byte), each with every mode 0-126 once (0x7F ends a pin) as a (mode,
// resolution) pair, then its end byte.
inline constexpr std::size_t MOST_PINS = HIGHEST_PIN + 1;
inline constexpr std::size_t MOST_MODES_PER_PIN = 0x7F;
inline constexpr std::size_t LONGEST_CAPABILITY_RESPONSE = 2 + MOST_PINS * (2 * MOST_MODES_PER_PIN + 1) + 1;
static_assert(LONGEST_CAPABILITY_RESPONSE == 32'643);

// The ports of eight pins that pin numbers reach, and where a pin is among them.
inline constexpr std::size_t PORTS = MOST_PINS / PINS_PER_PORT;
constexpr std::uint8_t portOf(std::uint8_t pin) { return pin / PINS_PER_PORT; }
constexpr std::uint8_t bitOf(std::uint8_t pin) { return static_cast<std::uint8_t>(1U << (pin % PINS_PER_PORT)); }

// One command as it goes on the wire.
struct Command {
  std::array<std::uint8_t, 3> bytes{};
  std::size_t size = 0;
};

// Appends one command to a buffer of `N` bytes.
template <std::size_t N>
void append(std::array<std::uint8_t, N>& buffer, std::size_t& size, const Command& command) {
  std::copy_n(command.bytes.begin(), command.size, buffer.begin() + static_cast<std::ptrdiff_t>(size));
  size += command.size;
}

Command setPinMode(std::uint8_t pin, std::uint8_t mode);
Command setPinValue(std::uint8_t pin, bool high);
// The eight pins of `port` at once (bit 0 is its first pin): outputs take their level, and an
// input's bit turns its pull-up on (1) or off (0).
Command digitalPort(std::uint8_t port, std::uint8_t levels);
Command reportDigitalPort(std::uint8_t port, bool on);
Command askProtocolVersion();
Command askCapabilities();

// Bit m of a pin's set stands for mode m (MODE_OUTPUT and the like); modes from 32 up are left out.
using ModeSet = std::uint32_t;
constexpr bool offers(ModeSet modes, std::uint8_t mode) { return mode < 32 && ((modes >> mode) & 1) != 0; }

// A message from the Arduino that the board acts on; everything else is skipped.
struct Message {
  enum class Kind {
    DIGITAL_PORT,      // `port`, and the levels of its eight pins in `levels` (bit 0 is pin 0)
    VERSION_REPORT,    // `major` and `minor`
    CAPABILITIES,      // the modes of every pin the board has, pin 0 first, in `pinModes`
    CAPABILITIES_TOO_LONG,  // a capability response past the longest a board can give; the
                            // rest of it is skipped
  };
  Kind kind = Kind::DIGITAL_PORT;
  std::uint8_t port = 0;
  std::uint8_t levels = 0;
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::vector<ModeSet> pinModes;
  friend bool operator==(const Message&, const Message&) = default;
};

// Reads the Arduino's byte stream one byte at a time, however it was split on the way. Other
// messages and sysex are skipped; a stray or cut-off message is dropped, and reading starts
// again at the next command byte (a capability response cut off so gives nothing). A capability
// response is read as it comes, its pins' modes kept and no more: the memory it takes is bounded
// by the longest a board can give.
class MessageParser {
 public:
  // Takes the next byte; gives the message it completes, if any.
  std::optional<Message> push(std::uint8_t byte);
  // The bytes of a capability response read so far, its start included; 0 while none is read.
  std::size_t capabilityBytes() const { return command_ == START_SYSEX && capability_ ? capabilityBytes_ : 0; }

 private:
  // Takes a data byte of a capability response: false once it is past the longest one.
  bool takeCapabilityByte(std::uint8_t byte);

  std::uint8_t command_ = 0;  // the message being read; 0 while skipping
  std::array<std::uint8_t, 2> data_{};
  std::size_t count_ = 0;  // data bytes of command_ read so far
  bool sysexStarted_ = false;  // the sysex's first data byte, its kind, was read
  bool capability_ = false;  // the sysex read is a capability response
  std::size_t capabilityBytes_ = 0;
  std::vector<ModeSet> pinModes_;  // the pins ended so far
  ModeSet modes_ = 0;  // the pin being read
  std::size_t modeCount_ = 0;  // its (mode, resolution) pairs so far
  bool resolutionNext_ = false;  // the next byte is a mode's resolution
};

}  // namespace boards::firmata
