/*
 * Checks the sentence a user reads when a parallel port cannot be listed, found, opened or
 * claimed. Small builders fill a ParportFacts the way a failure would leave it, a table pairs each
 * set of facts with the whole expected text, and one test runs parportMessage over the table. No
 * port or driver is touched, because the message is made from the facts alone. The texts are
 * compared in full, so a change of wording has to be made here too.
 */
#include "boards/parport/parport_messages.h"

#include <gtest/gtest.h>
#include <ieee1284.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace boards {
namespace {

using Step = ParportFacts::Step;
using Kind = ParportChoice::Kind;

const ListedPort PARPORT0{"parport0", "/dev/parport0", 0x378};
const ListedPort PARPORT1{"parport1", "/dev/parports/1", 0x278};
const ListedPort DIRECT{"parport2", "", 0x3bc};  // reached by direct I/O: no device node

// With no ports given, the facts say that the system lists none, which leads to other advice than
// a list that lacks the asked port.
ParportFacts failedAt(Step step, ParportChoice asked, const std::vector<ListedPort>& ports = {}) {
  ParportFacts facts;
  facts.failed = step;
  facts.asked = std::move(asked);
  facts.ports = ports;
  return facts;
}

// The chosen port parport0 that failed at `step` with (result, error).
ParportFacts chosen(Step step, int result, int error) {
  ParportFacts facts = failedAt(step, {Kind::NAME, "parport0", 0}, {PARPORT0});
  facts.port = PARPORT0;
  facts.result = result;
  facts.error = error;
  return facts;
}

// Starts from a failed library open that left no errno (error 0), so the cause has to come from
// the second try at the node. reopenError is the errno of that try, and 0 says that the node did
// open.
ParportFacts reopened(int reopenError, std::optional<NodeGroup> group = std::nullopt, std::string holder = {}) {
  ParportFacts facts = chosen(Step::OPEN, E1284_INIT, 0);
  facts.reopenError = reopenError;
  facts.group = std::move(group);
  facts.holder = std::move(holder);
  return facts;
}

struct MessageCase {
  const char* what;
  ParportFacts facts;
  std::string expected;
};

// Begins inside the parenthesis that each case opens with its own LEDBOARD_PORT value, so the
// cases that end in this advice can share it.
const std::string NO_PORT_FOUND_END =
    "): the system lists none; if the computer has one, load its drivers with \"sudo modprobe "
    "parport_pc ppdev\", or unset LEDBOARD_PORT for the virtual board";

std::vector<MessageCase> cases() {
  std::vector<MessageCase> c;
  {
    ParportFacts facts = failedAt(Step::LIST, {});
    facts.result = E1284_NOMEM;
    c.push_back({"listing failed", facts, "cannot look for parallel ports: out of memory"});
  }
  c.push_back({"nothing listed", failedAt(Step::FIND, {Kind::NAME, "parport0", 0}),
               "no parallel port found (LEDBOARD_PORT=parport0" + NO_PORT_FOUND_END});
  c.push_back({"another name",
               failedAt(Step::FIND, {Kind::NAME, "parport3", 0}, {PARPORT0, PARPORT1, DIRECT}),
               "no parallel port parport3 (LEDBOARD_PORT=parport3): the ports are parport0 "
               "(/dev/parport0, base 0x378), parport1 (/dev/parports/1, base 0x278), parport2 "
               "(base 0x3bc); set LEDBOARD_PORT to one of them"});
  // 956 is 0x3bc: the message names the base in hexadecimal, as the list of ports does, but
  // repeats the setting the way it was typed.
  c.push_back({"another base, in decimal",
               failedAt(Step::FIND, {Kind::BASE_ADDRESS, "956", 0x3bc}, {PARPORT0}),
               "no parallel port at base 0x3bc (LEDBOARD_PORT=956): the ports are parport0 "
               "(/dev/parport0, base 0x378); set LEDBOARD_PORT to one of them"});
  {
    // Whether or not the system lists ports: none of them is behind a USB printer cable.
    for (const std::vector<ListedPort>& ports : {std::vector<ListedPort>{}, std::vector<ListedPort>{PARPORT0}}) {
      ParportFacts facts = failedAt(Step::FIND, {Kind::DEVICE_PATH, "/dev/usb/lp0", 0}, ports);
      // The flag has to win over both the empty list and the filled one, so the same text is
      // expected for each.
      facts.usbPrinter = true;
      c.push_back({"a USB printer adapter", facts,
                   "/dev/usb/lp0 is a USB printer adapter, not a parallel port (LEDBOARD_PORT=/dev/usb/lp0): it "
                   "speaks the printer protocol and cannot set the board's data lines; drive the board from a "
                   "parallel port on a PCI or PCIe card, from GPIO lines (gpio) or from an Arduino running "
                   "StandardFirmata (firmata:/dev/ttyACM0)"});
    }
  }
  c.push_back({"another node",
               failedAt(Step::FIND, {Kind::DEVICE_PATH, "/dev/parport5", 0}, {PARPORT0}),
               "no parallel port at /dev/parport5 (LEDBOARD_PORT=/dev/parport5): the ports are "
               "parport0 (/dev/parport0, base 0x378); set LEDBOARD_PORT to one of them"});
  {
    ParportFacts facts = chosen(Step::OPEN, E1284_INIT, 0);
    facts.asked = {Kind::BASE_ADDRESS, "0x378", 0x378};
    // chosen() has put parport0 in the list, and this case needs an empty one. Although the step
    // is OPEN and a port is set, the user must read that no port was found, not that 0x378 failed
    // to open.
    facts.ports.clear();
    facts.port = {"0x378", "", 0x378};
    facts.guessed = true;
    c.push_back({"a guessed address", facts,
                 "no parallel port found (LEDBOARD_PORT=0x378" + NO_PORT_FOUND_END});
  }
  {
    ParportFacts facts = chosen(Step::OPEN, E1284_INIT, 0);
    // This port has no node path, so there is no file to explain the failure: the message gives
    // the library's result alone and no path in brackets.
    facts.port = DIRECT;
    c.push_back({"direct I/O", facts,
                 "parallel port parport2 cannot be opened: the port could not be initialised"});
  }
  {
    ParportFacts facts = chosen(Step::OPEN, E1284_INIT, 0);
    facts.nodeExists = false;
    c.push_back({"no node", facts,
                 "parallel port parport0 has no device node /dev/parport0: load the ppdev module "
                 "with \"sudo modprobe ppdev\""});
  }
  {
    ParportFacts facts = reopened(0);
    // The node opened at the second try, so no errno explains the failure. The text falls back to
    // the library's result, here this one in place of the E1284_INIT set by chosen().
    facts.result = E1284_NOTAVAIL;
    c.push_back({"the node opens again", facts,
                 "parallel port parport0 (/dev/parport0) cannot be opened: not available on this "
                 "system"});
  }
  // The flag in NodeGroup picks the advice: true leads to joining the group, false, as in the next
  // case, to a udev rule. EACCES and EPERM both read as permission denied.
  c.push_back({"a group to join", reopened(EACCES, NodeGroup{"lp", true}),
               "parallel port parport0: permission denied on /dev/parport0, which belongs to "
               "group lp; join it with \"sudo usermod -aG lp $USER\" and log in again"});
  c.push_back({"a closed group", reopened(EPERM, NodeGroup{"root", false}),
               "parallel port parport0: permission denied on /dev/parport0 (group root) is closed "
               "to ordinary users; give group lp access with a udev rule such as "
               "KERNEL==\"parport[0-9]*\", GROUP=\"lp\", MODE=\"0660\", then join group lp"});
  c.push_back({"no group known", reopened(EACCES),
               "parallel port parport0: permission denied on /dev/parport0; run as a user who may "
               "use it"});
  c.push_back({"busy at open, printer driver", reopened(EBUSY, std::nullopt, "lp"),
               "parallel port parport0 is busy: lp holds it; that is the printer driver, holding "
               "it for a program that prints through it: end that program (\"fuser -v /dev/lp*\" "
               "names it)"});
  // An errno without advice of its own is told in the C library's words, so the expected text asks
  // strerror too and does not depend on its wording.
  c.push_back({"another open error", reopened(ENODEV),
               "parallel port parport0 (/dev/parport0) cannot be opened: " +
                   std::string(std::strerror(ENODEV))});
  // EINTR from the claim is told as the end of the wait. No holder is known, so the advice covers
  // both a program and the printer driver.
  c.push_back({"the wait ran out", chosen(Step::CLAIM, E1284_SYS, EINTR),
               "parallel port parport0 is busy: another driver or program has held it for 2 "
               "seconds; end the program that uses it, or unload the printer driver with \"sudo "
               "modprobe -r lp\""});
  {
    ParportFacts facts = chosen(Step::CLAIM, E1284_SYS, EBUSY);
    // The holder's name picks the advice: lp stands for the printer driver, ppdev0 for another
    // program on the port.
    facts.holder = "ppdev0";
    c.push_back({"another program", facts,
                 "parallel port parport0 is busy: ppdev0 holds it; another program uses the port "
                 "(another ledboard?): end it first"});
  }
  c.push_back({"claimed by a driver for itself", chosen(Step::CLAIM, E1284_SYS, ENXIO),
               "parallel port parport0 (/dev/parport0) cannot be claimed: " +
                   std::string(std::strerror(ENXIO)) +
                   " (another driver may have it for itself, or no port is behind the device)"});
  // A result without a text of its own still has to reach the user, as its bare number.
  c.push_back({"an unknown library error", chosen(Step::CLAIM, -99, 0),
               "parallel port parport0 (/dev/parport0) cannot be claimed: libieee1284 error -99"});
  return c;
}

TEST(PortMessages, EachFailureNamesThePortTheCauseAndWhatToDo) {
  for (const MessageCase& c : cases()) {
    EXPECT_EQ(parportMessage(c.facts), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace boards
