#include "machine/boards/firmata_protocol.h"

namespace machine::firmata {
namespace {

constexpr std::uint8_t COMMAND_BIT = 0x80;
constexpr std::uint8_t DATA_BITS = 0x7F;
constexpr std::uint8_t CHANNEL_BITS = 0x0F;

bool isDigitalPortMessage(std::uint8_t command) { return (command & 0xF0) == DIGITAL_PORT_MESSAGE; }

}  // namespace

Command setPinMode(std::uint8_t pin, std::uint8_t mode) {
  return {{SET_PIN_MODE, static_cast<std::uint8_t>(pin & DATA_BITS), static_cast<std::uint8_t>(mode & DATA_BITS)}, 3};
}

Command setPinValue(std::uint8_t pin, bool high) {
  return {{SET_PIN_VALUE, static_cast<std::uint8_t>(pin & DATA_BITS), static_cast<std::uint8_t>(high ? 1 : 0)}, 3};
}

Command reportDigitalPort(std::uint8_t port, bool on) {
  return {{static_cast<std::uint8_t>(REPORT_DIGITAL_PORT | (port & CHANNEL_BITS)), static_cast<std::uint8_t>(on ? 1 : 0), 0}, 2};
}

Command askProtocolVersion() { return {{PROTOCOL_VERSION, 0, 0}, 1}; }

std::optional<Message> MessageParser::push(std::uint8_t byte) {
  if ((byte & COMMAND_BIT) != 0) {
    // Only the two messages acted on are read; any other command, sysex included, is skipped
    // up to the next command byte, which is where its data (all below 0x80) ends.
    command_ = isDigitalPortMessage(byte) || byte == PROTOCOL_VERSION ? byte : 0;
    count_ = 0;
    return std::nullopt;
  }
  if (command_ == 0) return std::nullopt;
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
