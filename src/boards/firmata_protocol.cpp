#include "boards/firmata_protocol.h"

namespace machine::firmata {
namespace {

constexpr std::uint8_t COMMAND_BIT = 0x80;
constexpr std::uint8_t DATA_BITS = 0x7F;
constexpr std::uint8_t CHANNEL_BITS = 0x0F;

constexpr std::uint8_t END_OF_PIN = 0x7F;  // ends a pin's modes in a capability response
// A response for 128 pins with every mode there is stays well below this; more is no response.
constexpr std::size_t LONGEST_SYSEX = 4096;

bool isDigitalPortMessage(std::uint8_t command) { return (command & 0xF0) == DIGITAL_PORT_MESSAGE; }

// The pins' modes from a capability response's data: each pin's (mode, resolution) pairs, each
// pin ended by 0x7F.
std::vector<ModeSet> pinModesOf(const std::vector<std::uint8_t>& data) {
  std::vector<ModeSet> pins;
  ModeSet modes = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == END_OF_PIN) {
      pins.push_back(modes);
      modes = 0;
      continue;
    }
    if (data[i] < 32) modes |= ModeSet{1} << data[i];
    ++i;  // the mode's resolution
  }
  return pins;
}

}  // namespace

Command setPinMode(std::uint8_t pin, std::uint8_t mode) {
  return {{SET_PIN_MODE, static_cast<std::uint8_t>(pin & DATA_BITS), static_cast<std::uint8_t>(mode & DATA_BITS)}, 3};
}

Command setPinValue(std::uint8_t pin, bool high) {
  return {{SET_PIN_VALUE, static_cast<std::uint8_t>(pin & DATA_BITS), static_cast<std::uint8_t>(high ? 1 : 0)}, 3};
}

Command digitalPort(std::uint8_t port, std::uint8_t levels) {
  return {{static_cast<std::uint8_t>(DIGITAL_PORT_MESSAGE | (port & CHANNEL_BITS)), static_cast<std::uint8_t>(levels & DATA_BITS),
           static_cast<std::uint8_t>(levels >> 7)},
          3};
}

Command reportDigitalPort(std::uint8_t port, bool on) {
  return {{static_cast<std::uint8_t>(REPORT_DIGITAL_PORT | (port & CHANNEL_BITS)), static_cast<std::uint8_t>(on ? 1 : 0), 0}, 2};
}

Command askProtocolVersion() { return {{PROTOCOL_VERSION, 0, 0}, 1}; }

Command askCapabilities() { return {{START_SYSEX, CAPABILITY_QUERY, END_SYSEX}, 3}; }

std::optional<Message> MessageParser::push(std::uint8_t byte) {
  if ((byte & COMMAND_BIT) != 0) {
    const bool sysexEnds = command_ == START_SYSEX && byte == END_SYSEX;
    // Only the messages acted on are read; any other command, sysex included, is skipped up to
    // the next command byte, which is where its data (all below 0x80) ends.
    command_ = isDigitalPortMessage(byte) || byte == PROTOCOL_VERSION || byte == START_SYSEX ? byte : 0;
    count_ = 0;
    if (sysexEnds && !sysex_.empty() && sysex_[0] == CAPABILITY_RESPONSE) {
      Message message;
      message.kind = Message::Kind::CAPABILITIES;
      message.pinModes = pinModesOf({sysex_.begin() + 1, sysex_.end()});
      sysex_.clear();
      return message;
    }
    sysex_.clear();
    return std::nullopt;
  }
  if (command_ == 0) return std::nullopt;
  if (command_ == START_SYSEX) {
    // Only a capability response is kept; any other sysex is skipped to its end.
    if ((sysex_.empty() && byte != CAPABILITY_RESPONSE) || sysex_.size() >= LONGEST_SYSEX) {
      command_ = 0;
      sysex_.clear();
    } else {
      sysex_.push_back(byte);
    }
    return std::nullopt;
  }
  data_[count_++] = byte;
  if (count_ < data_.size()) return std::nullopt;
  const std::uint8_t command = command_;
  command_ = 0;  // the Arduino repeats its command byte: a third data byte is stray
  Message message;
  if (command == PROTOCOL_VERSION) {
    message.kind = Message::Kind::VERSION_REPORT;
    message.major = data_[0];
    message.minor = data_[1];
  } else {
    message.kind = Message::Kind::DIGITAL_PORT;
    message.port = command & CHANNEL_BITS;
    message.levels = static_cast<std::uint8_t>(data_[0] | ((data_[1] & 1) << 7));
  }
  return message;
}

}  // namespace machine::firmata
