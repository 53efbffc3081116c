/*
 * Turns a failed start of the Firmata board into the one-line text the user reads, with the cause
 * first and what to do about it after. The handshake calls in here from its version wait and its
 * pin check and returns the text as its result; an empty string means success there, so a message
 * must never be empty. The builders draw on the parsed choice and what the caller measured, keep
 * no state between calls and can be called in any order. Several choose their advice by transport,
 * since a USB cable, a raw socket and a telnet server fail for different reasons.
 */
#include "boards/firmata/firmata_messages.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "boards/serial_device.h"
#include "runtime/printable_text.h"

namespace boards::firmata {
namespace {

// A clause with no full stop, because callers go on after it with words such as " from a current
// Arduino IDE" or ", and check that ...".
constexpr const char* UPLOAD =
    "upload StandardFirmata to the Arduino (Arduino IDE: File, Examples, Firmata, StandardFirmata)";

// The kind of the device's kernel name ("ttyACM" for /dev/ttyACM0), which a udev rule matches;
// empty for a name the kernel does not give, such as a by-id link.
std::string_view kernelKind(const std::string& device) {
  // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
  // taken. In /dev/ttyACM0 the last slash is at 4, so the name starts at 5. The view points into
  // `device`, which has to outlive it.
  return serialKind(std::string_view(device).substr(device.rfind('/') + 1));
}

}  // namespace

// Goes in the middle of a sentence: it brings its own brackets, while the space before it and the
// colon after it are the caller's.
std::string setting(const FirmataChoice& choice) { return "(LEDBOARD_PORT=" + runtime::shownValue(choice.text) + ")"; }

// Whole seconds are written without a decimal, anything else with one: 1000 ms gives "1 second",
// 5000 ms "5 seconds", 2500 ms "2.5 seconds". Rounding can hide a small rest, as 5040 ms gives
// "5.0 seconds".
std::string seconds(std::chrono::milliseconds duration) {
  char text[32];
  if (duration.count() % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld second%s", static_cast<long long>(duration.count() / 1000),
                  duration.count() == 1000 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%.1f seconds", static_cast<double>(duration.count()) / 1000.0);
  }
  return text;
}

std::string noSuchDevice(const FirmataChoice& choice, const std::vector<std::string>& serialDevices) {
  std::string text = "no serial device " + runtime::shownValue(choice.device) + " " + setting(choice) + ": ";
  // The early return also guards the front() below, which needs at least one device.
  if (serialDevices.empty()) {
    return text + "there is none (an Arduino shows up as /dev/ttyACM0 or /dev/ttyUSB0); plug it in "
                  "and look again";
  }
  text += "the serial devices are ";
  for (std::size_t i = 0; i < serialDevices.size(); ++i) text += (i == 0 ? "" : ", ") + serialDevices[i];
  return text + "; set LEDBOARD_PORT to firmata: followed by the Arduino's device, such as firmata:" +
         serialDevices.front();
}

// Three cases: no group is known; joining the group is enough; or the node is closed even to its
// group's members, so access has to be granted first and the group joined after that.
std::string permissionDenied(const FirmataChoice& choice, const std::optional<NodeGroup>& group) {
  std::string text = "serial device " + runtime::shownValue(choice.device) + ": permission denied";
  if (!group) return text + "; run as a user who may use it";
  if (group->openToMembers) {
    return text + "; it belongs to group " + group->name + ": join it with \"sudo usermod -aG " +
           group->name + " $USER\" and log in again";
  }
  text += "; it is closed to ordinary users (group " + group->name + "): give group dialout access";
  // A by-id link has no kernel kind, so the rule is left out and the sentence still reads on. For
  // ttyACM the pattern becomes ttyACM[0-9]*, which matches ttyACM0 as well as ttyACM12.
  if (const std::string_view kind = kernelKind(choice.device); !kind.empty()) {
    text += " with a udev rule such as KERNEL==\"" + std::string(kind) + "[0-9]*\", GROUP=\"dialout\", MODE=\"0660\"";
  }
  return text + ", then join group dialout";
}

std::string notATerminal(const FirmataChoice& choice) {
  return runtime::shownValue(choice.device) + " is no serial device " + setting(choice) +
         ": name the Arduino's device, usually /dev/ttyACM0 or /dev/ttyUSB0";
}

std::string ownTerminal(const FirmataChoice& choice) {
  return runtime::shownValue(choice.device) + " is the terminal ledboard runs in, not an Arduino " + setting(choice) +
         ": name the Arduino's device, usually /dev/ttyACM0 or /dev/ttyUSB0";
}

std::string busy(const FirmataChoice& choice) {
  return "serial device " + runtime::shownValue(choice.device) +
         " is busy: another program holds it (the Arduino IDE's serial monitor?); close that first";
}

// `what` is a participle that completes "cannot be", such as "read" or "written". The errno value
// comes in as an argument, so calls made while the text is built cannot change the cause it
// reports.
std::string deviceFailed(const FirmataChoice& choice, const std::string& what, int error) {
  return "serial device " + runtime::shownValue(choice.device) + " cannot be " + what + " " + setting(choice) + ": " +
         std::strerror(error);
}

std::string wentAway(const FirmataChoice& choice) {
  // Both network transports take this branch; `device` then holds the address with its scheme, not
  // a path.
  if (choice.transport != FirmataTransport::SERIAL) {
    return "the connection to " + runtime::shownValue(choice.device) +
           " ended while ledboard waited for the Arduino's answer " + setting(choice) +
           ": check that the board is on, and that no other program is connected to it";
  }
  return "serial device " + runtime::shownValue(choice.device) +
         " went away while ledboard waited for the Arduino's answer: plug it in again";
}

// `waited` is the configured bound, not a measured time.
std::string noAnswer(const FirmataChoice& choice, std::chrono::milliseconds waited) {
  if (choice.transport == FirmataTransport::SOCKET) {
    return "no Firmata answer from " + runtime::shownValue(choice.device) + " within " + seconds(waited) + " " +
           setting(choice) +
           ": check that the board runs StandardFirmataWiFi, or that ser2net serves an Arduino running StandardFirmata "
           "there at 57600 baud";
  }
  // With RFC 2217 the client sets the speed of the server's line, so unlike the raw socket's text
  // this one does not send the user to check the baud rate.
  if (choice.transport == FirmataTransport::RFC2217) {
    return "no Firmata answer from " + runtime::shownValue(choice.device) + " within " + seconds(waited) + " " +
           setting(choice) + ": check that an Arduino is on the line the server serves, and " + UPLOAD;
  }
  return "no Firmata answer from " + runtime::shownValue(choice.device) + " within " + seconds(waited) + ": " + UPLOAD +
         ", and check that it talks at 57600 baud";
}

// The caller has checked that at least one byte came. `first` is the beginning of what was heard
// and is quoted as it stands, so it must already be printable.
std::string notFirmata(const FirmataChoice& choice, std::chrono::milliseconds waited, std::size_t count,
                       std::string_view first) {
  // With 300 bytes received and 16 characters kept this says "the first 16"; with 5 and 5 it says
  // "all".
  const std::string shown = count > first.size() ? "the first " + std::to_string(first.size()) : "all";
  if (choice.transport == FirmataTransport::SOCKET) {
    // Most likely another service on a port written wrong, not another sketch.
    return "something at " + runtime::shownValue(choice.device) + " sent " + std::to_string(count) +
           (count == 1 ? " byte" : " bytes") + " within " + seconds(waited) + " but no Firmata answer (" + shown +
           ": \"" + std::string(first) + "\") " + setting(choice) +
           ": check the port, and that the board runs StandardFirmataWiFi or that ser2net serves an Arduino running "
           "StandardFirmata there at 57600 baud";
  }
  return "the Arduino on " + runtime::shownValue(choice.device) + " sent " + std::to_string(count) +
         (count == 1 ? " byte" : " bytes") + " within " + seconds(waited) + " but no Firmata answer (" + shown +
         ": \"" + std::string(first) +
         "\"): another sketch runs on it, or it talks at another speed than 57600 baud; " + UPLOAD;
}

// The 2.3 in the text has to agree with the check in FirmataBoard::open, which turns away 2.2 and
// lets 2.3 and 3.0 pass.
std::string tooOld(const FirmataChoice& choice, int major, int minor) {
  return "the Arduino on " + runtime::shownValue(choice.device) + " speaks Firmata protocol " + std::to_string(major) +
         "." + std::to_string(minor) + ", and ledboard needs 2.3 or later: " + UPLOAD + " from a current Arduino IDE";
}

// Used when not one byte of the capability answer arrived; once some did, capabilitiesTooSlow
// tells how many.
std::string noCapabilities(const FirmataChoice& choice, std::chrono::milliseconds waited) {
  return "the Arduino on " + runtime::shownValue(choice.device) + " did not say within " + seconds(waited) +
         " which modes its pins offer: " + UPLOAD + " from a current Arduino IDE";
}

// Both limits are written out in the text, so a change to them elsewhere has to be repeated here.
std::string capabilitiesTooLong(const FirmataChoice& choice) {
  return "the Arduino on " + runtime::shownValue(choice.device) +
         " said which modes its pins offer in an answer longer than any board's " +
         "(more than 128 pins, or more than 127 modes on a pin): " + UPLOAD + " from a current Arduino IDE";
}

// Here `waited` is measured, because the deadline moves on by 174 microseconds for each byte
// received. The 5760 is 57600 baud divided by the ten bits a byte takes on the line.
std::string capabilitiesTooSlow(const FirmataChoice& choice, std::size_t bytes, std::chrono::milliseconds waited) {
  return "the Arduino on " + runtime::shownValue(choice.device) +
         " was too slow to say which modes its pins offer: " + std::to_string(bytes) + " bytes of its answer in " +
         seconds(waited) + ", where 57600 baud carries 5760 a second; " + UPLOAD +
         ", and check that it talks at 57600 baud";
}

std::string noSuchPin(const FirmataChoice& choice, int pin, std::size_t pinCount) {
  // Pins count from 0, so 20 pins read "0 to 19". The test for zero keeps the unsigned subtraction
  // from wrapping to a huge number.
  return "the Arduino on " + runtime::shownValue(choice.device) + " has no pin " + std::to_string(pin) + " " +
         setting(choice) + ": its pins are 0 to " + std::to_string(pinCount == 0 ? 0 : pinCount - 1) +
         " (on an Uno or a Nano, A0-A5 are 14-19)";
}

std::string pinCannotServe(const FirmataChoice& choice, int pin, const std::string& role, const std::string& needed,
                           std::uint32_t offered) {
  // The index is the Firmata mode number and also the bit in `offered`, so the order must stay and
  // a new name goes at the end. An `offered` of 5 has bits 0 and 2 set and gives "input, analog
  // input". Bits past the last name are not listed.
  static constexpr const char* MODE_NAMES[] = {
      "input", "output", "analog input", "PWM", "servo", "shift", "I2C", "OneWire", "stepper", "encoder", "serial",
      "input with pull-up"};
  std::string modes;
  for (std::size_t mode = 0; mode < std::size(MODE_NAMES); ++mode) {
    if (((offered >> mode) & 1) == 0) continue;
    modes += (modes.empty() ? "" : ", ") + std::string(MODE_NAMES[mode]);
  }
  return "pin " + std::to_string(pin) + " of the Arduino on " + runtime::shownValue(choice.device) + " cannot be " +
         role + " " + setting(choice) + ": " + role + " needs " + needed + ", and the pin offers " +
         (modes.empty() ? "no mode at all" : modes);
}

// A progress note rather than a failure: the version wait passes it on at most once and keeps
// waiting.
std::string waitingForRestart(const FirmataChoice& choice) {
  // A board on the network restarts only where a serial server opens its line for the connection.
  if (choice.transport != FirmataTransport::SERIAL) {
    return "waiting for the board at " + runtime::shownValue(choice.device) +
           ": an Arduino behind ser2net restarts when its line opens, and StandardFirmata answers a few seconds later";
  }
  return "waiting for the Arduino on " + runtime::shownValue(choice.device) +
         ": it restarts when opened, and StandardFirmata answers a few seconds later";
}

}  // namespace boards::firmata
