/*
 * Turns the facts of a failed start into one line with the cause and the remedy. parportMessage
 * picks a function by the step that failed, and that function goes by the facts gathered
 * beforehand; nothing here opens or looks up a port. Opening and claiming share the words for a
 * busy port, finding and opening share those for no port at all.
 */
#include "boards/parport/parport_messages.h"

#include <ieee1284.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "runtime/printable_text.h"

namespace boards {
namespace {

// `error` matters just for E1284_SYS, by which the library says that errno holds the cause; the
// other results speak for themselves.
std::string libraryText(int result, int error) {
  switch (result) {
    case E1284_NOTIMPL:
      return "not implemented in libieee1284";
    case E1284_NOTAVAIL:
      return "not available on this system";
    case E1284_TIMEDOUT:
      return "timed out";
    case E1284_NOMEM:
      return "out of memory";
    case E1284_INIT:
      return "the port could not be initialised";
    case E1284_SYS:
      return std::strerror(error);
    case E1284_INVALIDPORT:
      return "invalid port";
    default:
      return "libieee1284 error " + std::to_string(result);
  }
}

// Gives, for example, "parport0 (/dev/parport0, base 0x378)"; a port without a node shows its base
// alone.
std::string listOf(const std::vector<ListedPort>& ports) {
  std::string text;
  for (const ListedPort& port : ports) {
    if (!text.empty()) text += ", ";
    text += port.name + " (";
    if (!port.devicePath.empty()) text += port.devicePath + ", ";
    text += "base " + baseAddressText(port.baseAddress) + ")";
  }
  return text;
}

// Serves two cases: an empty list, and a guessed address that would not open.
std::string noPortFound(const ParportChoice& asked) {
  return "no parallel port found (LEDBOARD_PORT=" + runtime::shownValue(asked.text) +
         "): the system lists none; if the computer has one, load its drivers with "
         "\"sudo modprobe parport_pc ppdev\", or unset LEDBOARD_PORT for the virtual board";
}

// A USB printer cable speaks the printer protocol through its own chip: no program sets its
// data lines, so no driver of the port can help.
std::string usbPrinter(const ParportChoice& asked) {
  return runtime::shownValue(asked.text) +
         " is a USB printer adapter, not a parallel port (LEDBOARD_PORT=" + runtime::shownValue(asked.text) +
         "): it speaks the printer protocol and cannot set the board's data lines; drive the board from a "
         "parallel port on a PCI or PCIe card, from GPIO lines (gpio) or from an Arduino running StandardFirmata "
         "(firmata:/dev/ttyACM0)";
}

// The USB adapter comes first, because its advice holds whether or not the system lists ports, and
// loading the port's drivers would not help it.
std::string noSuchPort(const ParportFacts& facts) {
  if (facts.usbPrinter) return usbPrinter(facts.asked);
  if (facts.ports.empty()) return noPortFound(facts.asked);
  std::string what;
  switch (facts.asked.kind) {
    case ParportChoice::Kind::DEVICE_PATH:
      what = "at " + runtime::shownValue(facts.asked.text);
      break;
    case ParportChoice::Kind::BASE_ADDRESS:
      what = "at base " + baseAddressText(facts.asked.baseAddress);
      break;
    case ParportChoice::Kind::NAME:
      what = runtime::shownValue(facts.asked.text);
      break;
  }
  return "no parallel port " + what + " (LEDBOARD_PORT=" + runtime::shownValue(facts.asked.text) + "): the ports are " +
         listOf(facts.ports) + "; set LEDBOARD_PORT to one of them";
}

// The node's group decides the ending. If it could not be read, no group is named; if it is open
// to members, joining is enough; if not, a udev rule has to open the node before joining helps.
std::string permissionDenied(const ParportFacts& facts) {
  std::string text =
      "parallel port " + facts.port.name + ": permission denied on " + facts.port.devicePath;
  if (!facts.group) return text + "; run as a user who may use it";
  const std::string& group = facts.group->name;
  if (facts.group->openToMembers) {
    return text + ", which belongs to group " + group + "; join it with \"sudo usermod -aG " +
           group + " $USER\" and log in again";
  }
  return text + " (group " + group +
         ") is closed to ordinary users; give group lp access with a udev rule such as "
         "KERNEL==\"parport[0-9]*\", GROUP=\"lp\", MODE=\"0660\", then join group lp";
}

// `waited` is true when a claim's wait ran out, and the message then gives its length; an open or
// claim refused at once passes false.
std::string busy(const ParportFacts& facts, bool waited) {
  const std::string& holder = facts.holder;
  std::string text = "parallel port " + facts.port.name + " is busy: ";
  text += holder.empty() ? "another driver or program" : holder;
  // The division drops the fraction: 2000 ms reads as 2 seconds, and so does 2500 ms.
  text += waited ? " has held it for " + std::to_string(facts.claimWait.count() / 1000) + " seconds"
                 : " holds it";
  if (std::string_view(holder).starts_with("lp")) {
    // lp keeps the port from a program's first write to a /dev/lpN until that program closes
    // it, so ending the program frees the port (the module cannot be unloaded meanwhile).
    return text + "; that is the printer driver, holding it for a program that prints through "
                  "it: end that program (\"fuser -v /dev/lp*\" names it)";
  }
  // Matched by its start, so that a holder told with a number, such as ppdev0, counts too.
  if (std::string_view(holder).starts_with("ppdev")) {
    return text + "; another program uses the port (another ledboard?): end it first";
  }
  return text + "; end the program that uses it, or unload the printer driver with "
                "\"sudo modprobe -r lp\"";
}

// `what` completes the sentence: "opened" gives "parallel port parport0 (/dev/parport0) cannot be
// opened: " and the cause.
std::string cannot(const char* what, const ListedPort& port, const std::string& cause) {
  std::string text = "parallel port " + port.name;
  if (!port.devicePath.empty()) text += " (" + port.devicePath + ")";
  return text + " cannot be " + what + ": " + cause;
}

// libieee1284 keeps the reason to itself when a ppdev node will not open (it lists the port
// without a device); the node opened once more tells it.
std::string openFailure(const ParportFacts& facts) {
  // The system never listed a guessed port, so a message about that port by name would mislead;
  // the user hears that none was found.
  if (facts.guessed) return noPortFound(facts.asked);
  const std::string cause = libraryText(facts.result, facts.error);
  // A port reached by direct I/O has no node, so the facts about the node below do not apply and
  // the library's result is the cause.
  if (facts.port.devicePath.empty()) return cannot("opened", facts.port, cause);
  // Tested before the errno, since a missing node has a remedy of its own that the errno's text
  // would not give.
  if (!facts.nodeExists) {
    return "parallel port " + facts.port.name + " has no device node " + facts.port.devicePath +
           ": load the ppdev module with \"sudo modprobe ppdev\"";
  }
  switch (facts.reopenError) {
    // The node opened the second time, so it gives no reason and the library's text has to serve.
    case 0:
      return cannot("opened", facts.port, cause);
    case EACCES:
    case EPERM:
      return permissionDenied(facts);
    case EBUSY:
      return busy(facts, false);
    default:
      return cannot("opened", facts.port, std::strerror(facts.reopenError));
  }
}

std::string claimFailure(const ParportFacts& facts) {
  // On a claim EINTR means that the wait ran out, so the message tells how long the port was held;
  // EBUSY gives the same message without a time.
  if (facts.result == E1284_SYS && (facts.error == EINTR || facts.error == EBUSY)) {
    return busy(facts, facts.error == EINTR);
  }
  std::string cause = libraryText(facts.result, facts.error);
  // The system's text for ENXIO speaks of a missing device, which would mislead when another
  // driver holds the port for itself, so both causes are named.
  if (facts.result == E1284_SYS && facts.error == ENXIO) {
    cause += " (another driver may have it for itself, or no port is behind the device)";
  }
  return cannot("claimed", facts.port, cause);
}

}  // namespace

// The caller fills in the facts of the failed step first. FIND goes by the request and the list of
// ports and does not read result or error.
std::string parportMessage(const ParportFacts& facts) {
  switch (facts.failed) {
    case ParportFacts::Step::LIST:
      return "cannot look for parallel ports: " + libraryText(facts.result, facts.error);
    case ParportFacts::Step::FIND:
      return noSuchPort(facts);
    case ParportFacts::Step::OPEN:
      return openFailure(facts);
    case ParportFacts::Step::CLAIM:
      return claimFailure(facts);
  }
  return {};
}

}  // namespace boards
