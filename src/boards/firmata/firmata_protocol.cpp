#include "boards/firmata/firmata_protocol.h"

namespace boards::firmata {
namespace {

constexpr std::uint8_t COMMAND_BIT = 0x80;
constexpr std::uint8_t DATA_BITS = 0x7F;
constexpr std::uint8_t CHANNEL_BITS = 0x0F;

constexpr std::uint8_t END_OF_PIN = 0x7F;  // ends a pin's modes in a capability response

bool isDigitalPortMessage(std::uint8_t command) { return (command & 0xF0) == DIGITAL_PORT_MESSAGE; }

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

bool MessageParser::takeCapabilityByte(std::uint8_t byte) {
  ++capabilityBytes_;
  // Each pin's (mode, resolution) pairs, the pin ended by 0x7F where a mode would come.
  if (resolutionNext_) {
    resolutionNext_ = false;
    return true;
  }
  if (byte == END_OF_PIN) {
    if (pinModes_.size() == MOST_PINS) return false;
    pinModes_.push_back(modes_);
    modes_ = 0;
    modeCount_ = 0;
    return true;
  }
  if (modeCount_ == MOST_MODES_PER_PIN) return false;
  ++modeCount_;
  if (byte < 32) modes_ |= ModeSet{1} << byte;
  resolutionNext_ = true;
  return true;
}

std::optional<Message> MessageParser::push(std::uint8_t byte) {
  if ((byte & COMMAND_BIT) != 0) {
    const bool capabilityEnds = command_ == START_SYSEX && capability_ && byte == END_SYSEX;
    // Only the messages acted on are read; any other command, sysex included, is skipped up to
    // the next command byte, which is where its data (all below 0x80) ends.
    command_ = isDigitalPortMessage(byte) || byte == PROTOCOL_VERSION || byte == START_SYSEX ? byte : 0;
    count_ = 0;
    sysexStarted_ = false;
    capability_ = false;
    capabilityBytes_ = 1;  // the start byte, should a capability response follow
    std::optional<Message> message;
    if (capabilityEnds) {  // a last pin left without its end is not counted
      message.emplace();
      message->kind = Message::Kind::CAPABILITIES;
      message->pinModes = std::move(pinModes_);
    }
    pinModes_.clear();
    modes_ = 0;
    modeCount_ = 0;
    resolutionNext_ = false;
    return message;
  }
  if (command_ == 0) return std::nullopt;
  if (command_ == START_SYSEX) {
    // Only a capability response is read; any other sysex is skipped to its end.
    if (!sysexStarted_) {
      sysexStarted_ = true;
      capability_ = byte == CAPABILITY_RESPONSE;
      if (!capability_) command_ = 0;
      ++capabilityBytes_;
      return std::nullopt;
    }
    if (!takeCapabilityByte(byte)) {
      command_ = 0;
      capability_ = false;
      Message message;
      message.kind = Message::Kind::CAPABILITIES_TOO_LONG;
      return message;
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

}  // namespace boards::firmata
