/*
 * Turns a firmata: value into a FirmataChoice or a one-line message saying what is wrong with it,
 * and suggests firmata: spellings for values written some other way. parseFirmataChoice first
 * splits a pin list off the end, then reads what is left as a network address if it has a scheme,
 * or else as a serial device path. The readers of pins and addresses fill the caller's choice and
 * return an empty string on success, so the choice counts only when no message came back. Only the
 * spelling is judged: no device is opened and no host is looked up.
 */
#include "boards/firmata/firmata_choice.h"

#include <arpa/inet.h>

#include <optional>

#include "boards/board_row.h"
#include "boards/firmata/firmata_protocol.h"
#include "boards/serial_device.h"
#include "runtime/printable_text.h"
#include "runtime/spelling.h"

namespace boards {
namespace {

constexpr std::string_view PREFIX = "firmata:";
constexpr std::string_view PIN_FORM =
    "name the pins as firmata:DEVICE:P0,P1,P2,P3,P4,P5,P6,P7:PS, the Arduino pins of D0 to D7 "
    "and then of S2, such as firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:10";

std::string quoted(std::string_view text) { return "LEDBOARD_PORT=\"" + runtime::shownValue(text) + "\""; }

// The network's schemes, as pyserial names remote serial lines, and a value of each to copy.
struct Scheme {
  // In lower case, because a typed scheme is lowered before it is compared with this.
  std::string_view name;
  FirmataTransport transport;
  std::string_view example;
};
constexpr Scheme SCHEMES[] = {
    {"socket", FirmataTransport::SOCKET, "firmata:socket://192.168.4.1:3030"},
    {"rfc2217", FirmataTransport::RFC2217, "firmata:rfc2217://192.168.1.20:2000"},
};
// Schemes of other tools that mean one of ours.
constexpr std::pair<std::string_view, std::string_view> SCHEME_SYNONYMS[] = {
    {"tcp", "socket"}, {"raw", "socket"}, {"telnet", "rfc2217"}};
constexpr std::string_view NETWORK_FORMS =
    "a board on the network is firmata:socket://HOST:PORT (Firmata over TCP) or firmata:rfc2217://HOST:PORT "
    "(a serial line behind RFC 2217, as ser2net's telnet mode serves it)";

// Changes ASCII letters only, whatever the locale, and keeps the length, so an offset found in the
// lowered copy also fits the original text.
std::string lowered(std::string_view text) {
  std::string low(text);
  for (char& c : low) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return low;
}

// The scheme of a device field written as an address (SCHEME://...): letters, digits and + - .
// before "://"; empty when the field is no such address.
std::string_view schemeOf(std::string_view field) {
  const std::size_t end = field.find("://");
  // A field that starts with "://" counts as having no scheme, just like one without it.
  if (end == 0 || end == std::string_view::npos) return {};
  const std::string_view scheme = field.substr(0, end);
  // A slash is not among these characters, so a path that happens to contain "://" further on is
  // still read as a path.
  if (scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") !=
      std::string_view::npos) {
    return {};
  }
  return scheme;
}

// Which of our schemes another one most likely means; empty for none.
std::string_view schemeMeant(std::string_view scheme) {
  const std::string low = lowered(scheme);
  // Exact synonyms go first, so tcp gives socket before the looser typo test is tried.
  for (const auto& [other, ours] : SCHEME_SYNONYMS) {
    if (low == other) return ours;
  }
  for (const Scheme& ours : SCHEMES) {
    if (runtime::isTypoOf(low, ours.name)) return ours.name;
  }
  return {};
}

// Five digits at most keep std::stoul in range before the limit is checked: 65536 is refused,
// while 00080 passes as 80. `port` is written only on success.
bool isPortNumber(std::string_view digits, std::uint16_t& port) {
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const unsigned long number = std::stoul(std::string(digits));
  if (number == 0 || number > 65535) return false;
  port = static_cast<std::uint16_t>(number);
  return true;
}

// A host name as the resolver takes it: labels of letters, digits, '-' and '_' between dots,
// none empty, none starting or ending with '-', at most 63 characters each and 253 in all.
bool isHostName(std::string_view name) {
  // One final dot, which marks a fully qualified name, is dropped; a second one leaves an empty
  // label and fails below.
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  for (;;) {
    const std::size_t dot = name.find('.');
    // For the last label `dot` is npos, and substr then takes all that remains.
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        label.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
            std::string_view::npos) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

// An IPv6 address, with a zone after '%' for a link-local one (fe80::1%eth0).
bool isIpv6Address(std::string_view text) {
  const std::size_t percent = text.find('%');
  if (percent != std::string_view::npos) {
    const std::string_view zone = text.substr(percent + 1);
    if (zone.empty() || zone.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") !=
                            std::string_view::npos) {
      return false;
    }
  }
  in6_addr address{};
  // inet_pton reads no zone, so the text is cut at the '%'; without one, npos keeps all of it. The
  // copy gives it the terminating zero it needs.
  return ::inet_pton(AF_INET6, std::string(text.substr(0, percent)).c_str(), &address) == 1;
}

// Reads the network address `field` (SCHEME://HOST:PORT) into `choice`; gives what is wrong, or
// an empty string.
std::string readAddress(std::string_view field, FirmataChoice& choice) {
  // The caller has already checked that schemeOf finds a scheme; the cut below relies on it when
  // it skips the scheme and the three characters of "://".
  const std::string_view schemeName = schemeOf(field);
  const std::string scheme = lowered(schemeName);
  const Scheme* known = nullptr;
  for (const Scheme& s : SCHEMES) {
    if (s.name == scheme) known = &s;
  }
  const std::string_view address = field.substr(schemeName.size() + 3);
  if (known == nullptr) {
    std::string text = "\"" + runtime::shownValue(std::string(schemeName) + "://") + "\" is no way to a board; " +
                       std::string(NETWORK_FORMS);
    if (const std::string_view meant = schemeMeant(schemeName); !meant.empty()) {
      text += "; did you mean firmata:" + std::string(meant) + "://" + runtime::shownValue(address) + "?";
    }
    return text;
  }
  const std::string form = "write firmata:" + scheme + "://HOST:PORT, such as " + std::string(known->example);
  std::string_view host;
  std::string_view after;
  // Brackets separate the address's own colons from the port's: [fe80::1]:3030 gives the host
  // fe80::1 and leaves ":3030" in `after`.
  if (address.starts_with('[')) {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) return "the IPv6 address has no closing bracket; " + form;
    host = address.substr(1, close - 1);
    after = address.substr(close + 1);
    if (!isIpv6Address(host)) return "\"" + runtime::shownValue(host) + "\" is no IPv6 address";
  } else {
    const std::size_t colon = address.find(':');
    host = address.substr(0, colon);
    // `after` keeps its colon, so a missing port (empty) gets a different message from an empty
    // one (just ":").
    after = colon == std::string_view::npos ? std::string_view() : address.substr(colon);
    // Colons past HOST:PORT: an IPv6 address written bare, or else fields too many for the port.
    if (colon != std::string_view::npos && address.find(':', colon + 1) != std::string_view::npos &&
        (isIpv6Address(address) || isIpv6Address(address.substr(0, address.rfind(':'))))) {
      // Both readings are tried because the last field may be a port: eight full groups followed
      // by :3030 are an address only once that field is cut off.
      return "an IPv6 address goes in brackets, such as firmata:" + scheme + "://[fe80::1]:3030";
    }
    if (host.empty()) return "it names no host; " + form;
    // Digits and dots alone must form a full IPv4 address; otherwise 192.168.1 would pass as a
    // host name.
    if (host.find_first_not_of("0123456789.") == std::string_view::npos) {
      in_addr ipv4{};
      if (::inet_pton(AF_INET, std::string(host).c_str(), &ipv4) != 1) {
        return "\"" + runtime::shownValue(host) + "\" is no IPv4 address";
      }
    } else if (!isHostName(host)) {
      return "\"" + runtime::shownValue(host) + "\" is no host name (letters, digits, hyphens and dots)";
    }
  }
  if (after.empty()) return "it names no port; " + form;
  if (!after.starts_with(':') || !isPortNumber(after.substr(1), choice.port)) {
    return "\"" + runtime::shownValue(after.starts_with(':') ? after.substr(1) : after) +
           "\" is no port number (1 to 65535)";
  }
  choice.transport = known->transport;
  choice.host = std::string(host);
  // The device is rebuilt with the scheme in lower case; it keeps an IPv6 address's brackets,
  // which `host` leaves out.
  choice.device = scheme + "://" + std::string(address);
  return {};
}

// A field of the value in quotes, then `what` it is not.
std::string notA(std::string_view field, std::string_view what) {
  std::string text = "\"";
  text.append(runtime::shownValue(field));
  text += "\" is no ";
  text.append(what);
  return text;
}

// A pin number in decimal, 0 to 127 (0 and 1 are refused later, with their reason); nothing
// else, not even a sign or a space.
std::optional<std::uint8_t> pinNumber(std::string_view digits) {
  // An empty field, as a trailing comma leaves, is refused here; three digits at most keep the sum
  // below 1000.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  unsigned number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > firmata::HIGHEST_PIN) return std::nullopt;
  return static_cast<std::uint8_t>(number);
}

// Reads "P0,...,P7" and "PS" into `choice`; gives what is wrong, or an empty string.
std::string readPins(std::string_view list, std::string_view switchField, FirmataChoice& choice) {
  // Slots 0 to 7 hold D0 to D7 and slot 8 holds S2, so one loop can check all nine for reserved
  // and repeated pins.
  std::array<std::uint8_t, 9> pins{};
  std::size_t count = 0;
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view field = list.substr(0, comma);
    const auto pin = pinNumber(field);
    if (!pin) return notA(field, "pin number (2 to 127)");
    // Tested before storing, so a ninth data pin never lands in S2's slot.
    if (count == 8) return "it names more than eight data pins; " + std::string(PIN_FORM);
    pins[count++] = *pin;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (count < 8) return "it names " + std::to_string(count) + " data pins, not eight; " + std::string(PIN_FORM);
  const auto switchPin = pinNumber(switchField);
  if (!switchPin) return notA(switchField, "pin number for S2 (2 to 127)");
  pins[8] = *switchPin;
  for (std::size_t i = 0; i < pins.size(); ++i) {
    // Pins 0 and 1 carry the serial line to this computer on an Uno or a Nano.
    if (pins[i] < 2) {
      return "pin " + std::to_string(pins[i]) + " carries the Arduino's serial line; use pins 2 and up";
    }
    // Comparing with earlier slots is enough to find a repeat: with 2,3,4,5,6,7,8,9:9, S2 in slot
    // 8 meets the 9 in slot 7.
    for (std::size_t j = 0; j < i; ++j) {
      if (pins[j] == pins[i]) return "pin " + std::to_string(pins[i]) + " is named twice";
    }
  }
  // Copied only after all nine have passed, so a refused list leaves the pins in `choice`
  // untouched.
  for (std::size_t i = 0; i < 8; ++i) choice.dataPins[i] = pins[i];
  choice.switchPin = pins[8];
  return {};
}

}  // namespace

// The bare keyword is recognised too, so that parseFirmataChoice can answer it with the form that
// names a device. The comparison is case-sensitive.
bool isFirmataValue(std::string_view text) { return text == "firmata" || text.starts_with(PREFIX); }

std::variant<FirmataChoice, std::string> parseFirmataChoice(std::string_view text) {
  if (!text.starts_with(PREFIX) || text.size() == PREFIX.size()) {
    return quoted(text) + " names no serial device: write firmata:DEVICE, such as firmata:/dev/ttyACM0";
  }
  FirmataChoice choice;
  choice.text = std::string(text);
  std::string_view rest = text.substr(PREFIX.size());

  // Split from the right, since an address has colons of its own. For
  // /dev/ttyACM0:2,3,4,5,6,7,8,9:10, `last` is "10" and `list` is "2,3,4,5,6,7,8,9".
  const std::size_t lastColon = rest.rfind(':');
  if (lastColon != std::string_view::npos) {
    const std::string_view last = rest.substr(lastColon + 1);
    const std::string_view before = rest.substr(0, lastColon);
    const std::size_t secondColon = before.rfind(':');
    const std::string_view list =
        secondColon == std::string_view::npos ? std::string_view() : before.substr(secondColon + 1);
    // A comma in the last field means that the data pins came without the field for S2 after them.
    if (last.find(',') != std::string_view::npos) {
      return quoted(text) + " names no pin for S2: " + std::string(PIN_FORM);
    }
    if (list.find(',') != std::string_view::npos) {
      if (const std::string wrong = readPins(list, last, choice); !wrong.empty()) {
        return quoted(text) + " names wrong pins: " + wrong;
      }
      rest = before.substr(0, secondColon);
    }
  }
  // Comes after the pins are cut off, or they would be read as part of the port.
  if (!schemeOf(rest).empty()) {
    if (const std::string wrong = readAddress(rest, choice); !wrong.empty()) return quoted(text) + ": " + wrong;
    return choice;
  }
  // An address whose slashes went missing: socket:HOST:PORT or socket:/HOST:PORT.
  for (const Scheme& scheme : SCHEMES) {
    const std::string low = lowered(rest);
    if (low.starts_with(std::string(scheme.name) + ":")) {
      std::string_view address = rest.substr(scheme.name.size() + 1);
      while (address.starts_with('/')) address.remove_prefix(1);
      return quoted(text) + ": write firmata:" + std::string(scheme.name) + "://" + runtime::shownValue(address);
    }
  }
  // The suggestion is built from the whole text, not from `rest`, so pins the user wrote stay in
  // it.
  if (!rest.empty() && rest.find('/') == std::string_view::npos) {
    return quoted(text) + ": the serial device is a path: write firmata:/dev/" +
           runtime::shownValue(text.substr(PREFIX.size()));
  }
  // Left over here are an empty device, a lone "/" and a relative path such as dev/ttyACM0.
  if (!rest.starts_with('/') || rest.size() == 1) {
    return quoted(text) + ": the serial device is a path such as /dev/ttyACM0 or /dev/ttyUSB0";
  }
  choice.device = std::string(rest);
  return choice;
}

// Tries the exact network schemes first, then synonyms and typos of them, and a serial device
// last; a value that fits none of these gives nothing.
std::optional<std::string> firmataFormHint(const UserValue& given) {
  const std::string low = lowered(given.value);
  for (const Scheme& scheme : SCHEMES) {
    if (low.starts_with(std::string(scheme.name) + "://")) {
      return std::string(given.quoted) + " is a network address: for an Arduino running Firmata write " +
             given.written("firmata:" + std::string(given.value));
    }
  }
  // Another tool's name for one of the network forms (tcp://, telnet://), or a typo of one.
  if (const std::string_view scheme = schemeOf(given.value); !scheme.empty()) {
    if (const std::string_view meant = schemeMeant(scheme); !meant.empty()) {
      // The cut starts at "://", so only the scheme's name is replaced and the rest stays as
      // typed.
      return std::string(given.quoted) + " is a network address: for an Arduino running Firmata write " +
             given.written("firmata:" + std::string(meant) + std::string(given.value.substr(scheme.size())));
    }
  }
  if (!isSerialDevicePath(given.device())) return std::nullopt;
  // A bare name such as ttyACM0 gets /dev/ in front, because parseFirmataChoice accepts only a
  // full path.
  const std::string device =
      given.value.starts_with("/") ? std::string(given.value) : "/dev/" + std::string(given.value);
  return std::string(given.quoted) + " is a serial device" + (given.onCommandLine ? "" : ", not a parallel port") +
         ": for an Arduino running StandardFirmata write " + given.written("firmata:" + device);
}

std::optional<std::string> firmataNearest(std::string_view value) {
  // COM ports count from 1 and ttyS devices from 0, so com3 becomes /dev/ttyS2; a result of 0
  // falls through to the typo test.
  if (const unsigned com = dosPortNumber(value, "com")) return "firmata:/dev/ttyS" + std::to_string(com - 1);
  if (runtime::isTypoOf(value, "firmata")) return "firmata:/dev/ttyACM0";
  return std::nullopt;
}

}  // namespace boards
