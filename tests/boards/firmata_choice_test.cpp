#include "boards/firmata/firmata_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <netdb.h>
#include <string>
#include <string_view>
#include <variant>

#include "boards/firmata/firmata_messages.h"
#include "boards/firmata/network_messages.h"
#include "command_line.h"

namespace boards {
namespace {

using Pins = std::array<std::uint8_t, 8>;
constexpr Pins DEFAULT_PINS = {2, 3, 4, 5, 6, 7, 8, 9};

TEST(FirmataChoice, RecognisesItsOwnValuesOnly) {
  for (const char* value : {"firmata", "firmata:", "firmata:/dev/ttyACM0", "firmata:x"}) {
    EXPECT_TRUE(isFirmataValue(value)) << value;
  }
  for (const char* value : {"", "virtual", "/dev/ttyACM0", "Firmata:/dev/ttyACM0", "firmata2", "gpio"}) {
    EXPECT_FALSE(isFirmataValue(value)) << value;
  }
}

TEST(FirmataChoice, AcceptedForms) {
  struct Case {
    const char* value;
    const char* device;
    Pins dataPins;
    std::uint8_t switchPin;
  };
  const Case CASES[] = {
      {"firmata:/dev/ttyACM0", "/dev/ttyACM0", DEFAULT_PINS, 10},
      {"firmata:/dev/ttyUSB1:9,8,7,6,5,4,3,2:12", "/dev/ttyUSB1", {9, 8, 7, 6, 5, 4, 3, 2}, 12},
      {"firmata:/dev/ttyACM0:14,15,16,17,18,19,20,21:127", "/dev/ttyACM0", {14, 15, 16, 17, 18, 19, 20, 21}, 127},
      // Paths by USB topology hold colons; without commas they are all device.
      {"firmata:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", DEFAULT_PINS, 10},
      {"firmata:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0:2,3,4,5,6,7,8,9:11",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0", DEFAULT_PINS, 11},
      {"firmata:./ttyACM0", nullptr, DEFAULT_PINS, 10},  // relative: refused, see below
  };
  for (const Case& c : CASES) {
    const auto parsed = parseFirmataChoice(c.value);
    if (c.device == nullptr) {
      EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << c.value;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<FirmataChoice>(parsed)) << c.value << ": " << std::get<std::string>(parsed);
    const FirmataChoice& choice = std::get<FirmataChoice>(parsed);
    EXPECT_EQ(choice.text, c.value);
    EXPECT_EQ(choice.device, c.device) << c.value;
    EXPECT_EQ(choice.dataPins, c.dataPins) << c.value;
    EXPECT_EQ(choice.switchPin, c.switchPin) << c.value;
  }
}

// A network address: the transport, the host without brackets, the port; the pins as on a device.
TEST(FirmataChoice, NetworkAddresses) {
  struct Case {
    const char* value;
    FirmataTransport transport;
    const char* host;
    std::uint16_t port;
    const char* device;
    Pins dataPins;
    std::uint8_t switchPin;
  };
  const Case CASES[] = {
      {"firmata:socket://192.168.4.1:3030", FirmataTransport::SOCKET, "192.168.4.1", 3030, "socket://192.168.4.1:3030",
       DEFAULT_PINS, 10},
      {"firmata:rfc2217://pi.local:2000:9,8,7,6,5,4,3,2:12",
       FirmataTransport::RFC2217,
       "pi.local",
       2000,
       "rfc2217://pi.local:2000",
       {9, 8, 7, 6, 5, 4, 3, 2},
       12},
      {"firmata:socket://[::1]:65535", FirmataTransport::SOCKET, "::1", 65535, "socket://[::1]:65535", DEFAULT_PINS,
       10},
      {"firmata:socket://[fe80::1%eth0]:1:2,3,4,5,6,7,8,9:11", FirmataTransport::SOCKET, "fe80::1%eth0", 1,
       "socket://[fe80::1%eth0]:1", DEFAULT_PINS, 11},
      {"firmata:SOCKET://Board-1.lan.:3030", FirmataTransport::SOCKET, "Board-1.lan.", 3030,
       "socket://Board-1.lan.:3030", DEFAULT_PINS, 10},
      {"firmata:Rfc2217://localhost:7", FirmataTransport::RFC2217, "localhost", 7, "rfc2217://localhost:7",
       DEFAULT_PINS, 10},
  };
  for (const Case& c : CASES) {
    const auto parsed = parseFirmataChoice(c.value);
    ASSERT_TRUE(std::holds_alternative<FirmataChoice>(parsed)) << c.value << ": " << std::get<std::string>(parsed);
    const FirmataChoice& choice = std::get<FirmataChoice>(parsed);
    EXPECT_EQ(choice.transport, c.transport) << c.value;
    EXPECT_EQ(choice.host, c.host) << c.value;
    EXPECT_EQ(choice.port, c.port) << c.value;
    EXPECT_EQ(choice.device, c.device) << c.value;
    EXPECT_EQ(choice.dataPins, c.dataPins) << c.value;
    EXPECT_EQ(choice.switchPin, c.switchPin) << c.value;
  }
}

TEST(FirmataChoice, RejectedValuesQuoteThemselvesAndSayWhatIsWrong) {
  struct Case {
    const char* value;
    const char* says;
  };
  const Case CASES[] = {
      {"firmata", "names no serial device"},
      {"firmata:", "names no serial device"},
      {"firmata:ttyACM0", "the serial device is a path: write firmata:/dev/ttyACM0"},
      {"firmata:ttyUSB1:2,3,4,5,6,7,8,9:10", "write firmata:/dev/ttyUSB1:2,3,4,5,6,7,8,9:10"},
      {"firmata:dev/ttyACM0", "a path such as /dev/ttyACM0"},
      {"firmata:/", "a path such as /dev/ttyACM0"},
      {"firmata::2,3,4,5,6,7,8,9:10", "a path such as /dev/ttyACM0"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9", "names no pin for S2"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9,10", "names no pin for S2"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8:10", "it names 7 data pins, not eight"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9,11:10", "more than eight data pins"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:", "\"\" is no pin number for S2"},
      {"firmata:/dev/ttyACM0:2,3,,5,6,7,8,9:10", "\"\" is no pin number"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8, 9:10", "\" 9\" is no pin number"},
      {"firmata:/dev/ttyACM0:+2,3,4,5,6,7,8,9:10", "\"+2\" is no pin number"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,128:10", "\"128\" is no pin number (2 to 127)"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:200", "\"200\" is no pin number for S2 (2 to 127)"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,0x9:10", "\"0x9\" is no pin number"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:A0", "\"A0\" is no pin number for S2"},
      {"firmata:/dev/ttyACM0:1,3,4,5,6,7,8,9:10", "pin 1 carries the Arduino's serial line"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:0", "pin 0 carries the Arduino's serial line"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,3:10", "pin 3 is named twice"},
      {"firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:9", "pin 9 is named twice"},
      {"firmata:socket://h", "it names no port; write firmata:socket://HOST:PORT, such as firmata:socket://192.168.4.1:3030"},
      {"firmata:rfc2217://h:", "\"\" is no port number (1 to 65535)"},
      {"firmata:socket://h:0", "\"0\" is no port number (1 to 65535)"},
      {"firmata:socket://h:65536", "\"65536\" is no port number"},
      {"firmata:socket://h:30x", "\"30x\" is no port number"},
      {"firmata:socket://h:3030/", "\"3030/\" is no port number"},
      {"firmata:socket://:3030", "it names no host"},
      {"firmata:socket://", "it names no host"},
      {"firmata:socket://300.1.1.1:3030", "\"300.1.1.1\" is no IPv4 address"},
      {"firmata:socket://my_board!:3030", "\"my_board!\" is no host name"},
      {"firmata:socket://-board:3030", "\"-board\" is no host name"},
      {"firmata:socket://a..b:3030", "\"a..b\" is no host name"},
      {"firmata:socket://::1:3030", "an IPv6 address goes in brackets, such as firmata:socket://[fe80::1]:3030"},
      {"firmata:socket://fe80::1%eth0:3030", "an IPv6 address goes in brackets"},
      // A name or an IPv4 address with a field too many is no IPv6 address.
      {"firmata:socket://h:3030:", "\"3030:\" is no port number"},
      {"firmata:socket://10.0.0.5:3030:2,3,4,5,6,7,8,9:10:11", "\"3030:2,3,4,5,6,7,8,9:10:11\" is no port number"},
      {"firmata:socket://[::1:3030", "the IPv6 address has no closing bracket"},
      {"firmata:socket://[::g]:3030", "\"::g\" is no IPv6 address"},
      {"firmata:socket://[::1]3030", "\"3030\" is no port number"},
      {"firmata:socket://h:3030:2,3,4,5,6,7,8,9", "names no pin for S2"},
      {"firmata:tcp://h:3030", "did you mean firmata:socket://h:3030?"},
      {"firmata:telnet://h:2000", "did you mean firmata:rfc2217://h:2000?"},
      {"firmata:sokcet://h:3030", "did you mean firmata:socket://h:3030?"},
      {"firmata:http://h:80", "\"http://\" is no way to a board; a board on the network is firmata:socket://HOST:PORT"},
      {"firmata:socket:h:3030", "write firmata:socket://h:3030"},
      {"firmata:rfc2217:/h:2000", "write firmata:rfc2217://h:2000"},
  };
  for (const Case& c : CASES) {
    const auto parsed = parseFirmataChoice(c.value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.value;
    const std::string& message = std::get<std::string>(parsed);
    EXPECT_NE(message.find("LEDBOARD_PORT=\"" + std::string(c.value) + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.value << " gave: " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

TEST(FirmataMessages, PermissionNamesTheGroupToJoinOrHowToOpenIt) {
  FirmataChoice choice;
  choice.text = "firmata:/dev/ttyACM0";
  choice.device = "/dev/ttyACM0";
  struct Case {
    std::optional<NodeGroup> group;
    const char* says;
  };
  const Case CASES[] = {
      {NodeGroup{"dialout", true},
       "belongs to group dialout: join it with \"sudo usermod -aG dialout $USER\" and log in again"},
      {NodeGroup{"uucp", true}, "sudo usermod -aG uucp $USER"},
      {NodeGroup{"root", false}, "closed to ordinary users (group root): give group dialout access"},
      {std::nullopt, "run as a user who may use it"},
  };
  for (const Case& c : CASES) {
    const std::string message = firmata::permissionDenied(choice, c.group);
    EXPECT_TRUE(message.starts_with("serial device /dev/ttyACM0: permission denied")) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

// A device closed to its group gets a udev rule only where the rule would match the device's
// kernel name.
TEST(FirmataMessages, AClosedDeviceIsGivenARuleThatMatchesIt) {
  const struct {
    const char* device;
    const char* rule;  // nullptr: none
  } CASES[] = {
      {"/dev/ttyACM0", "KERNEL==\"ttyACM[0-9]*\""},
      {"/dev/ttyUSB12", "KERNEL==\"ttyUSB[0-9]*\""},
      {"/dev/ttyS0", "KERNEL==\"ttyS[0-9]*\""},
      {"/dev/ttyAMA0", "KERNEL==\"ttyAMA[0-9]*\""},
      {"/dev/serial/by-id/usb-Arduino_Uno-if00", nullptr},
      {"/dev/arduino", nullptr},
      {"/dev/ttyS", nullptr},
  };
  for (const auto& c : CASES) {
    FirmataChoice choice;
    choice.device = c.device;
    choice.text = "firmata:" + choice.device;
    const std::string message = firmata::permissionDenied(choice, NodeGroup{"root", false});
    const std::size_t rule = message.find("KERNEL==");
    if (c.rule == nullptr) {
      EXPECT_EQ(rule, std::string::npos) << message;
    } else {
      EXPECT_EQ(message.find(c.rule), rule) << message;
    }
    EXPECT_TRUE(message.ends_with(", then join group dialout")) << message;
  }
}

TEST(FirmataMessages, AMissingDeviceListsTheSerialDevicesThereAre) {
  FirmataChoice choice;
  choice.text = "firmata:/dev/ttyACM1";
  choice.device = "/dev/ttyACM1";
  const std::string listed = firmata::noSuchDevice(choice, {"/dev/ttyACM0", "/dev/ttyUSB0"});
  EXPECT_TRUE(listed.starts_with("no serial device /dev/ttyACM1 (LEDBOARD_PORT=firmata:/dev/ttyACM1): ")) << listed;
  EXPECT_NE(listed.find("the serial devices are /dev/ttyACM0, /dev/ttyUSB0;"), std::string::npos) << listed;
  EXPECT_NE(listed.find("firmata:/dev/ttyACM0"), std::string::npos) << "no value to copy: " << listed;
  EXPECT_NE(firmata::noSuchDevice(choice, {}).find("there is none"), std::string::npos);
  EXPECT_NE(firmata::noAnswer(choice, std::chrono::milliseconds(3000)).find("within 3 seconds"), std::string::npos);
  EXPECT_NE(firmata::noAnswer(choice, std::chrono::milliseconds(200)).find("within 0.2 seconds"), std::string::npos);
}

// What keeps a message from reading as one whole sentence, or "" when nothing does: the line is
// all the user gets, so it may not stop on a word or a sign that promises more.
std::string incompleteness(const std::string& text) {
  static constexpr std::string_view LEADING_WORDS[] = {"the", "a",    "an",   "and", "or", "to",  "of",
                                                       "for", "with", "as",   "such", "by", "from", "in",
                                                       "on",  "at",   "is",   "are",  "its", "their", "but"};
  if (text.empty()) return "empty";
  if (text.find_first_of("\r\n\t") != std::string::npos) return "more than one line";
  if (text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string::npos) return "stray spaces";
  if (std::string_view(":;,-(/").find(text.back()) != std::string_view::npos) return "ends on '" + std::string(1, text.back()) + "'";
  if (std::count(text.begin(), text.end(), '(') != std::count(text.begin(), text.end(), ')')) return "unclosed bracket";
  if (std::count(text.begin(), text.end(), '"') % 2 != 0) return "unclosed quote";
  std::string last = text.substr(text.rfind(' ') + 1);
  while (!last.empty() && (last.back() == ')' || last.back() == '"' || last.back() == '?')) last.pop_back();
  if (last.ends_with("'s")) return "ends on a possessive: " + last;
  for (const std::string_view word : LEADING_WORDS) {
    if (last == word) return "ends on '" + last + "'";
  }
  return "";
}

TEST(FirmataMessages, EachIsAWholeSentenceAlsoAsTheOptionsSayIt) {
  FirmataChoice choice;
  choice.text = "firmata:/dev/ttyACM1";
  choice.device = "/dev/ttyACM1";
  FirmataChoice byId = choice;
  byId.device = "/dev/serial/by-id/usb-Arduino_Uno-if00";
  byId.text = "firmata:" + byId.device;
  const std::string MESSAGES[] = {
      firmata::noSuchDevice(choice, {}),
      firmata::noSuchDevice(choice, {"/dev/ttyACM0"}),
      firmata::noSuchDevice(choice, {"/dev/ttyACM0", "/dev/ttyUSB0"}),
      firmata::permissionDenied(choice, std::nullopt),
      firmata::permissionDenied(choice, NodeGroup{"dialout", true}),
      firmata::permissionDenied(choice, NodeGroup{"root", false}),
      firmata::permissionDenied(byId, NodeGroup{"root", false}),
      firmata::notATerminal(choice),
      firmata::ownTerminal(choice),
      firmata::busy(choice),
      firmata::deviceFailed(choice, "opened", EIO),
      firmata::wentAway(choice),
      firmata::noAnswer(choice, std::chrono::milliseconds(8000)),
      firmata::notFirmata(choice, std::chrono::milliseconds(8000), 86, "Hello from another sketch! Hello"),
      firmata::notFirmata(choice, std::chrono::milliseconds(8000), 1, "x"),
      firmata::tooOld(choice, 2, 2),
      firmata::noCapabilities(choice, std::chrono::milliseconds(2000)),
      firmata::noSuchPin(choice, 20, 20),
      firmata::pinCannotServe(choice, 20, "D3", "an output", 0),
      firmata::pinCannotServe(choice, 20, "S2", "an input", 0b100),
      firmata::waitingForRestart(choice),
  };
  for (const std::string& message : MESSAGES) {
    EXPECT_EQ(incompleteness(message), "") << message;
    const std::string asOption = ledboard::asOptionText(message);
    EXPECT_EQ(incompleteness(asOption), "") << asOption;
  }
}

// A board on the network fails to start as a serial device does: each line names the setting
// that gave the address, and none speaks of a serial device or of plugging one in.
TEST(FirmataMessages, ANetworkBoardsLinesNameTheSettingAndNoSerialDevice) {
  auto parsed = parseFirmataChoice("firmata:rfc2217://board.lan:2000");
  ASSERT_TRUE(std::holds_alternative<FirmataChoice>(parsed));
  const FirmataChoice choice = std::get<FirmataChoice>(parsed);
  const std::string MESSAGES[] = {
      firmata::connectionRefused(choice),
      firmata::hostUnreachable(choice, EHOSTUNREACH),
      firmata::nameNotResolved(choice, EAI_NONAME),
      firmata::nameNotResolved(choice, EAI_AGAIN),
      firmata::nameLookupTimedOut(choice, std::chrono::milliseconds(5000)),
      firmata::connectTimedOut(choice, std::chrono::milliseconds(5000)),
      firmata::connectFailed(choice, EMFILE),
      firmata::noComPortControl(choice),
      firmata::lineNotSet(choice, std::chrono::milliseconds(5000)),
      firmata::lineAtOtherSpeed(choice, 9600),
      firmata::wentAway(choice),
      firmata::noAnswer(choice, std::chrono::milliseconds(8000)),
  };
  for (const std::string& message : MESSAGES) {
    EXPECT_NE(message.find("(LEDBOARD_PORT=firmata:rfc2217://board.lan:2000)"), std::string::npos) << message;
    EXPECT_EQ(message.find("serial device rfc2217"), std::string::npos) << message;
    EXPECT_EQ(message.find("plug it in"), std::string::npos) << message;
    EXPECT_EQ(incompleteness(message), "") << message;
  }
  // The note while it is waited for: only a line that ser2net opens restarts an Arduino.
  const std::string note = firmata::waitingForRestart(choice);
  EXPECT_EQ(note.find("it restarts when opened"), std::string::npos) << note;
  EXPECT_NE(note.find("behind ser2net"), std::string::npos) << note;
  EXPECT_EQ(incompleteness(note), "") << note;
  // Raw TCP is the WiFi firmware's, or ser2net's raw line: no IDE upload of the USB sketch.
  const std::string raw =
      firmata::noAnswer(std::get<FirmataChoice>(parseFirmataChoice("firmata:socket://board.lan:3030")),
                        std::chrono::milliseconds(8000));
  EXPECT_NE(raw.find("StandardFirmataWiFi"), std::string::npos) << raw;
  EXPECT_NE(raw.find("(LEDBOARD_PORT=firmata:socket://board.lan:3030)"), std::string::npos) << raw;
  // What answers on a port written wrong is no Arduino and runs no sketch.
  const std::string other =
      firmata::notFirmata(std::get<FirmataChoice>(parseFirmataChoice("firmata:socket://board.lan:22")),
                          std::chrono::milliseconds(8000), 21, "SSH-2.0-OpenSSH_9.2\\r\\n");
  EXPECT_EQ(other, "something at socket://board.lan:22 sent 21 bytes within 8 seconds but no Firmata answer (all: "
                   "\"SSH-2.0-OpenSSH_9.2\\r\\n\") (LEDBOARD_PORT=firmata:socket://board.lan:22): check the port, and "
                   "that the board runs StandardFirmataWiFi or that ser2net serves an Arduino running StandardFirmata "
                   "there at 57600 baud");
}

}  // namespace
}  // namespace boards
