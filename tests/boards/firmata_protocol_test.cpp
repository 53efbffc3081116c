#include "boards/firmata/firmata_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace boards::firmata {

// How a failing check shows a message; in the protocol's namespace, where GoogleTest looks.
std::ostream& operator<<(std::ostream& out, const Message& m);

std::ostream& operator<<(std::ostream& out, const Message& m) {
  if (m.kind == Message::Kind::VERSION_REPORT) return out << "version " << int{m.major} << "." << int{m.minor};
  if (m.kind == Message::Kind::CAPABILITIES_TOO_LONG) return out << "capabilities too long";
  if (m.kind == Message::Kind::CAPABILITIES) {
    out << "capabilities";
    for (const ModeSet modes : m.pinModes) out << " " << modes;
    return out;
  }
  return out << "port " << int{m.port} << " levels " << int{m.levels};
}

namespace {

Message port(std::uint8_t number, std::uint8_t levels) {
  return {Message::Kind::DIGITAL_PORT, number, levels, 0, 0, {}};
}
Message version(std::uint8_t major, std::uint8_t minor) {
  return {Message::Kind::VERSION_REPORT, 0, 0, major, minor, {}};
}
Message capabilities(std::vector<ModeSet> pinModes) {
  return {Message::Kind::CAPABILITIES, 0, 0, 0, 0, std::move(pinModes)};
}
constexpr ModeSet IN = 1U << MODE_INPUT;
constexpr ModeSet OUT = 1U << MODE_OUTPUT;
constexpr ModeSet ANALOG = 1U << 2;
constexpr ModeSet PULLUP = 1U << MODE_INPUT_PULLUP;

std::vector<std::uint8_t> bytesOf(const Command& command) {
  return {command.bytes.begin(), command.bytes.begin() + static_cast<std::ptrdiff_t>(command.size)};
}

TEST(FirmataProtocol, CommandsAsTheyGoOnTheWire) {
  EXPECT_EQ(bytesOf(setPinMode(2, MODE_OUTPUT)), (std::vector<std::uint8_t>{0xF4, 0x02, 0x01}));
  EXPECT_EQ(bytesOf(setPinMode(10, MODE_INPUT_PULLUP)), (std::vector<std::uint8_t>{0xF4, 0x0A, 0x0B}));
  EXPECT_EQ(bytesOf(setPinValue(127, true)), (std::vector<std::uint8_t>{0xF5, 0x7F, 0x01}));
  EXPECT_EQ(bytesOf(setPinValue(9, false)), (std::vector<std::uint8_t>{0xF5, 0x09, 0x00}));
  EXPECT_EQ(bytesOf(reportDigitalPort(1, true)), (std::vector<std::uint8_t>{0xD1, 0x01}));
  EXPECT_EQ(bytesOf(reportDigitalPort(15, false)), (std::vector<std::uint8_t>{0xDF, 0x00}));
  EXPECT_EQ(bytesOf(askProtocolVersion()), (std::vector<std::uint8_t>{0xF9}));
  EXPECT_EQ(bytesOf(askCapabilities()), (std::vector<std::uint8_t>{0xF0, 0x6B, 0xF7}));
  EXPECT_EQ(bytesOf(digitalPort(0, 0xFC)), (std::vector<std::uint8_t>{0x90, 0x7C, 0x01}));
  EXPECT_EQ(bytesOf(digitalPort(1, 0x04)), (std::vector<std::uint8_t>{0x91, 0x04, 0x00}));
  EXPECT_EQ(bytesOf(digitalPort(15, 0x80)), (std::vector<std::uint8_t>{0x9F, 0x00, 0x01}));
}

struct StreamCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::vector<Message> messages;
};

// The parser takes one byte at a time and keeps its place between them, so however a stream
// is split between reads it reads the same; each stream here is that sequence of pushes.
TEST(FirmataProtocol, StreamsGiveTheMessagesActedOnAndSkipTheRest) {
  const StreamCase CASES[] = {
      {"version report", {0xF9, 0x02, 0x05}, {version(2, 5)}},
      {"port report: pin 7 in the second byte", {0x91, 0x04, 0x01}, {port(1, 0x84)}},
      {"only bit 0 of the second byte counts", {0x91, 0x00, 0x7E}, {port(1, 0x00)}},
      {"port 15", {0x9F, 0x7F, 0x01}, {port(15, 0xFF)}},
      {"two reports back to back", {0x91, 0x04, 0x00, 0x91, 0x00, 0x00}, {port(1, 4), port(1, 0)}},
      {"firmware report skipped",
       {0xF0, 0x79, 0x02, 0x05, 'S', 0, 't', 0, 0xF7, 0xF9, 0x02, 0x05},
       {version(2, 5)}},
      {"analog and string sysex skipped",
       {0xE3, 0x15, 0x03, 0xF0, 0x71, 'h', 0, 0xF7, 0x92, 0x01, 0x00},
       {port(2, 1)}},
      {"capabilities: no modes, then input and output, then analog, pull-up and an unknown mode 0x40",
       {0xF0, 0x6C, 0x7F, 0x00, 0x01, 0x01, 0x01, 0x7F, 0x02, 0x0A, 0x0B, 0x01, 0x40, 0x01, 0x7F, 0xF7},
       {capabilities({0, IN | OUT, ANALOG | PULLUP})}},
      {"capabilities of no pins", {0xF0, 0x6C, 0xF7}, {capabilities({})}},
      {"capabilities cut off by a report give nothing",
       {0xF0, 0x6C, 0x00, 0x01, 0x7F, 0x91, 0x00, 0x00, 0xF7},
       {port(1, 0)}},
      {"a resolution of 0x7F is no pin's end", {0xF0, 0x6C, 0x02, 0x7F, 0x7F, 0xF7}, {capabilities({ANALOG})}},
      {"other commands skipped by their length", {0xF4, 0x0A, 0x0B, 0xC0, 0x01, 0xD1, 0x01, 0xFF, 0x91, 0x00, 0x00}, {port(1, 0)}},
      {"garbage before a message", {0x05, 0x12, 0x7F, 0x91, 0x04, 0x00}, {port(1, 4)}},
      {"a stray data byte after a message is no second message", {0x91, 0x04, 0x00, 0x05, 0x00}, {port(1, 4)}},
      {"a report cut off by a version report", {0x91, 0x04, 0xF9, 0x02, 0x06}, {version(2, 6)}},
      {"a version report cut off by sysex", {0xF9, 0x02, 0xF0, 0x71, 0x01, 0xF7, 0x91, 0x00, 0x00}, {port(1, 0)}},
      {"an unended sysex ends at the next command byte", {0xF0, 0x71, 0x68, 0x91, 0x10, 0x00}, {port(1, 0x10)}},
      {"a lone end of sysex", {0xF7, 0xF9, 0x03, 0x00}, {version(3, 0)}},
      {"data bytes that look like a report inside sysex", {0xF0, 0x71, 0x11, 0x04, 0x00, 0xF7}, {}},
      {"unknown command bytes", {0xF1, 0x01, 0xFA, 0xFE, 0x93, 0x7F, 0x00}, {port(3, 0x7F)}},
  };
  for (const StreamCase& c : CASES) {
    MessageParser parser;
    std::vector<Message> got;
    for (const std::uint8_t byte : c.bytes) {
      if (const auto message = parser.push(byte)) got.push_back(*message);
    }
    EXPECT_EQ(got, c.messages) << c.what;
  }
}

TEST(FirmataProtocol, EachStreamAfterAnotherCutOffAnywhereStillReadsRight) {
  // Whatever a message was cut off by, the next whole one is read.
  const std::vector<std::uint8_t> before = {0xF0, 0x79, 0x02, 0x05, 'S', 0, 0xF7, 0x91, 0x04, 0x00, 0xF9, 0x02, 0x05};
  for (std::size_t cut = 0; cut <= before.size(); ++cut) {
    MessageParser parser;
    for (std::size_t i = 0; i < cut; ++i) parser.push(before[i]);
    std::vector<Message> got;
    for (const std::uint8_t byte : std::initializer_list<std::uint8_t>{0x91, 0x00, 0x00}) {
      if (const auto message = parser.push(static_cast<std::uint8_t>(byte))) got.push_back(*message);
    }
    EXPECT_EQ(got, std::vector<Message>{port(1, 0)}) << "cut after " << cut << " bytes";
  }
}

// A capability response of `pins` pins, each with `modes` (mode, resolution) pairs: modes 0 to
// 126 in turn, 127 being a pin's end.
std::vector<std::uint8_t> capabilityResponse(std::size_t pins, std::size_t modes) {
  std::vector<std::uint8_t> bytes = {START_SYSEX, CAPABILITY_RESPONSE};
  for (std::size_t pin = 0; pin < pins; ++pin) {
    for (std::size_t mode = 0; mode < modes; ++mode) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(mode % 127), 1});
    bytes.push_back(0x7F);
  }
  bytes.push_back(END_SYSEX);
  return bytes;
}

// The longest response a board can give (128 pins, every mode on each) is read whole, with
// its length told as it comes; one a pin or a mode longer is told as too long at once, and the
// stream is read on after it.
TEST(FirmataProtocol, TheLongestCapabilityResponseIsReadAndALongerOneToldAsTooLong) {
  const struct {
    const char* what;
    std::size_t pins;
    std::size_t modes;
    bool tooLong;
  } CASES[] = {
      {"the longest", MOST_PINS, MOST_MODES_PER_PIN, false},
      {"a pin more", MOST_PINS + 1, 0, true},
      {"a mode more on each pin", 1, MOST_MODES_PER_PIN + 1, true},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = capabilityResponse(c.pins, c.modes);
    if (!c.tooLong) {
      EXPECT_EQ(bytes.size(), LONGEST_CAPABILITY_RESPONSE);
    }
    bytes.insert(bytes.end(), {0x91, 0x04, 0x00});
    MessageParser parser;
    std::vector<Message> got;
    std::size_t longestSeen = 0;
    for (const std::uint8_t byte : bytes) {
      if (const auto message = parser.push(byte)) got.push_back(*message);
      longestSeen = std::max(longestSeen, parser.capabilityBytes());
    }
    const std::vector<ModeSet> everyMode(MOST_PINS, ~ModeSet{0});
    const Message first = c.tooLong ? Message{Message::Kind::CAPABILITIES_TOO_LONG, 0, 0, 0, 0, {}} : capabilities(everyMode);
    EXPECT_EQ(got, (std::vector<Message>{first, port(1, 4)}));
    if (!c.tooLong) {
      EXPECT_EQ(longestSeen, LONGEST_CAPABILITY_RESPONSE - 1) << "all but its end byte";
    }
    EXPECT_EQ(parser.capabilityBytes(), 0U) << "none being read";
  }
}

}  // namespace
}  // namespace boards::firmata
