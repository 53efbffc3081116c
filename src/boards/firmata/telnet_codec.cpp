/*
 * Speaks telnet for a serial line as a state machine fed one byte at a time: take() sorts bytes
 * into data, option commands and subnegotiations, and appends its answers to replies for the
 * caller to send. greeting() comes first, as it notes what was asked, which lets negotiate() tell
 * the server's agreement from a new request. The server's DO for COM_PORT releases the line's
 * settings; the rate it reports back ends in confirmedBaud_, a refusal in comPortRefused_.
 * encode() frames outgoing data by the options agreed so far.
 */
#include "boards/firmata/telnet_codec.h"

namespace boards::telnet {
namespace {

// RFC 2217's commands from the client, and the server's answers to them (the same plus 100).
constexpr std::uint8_t SET_BAUDRATE = 1;
constexpr std::uint8_t SET_DATASIZE = 2;
constexpr std::uint8_t SET_PARITY = 3;
constexpr std::uint8_t SET_STOPSIZE = 4;
constexpr std::uint8_t SET_CONTROL = 5;
constexpr std::uint8_t SERVER_ANSWER = 100;
constexpr std::uint8_t PARITY_NONE = 1;
constexpr std::uint8_t ONE_STOP_BIT = 1;
constexpr std::uint8_t NO_FLOW_CONTROL = 1;

void option(std::vector<std::uint8_t>& out, std::uint8_t command, std::uint8_t which) {
  out.insert(out.end(), {IAC, command, which});
}

// A com port subnegotiation; its value bytes IAC doubled.
void comPort(std::vector<std::uint8_t>& out, std::uint8_t command, std::span<const std::uint8_t> value) {
  out.insert(out.end(), {IAC, SB, COM_PORT, command});
  for (const std::uint8_t byte : value) {
    out.push_back(byte);
    if (byte == IAC) out.push_back(IAC);
  }
  out.insert(out.end(), {IAC, SE});
}

}  // namespace

// COM_PORT is for this side only: theySupport leaves it out, so a server offering it gets DONT.
bool Codec::weSupport(std::uint8_t option) {
  return option == BINARY || option == SUPPRESS_GO_AHEAD || option == COM_PORT;
}

// The server's echo would hand this side's own commands back as the Arduino's.
bool Codec::theySupport(std::uint8_t option) { return option == BINARY || option == SUPPRESS_GO_AHEAD; }

std::vector<std::uint8_t> Codec::greeting() {
  std::vector<std::uint8_t> out;
  for (const std::uint8_t which : {COM_PORT, BINARY}) {
    askedOurs_[which] = true;
    option(out, WILL, which);
  }
  askedTheirs_[BINARY] = true;
  option(out, DO, BINARY);
  return out;
}

void Codec::sendSettings(std::vector<std::uint8_t>& replies) {
  // Once per Codec: a repeated DO for COM_PORT, or one after a DONT, does not set the line again.
  if (settingsSent_) return;
  settingsSent_ = true;
  // Highest byte first: 57600 is 0xE100, so the value is 0, 0, 225, 0.
  const std::uint8_t baud[] = {static_cast<std::uint8_t>(BAUD_RATE >> 24), static_cast<std::uint8_t>(BAUD_RATE >> 16),
                               static_cast<std::uint8_t>(BAUD_RATE >> 8), static_cast<std::uint8_t>(BAUD_RATE)};
  comPort(replies, SET_BAUDRATE, baud);
  const std::uint8_t dataSize[] = {8};
  comPort(replies, SET_DATASIZE, dataSize);
  const std::uint8_t parity[] = {PARITY_NONE};
  comPort(replies, SET_PARITY, parity);
  const std::uint8_t stopSize[] = {ONE_STOP_BIT};
  comPort(replies, SET_STOPSIZE, stopSize);
  const std::uint8_t control[] = {NO_FLOW_CONTROL};
  comPort(replies, SET_CONTROL, control);
}

void Codec::negotiate(std::uint8_t command, std::uint8_t which, std::vector<std::uint8_t>& replies) {
  // An answer goes out only when an option's state changes and this side did not ask for the
  // change itself, so that two sides never answer each other's answers for ever.
  switch (command) {
    case WILL:
      // This side never asks for an option it does not support, so each such WILL gets a DONT, as
      // each unsupported DO gets a WONT below.
      if (!theySupport(which)) {
        if (!askedTheirs_[which] || theirs_[which]) option(replies, DONT, which);
        theirs_[which] = false;
      } else if (!theirs_[which]) {
        theirs_[which] = true;
        if (!askedTheirs_[which]) option(replies, DO, which);
      }
      askedTheirs_[which] = false;
      break;
    case WONT:
      if (theirs_[which]) {
        theirs_[which] = false;
        if (!askedTheirs_[which]) option(replies, DONT, which);
      }
      askedTheirs_[which] = false;
      break;
    case DO:
      if (!weSupport(which)) {
        option(replies, WONT, which);
      } else if (!ours_[which]) {
        ours_[which] = true;
        if (!askedOurs_[which]) option(replies, WILL, which);
      }
      askedOurs_[which] = false;
      // Until this DO the server has not agreed to take com port commands. A WILL owed for the
      // option is already in replies, ahead of the settings.
      if (which == COM_PORT && ours_[which]) sendSettings(replies);
      break;
    case DONT:
      if (ours_[which]) {
        ours_[which] = false;
        if (!askedOurs_[which]) option(replies, WONT, which);
      }
      askedOurs_[which] = false;
      // Set even if the option was never on, as when the server turns down the greeting's offer;
      // nothing clears it later.
      if (which == COM_PORT) comPortRefused_ = true;
      break;
    default:
      break;
  }
}

void Codec::finishSubnegotiation() {
  const std::vector<std::uint8_t>& sb = subnegotiation_;
  // Only the answer about the baud rate is kept: 44, 101, 0, 0, 225, 0 gives 225 * 256 = 57600.
  // Another rate is stored just the same, for the caller to compare.
  if (!subnegotiationTooLong_ && sb.size() == 6 && sb[0] == COM_PORT && sb[1] == SERVER_ANSWER + SET_BAUDRATE) {
    confirmedBaud_ = (std::uint32_t{sb[2]} << 24) | (std::uint32_t{sb[3]} << 16) | (std::uint32_t{sb[4]} << 8) | sb[5];
  }
  subnegotiation_.clear();
  subnegotiationTooLong_ = false;
}

void Codec::take(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                 std::vector<std::uint8_t>& replies) {
  for (const std::uint8_t byte : bytes) {
    switch (state_) {
      case State::AFTER_CR:
        // Back to DATA first, so that a byte other than NUL is handled as usual: in 13 13 0 the
        // second CR is data too, and only the 0 is dropped.
        state_ = State::DATA;
        if (byte == 0) break;  // CR NUL stands for a bare CR
        [[fallthrough]];
      case State::DATA:
        if (byte == IAC) {
          state_ = State::COMMAND;
        } else {
          data.push_back(byte);
          // Once the server sends binary, a 0 after CR is data and must be kept.
          if (byte == CR && !theirs_[BINARY]) state_ = State::AFTER_CR;
        }
        break;
      case State::COMMAND:
        if (byte == IAC) {
          data.push_back(IAC);
          state_ = State::DATA;
        } else if (byte >= WILL && byte <= DONT) {
          command_ = byte;
          state_ = State::OPTION;
        } else if (byte == SB) {
          state_ = State::SUBNEGOTIATION;
        } else {
          state_ = State::DATA;  // NOP, GA and the others carry nothing for this side
        }
        break;
      case State::OPTION:
        negotiate(command_, byte, replies);
        state_ = State::DATA;
        break;
      case State::SUBNEGOTIATION:
        if (byte == IAC) {
          state_ = State::SUBNEGOTIATION_COMMAND;
        } else if (subnegotiation_.size() < LONGEST_SUBNEGOTIATION) {
          subnegotiation_.push_back(byte);
        } else {
          // The byte is dropped but the state stays, so the closing IAC SE is still found and
          // nothing before it passes for data.
          subnegotiationTooLong_ = true;
        }
        break;
      case State::SUBNEGOTIATION_COMMAND:
        if (byte == IAC) {
          if (subnegotiation_.size() < LONGEST_SUBNEGOTIATION) {
            subnegotiation_.push_back(IAC);
          } else {
            subnegotiationTooLong_ = true;
          }
          state_ = State::SUBNEGOTIATION;
        } else {
          // IAC SE ends it; any other command there is a broken one, ended all the same.
          finishSubnegotiation();
          state_ = State::DATA;
        }
        break;
    }
  }
}

// Goes by ours_[BINARY] at the time of the call: 13 255 becomes 13 0 255 255 before the server's
// DO for BINARY, and 13 255 255 after it.
void Codec::encode(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) const {
  for (const std::uint8_t byte : data) {
    out.push_back(byte);
    if (byte == IAC) out.push_back(IAC);
    if (byte == CR && !ours_[BINARY]) out.push_back(0);
  }
}

}  // namespace boards::telnet
