// The real ledboard on a parallel port: the fake ppdev device (tests/support/fake_ppdev.c),
// preloaded into the program, stands in for the kernel's port. The switch is pressed by
// changing the status byte the fake serves; the fake's log shows what reached the device.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "panel_view.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may be slow to start the program; a passing test never waits this.
constexpr std::chrono::milliseconds LONG = 20s;

constexpr std::uint8_t RELEASED = 0x7F;  // what a port with nothing pressed typically reads
constexpr std::uint8_t PRESSED = 0x6F;   // the same with bit 4 (Select, pin 13) pulled low

// Every setting of the fake, so that none leaks in from the environment the tests run in.
const char* const FAKE_SETTINGS[] = {
    "FAKE_PPDEV_PORTS",        "FAKE_PPDEV_NO_PORTS",    "FAKE_PPDEV_LOG",
    "FAKE_PPDEV_STATUS",       "FAKE_PPDEV_STATUS_FILE", "FAKE_PPDEV_OPEN_ERRNO",
    "FAKE_PPDEV_CLAIM_ERRNO",  "FAKE_PPDEV_CLAIM_BLOCK", "FAKE_PPDEV_BLOCK_SECONDS",
    "FAKE_PPDEV_ACTIVE",       "FAKE_PPDEV_GID",
};

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fake port of one test: its log, the status byte it serves, the program's trace, and the
// fake's mirror of /proc/sys/dev/parport, all in one directory removed afterwards.
class FakePort {
 public:
  FakePort() {
    // Short: the fake puts its mirror under TMPDIR only when that path is short. A short TMPDIR
    // of this run's own (tmpfs, for an emulated 32-bit program) is kept.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && *base == '/' && std::strlen(base) < 32 ? base : "/tmp";
    pattern += "/lbport.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    serveStatus(RELEASED);
  }
  ~FakePort() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  FakePort(const FakePort&) = delete;
  FakePort& operator=(const FakePort&) = delete;

  std::string file(const std::string& name) const { return (directory_ / name).string(); }
  std::string log() const { return file("log"); }
  std::string trace() const { return file("trace"); }

  // The child's environment changes: the fake preloaded and reset to its defaults, the
  // program's own settings unset, then `extra`.
  std::vector<std::string> environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> changes = preloadingFake(
        FAKE_PPDEV_LIBRARY, std::vector<std::string>(std::begin(FAKE_SETTINGS), std::end(FAKE_SETTINGS)));
    changes.insert(changes.end(), {
                                      "TMPDIR=" + directory_.string(),
                                      "FAKE_PPDEV_LOG=" + log(),
                                      "FAKE_PPDEV_STATUS_FILE=" + file("status"),
                                  });
    changes.insert(changes.end(), extra.begin(), extra.end());
    return changes;
  }

  // Serves `status` from the next read of the status register on. The file is replaced in
  // one step, so a read never finds it half written.
  void serveStatus(std::uint8_t status) const {
    const std::string next = file("status.next");
    std::ofstream(next) << "0x" << std::hex << int{status} << "\n";
    std::filesystem::rename(next, file("status"));
  }

  // The fake's log without the status reads, which the switch wait makes by the thousand.
  std::vector<std::string> events() const {
    std::vector<std::string> events = linesOf(log());
    std::erase_if(events, [](const std::string& e) { return startsWith(e, "status "); });
    return events;
  }

  // The status bytes the fake served, each run of equal ones once.
  std::vector<int> servedStatus() const {
    std::vector<int> served;
    for (const std::string& line : linesOf(log())) {
      if (!startsWith(line, "status ")) continue;
      const int value = std::stoi(line.substr(7));
      if (served.empty() || served.back() != value) served.push_back(value);
    }
    return served;
  }

 private:
  std::filesystem::path directory_;
};

// The events from the program's own claim on (libieee1284 claims and releases the port while it
// looks at it first): the last claim before the first write, else the last claim.
std::vector<std::string> fromTheClaim(const std::vector<std::string>& events) {
  auto firstWrite = std::find_if(events.begin(), events.end(),
                                 [](const std::string& e) { return startsWith(e, "data "); });
  auto claim = std::find(std::make_reverse_iterator(firstWrite), events.rend(), "claim");
  if (claim == events.rend()) return {};
  return {std::prev(claim.base()), events.end()};
}

// Nothing stays claimed or open by the program's own doing: each claim is released and each
// device it opened is closed, and the fake never had to release a port on close.
void expectAllReleasedAndClosed(const std::vector<std::string>& events) {
  const auto count = [&](auto predicate) { return std::count_if(events.begin(), events.end(), predicate); };
  const auto claims = count([](const std::string& e) { return e == "claim"; });
  const auto releases = count([](const std::string& e) { return e == "release"; });
  const auto opens = count([](const std::string& e) {
    return startsWith(e, "open ") && e.find(" failed ") == std::string::npos;
  });
  const auto closes = count([](const std::string& e) { return e == "close"; });
  EXPECT_EQ(claims, releases) << joinedLines(events);
  EXPECT_EQ(opens, closes) << joinedLines(events);
  EXPECT_EQ(count([](const std::string& e) { return e == "close claimed"; }), 0) << joinedLines(events);
}

void expectNoRefusedAccess(const std::vector<std::string>& events) {
  for (const std::string& e : events) EXPECT_FALSE(startsWith(e, "refused")) << e;
}

PtySession startLedboard(const FakePort& port, PtyOptions options) {
  options.environment = port.environment(options.environment);
  return PtySession(LEDBOARD_BINARY, {}, std::move(options));
}

bool waitForCounter(PtySession& s) {
  return s.waitUntil([&] { return s.rowTextTrimmed(5) == COUNTER_ESCAPE_LINE; }, LONG) && s.waitQuiet(100ms, LONG);
}

// Starts the counter on `port` and waits for the switch wait's first read of the status byte.
void startCounter(PtySession& s, const FakePort& port) {
  ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  ASSERT_TRUE(waitForTraceLines(s, port.trace(), 2, LONG)) << joinedLines(traceAccesses(port.trace()));
}

// --- a counter session on the port ------------------------------------------------------------

TEST(LedboardOnAPort, TheSwitchStepsTheCounterAndTheBoardGetsEachDigit) {
  FakePort port;
  PtySession s = startLedboard(port, {.environment = {"LEDBOARD_PORT=parport0",
                                                      "LEDBOARD_TRACE=" + port.trace()}});
  startCounter(s, port);

  // Bit 4 alone decides; the other bits, bit 7 (the one libieee1284 flips) among them, come
  // through to the trace as the port served them.
  struct Press {
    std::uint8_t down;
    std::uint8_t up;
  };
  const Press presses[] = {{PRESSED, 0xFF}, {0xEF, 0x10}, {0x00, RELEASED}};
  std::vector<std::string> expected = {out888(255), in889(RELEASED)};
  int digit = 0;
  for (const Press& press : presses) {
    SCOPED_TRACE("digit " + std::to_string(digit));
    port.serveStatus(press.down);
    expected.insert(expected.end(), {in889(press.down), out888(digit)});
    ASSERT_TRUE(waitForTraceLines(s, port.trace(), expected.size(), LONG)) << joinedLines(traceAccesses(port.trace()));
    // Released during the settle delay, read again when the next switch wait begins.
    port.serveStatus(press.up);
    expected.push_back(in889(press.up));
    ASSERT_TRUE(waitForTraceLines(s, port.trace(), expected.size(), LONG)) << joinedLines(traceAccesses(port.trace()));
    ++digit;
  }
  // Space presses the switch of the virtual board only: here it is a key the wait throws away.
  s.send("   ");
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);

  EXPECT_EQ(joinedLines(traceAccesses(port.trace())), joinedLines(expected));
  EXPECT_EQ(s.rowTextTrimmed(6), "0 1 2");
  const std::vector<std::string> events = port.events();
  EXPECT_EQ(joinedLines(fromTheClaim(events)),
            joinedLines({"claim", "data 255", "data 0", "data 1", "data 2", "release", "close"}));
  expectNoRefusedAccess(events);
  expectAllReleasedAndClosed(events);
  // The trace's status lines are the raw bytes the device gave.
  std::vector<int> tracedStatus;
  for (const std::string& access : traceAccesses(port.trace())) {
    if (startsWith(access, "in 889 ")) tracedStatus.push_back(std::stoi(access.substr(7)));
  }
  EXPECT_EQ(port.servedStatus(), tracedStatus);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

// Beside the screen, the port as the program wrote and read it, which Space does not press.
TEST(LedboardOnAPort, ItsMirrorShowsEachDigitWrittenAndS2AsRead) {
  FakePort port;
  PtySession s = startLedboard(port, {.cols = 120, .rows = 30, .environment = {"LEDBOARD_PORT=parport0"}});
  expectTheMirrorFollowsTheBoard(s, "parallel port parport0",
                                 [&](bool pressed) { port.serveStatus(pressed ? PRESSED : RELEASED); });
}

// The keyboard comes before the port on every pass of the switch wait, so an Esc typed while
// the settle delay runs ends the program before the switch is read again, held or not.
TEST(LedboardOnAPort, EscTypedDuringTheSettleDelayWinsOverAHeldSwitch) {
  FakePort port;
  PtySession s = startLedboard(port, {.environment = {"LEDBOARD_PORT=parport0",
                                                      "LEDBOARD_TRACE=" + port.trace()}});
  startCounter(s, port);
  port.serveStatus(PRESSED);
  ASSERT_TRUE(waitForTraceLines(s, port.trace(), 4, LONG)) << joinedLines(traceAccesses(port.trace()));
  // The delay lasts about a second from the write of 0; the switch stays pressed throughout.
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);

  EXPECT_EQ(joinedLines(traceAccesses(port.trace())),
            joinedLines({out888(255), in889(RELEASED), in889(PRESSED), out888(0)}));
  EXPECT_EQ(s.rowTextTrimmed(6), "0");
  EXPECT_EQ(joinedLines(fromTheClaim(port.events())), joinedLines({"claim", "data 255", "data 0", "release", "close"}));
}

// --- every way of naming the port -------------------------------------------------------------

struct FormCase {
  const char* value;  // LEDBOARD_PORT
  const char* ports;  // how many ports the fake offers
  const char* node;   // the device the program must end up on
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.value; }

class LedboardPortForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(LedboardPortForms, ThePortNamedIsTheOneTheBoardIsDrivenOn) {
  const FormCase& c = GetParam();
  FakePort port;
  PtySession s = startLedboard(port, {.environment = {std::string("LEDBOARD_PORT=") + c.value,
                                                      std::string("FAKE_PPDEV_PORTS=") + c.ports,
                                                      "LEDBOARD_TRACE=" + port.trace()}});
  startCounter(s, port);
  port.serveStatus(PRESSED);
  ASSERT_TRUE(waitForTraceLines(s, port.trace(), 4, LONG)) << joinedLines(traceAccesses(port.trace()));
  port.serveStatus(RELEASED);
  ASSERT_TRUE(waitForTraceLines(s, port.trace(), 5, LONG)) << joinedLines(traceAccesses(port.trace()));
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);

  const std::vector<std::string> events = port.events();
  EXPECT_EQ(joinedLines(fromTheClaim(events)), joinedLines({"claim", "data 255", "data 0", "release", "close"}));
  // The claim is made on the device opened last before it.
  const auto claim = std::find(events.rbegin(), events.rend(), "claim");
  const auto opened = std::find_if(claim, events.rend(),
                                   [](const std::string& e) { return startsWith(e, "open "); });
  ASSERT_NE(opened, events.rend()) << joinedLines(events);
  EXPECT_EQ(*opened, std::string("open ") + c.node);
  expectNoRefusedAccess(events);
  expectAllReleasedAndClosed(events);
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, LedboardPortForms,
    ::testing::Values(FormCase{"/dev/parport0", "1", "/dev/parport0"},
                      FormCase{"0x378", "1", "/dev/parport0"},
                      FormCase{"888", "1", "/dev/parport0"},
                      FormCase{"parport1", "2", "/dev/parport1"},
                      FormCase{"0x278", "2", "/dev/parport1"}));

// --- every ending gives the port back ---------------------------------------------------------

class LedboardPortEndings : public ::testing::TestWithParam<BoardEndingCase> {};

TEST_P(LedboardPortEndings, ThePortIsGivenBackAndTheTerminalRestored) {
  FakePort port;
  const BoardEndingSteps board{
      .start = [&](PtyOptions options) { return startLedboard(port, std::move(options)); },
      .startCounter = [&](PtySession& s) { startCounter(s, port); },
      .whileUp = nullptr,
      .givenBack =
          [&](const PtySession&) {
            const std::vector<std::string> events = port.events();
            expectNoRefusedAccess(events);
            if (!endsBySignal(GetParam())) {
              const std::vector<std::string> claimed =
                  GetParam().settle ? std::vector<std::string>{"claim", "data 255", "data 0", "release", "close"}
                                    : std::vector<std::string>{"claim", "data 255", "release", "close"};
              EXPECT_EQ(joinedLines(fromTheClaim(events)), joinedLines(claimed));
              expectAllReleasedAndClosed(events);
            } else {
              // Killed by the signal, the process closes its descriptors in the kernel, which
              // releases a claimed ppdev port there; the preloaded fake dies with the process and
              // cannot log that. What it can show: the port was claimed and written, and nothing
              // was refused.
              const std::vector<std::string> held = fromTheClaim(events);
              ASSERT_GE(held.size(), 2U) << joinedLines(events);
              EXPECT_EQ(held[0], "claim");
              EXPECT_EQ(held[1], "data 255");
            }
          },
      .pressSwitch =
          [&](PtySession& s) {
            port.serveStatus(PRESSED);
            ASSERT_TRUE(waitForTraceLines(s, port.trace(), 4, LONG)) << joinedLines(traceAccesses(port.trace()));
            port.serveStatus(RELEASED);
          },
      .trace = port.trace()};
  expectTheEndingGivesTheBoardBack(
      GetParam(), {.environment = {"LEDBOARD_PORT=parport0", "LEDBOARD_TRACE=" + port.trace()}},
      port.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, LedboardPortEndings, ::testing::ValuesIn(BOARD_ENDINGS), boardEndingName);
INSTANTIATE_TEST_SUITE_P(EveryMoment, LedboardPortEndings, ::testing::ValuesIn(ENDINGS_AT_EVERY_MOMENT), boardEndingName);

// --- the wiring check -------------------------------------------------------------------------

// The values written to the data register, in order.
std::vector<int> dataWrites(const FakePort& port) {
  std::vector<int> writes;
  for (const std::string& e : port.events()) {
    if (startsWith(e, "data ")) writes.push_back(std::stoi(e.substr(5)));
  }
  return writes;
}

TEST(LedboardCheckOnAPort, ALinePerStepWithS2AsLookedAtAndTheRegisterLeftAsReadAtTheClaim) {
  FakePort port;
  const std::string out = port.file("out");
  PtyOptions options{.environment = {"LEDBOARD_PORT=parport0", "LEDBOARD_CHECK_PACE=150"}, .stdoutFile = out};
  options.environment = port.environment(options.environment);
  PtySession s(LEDBOARD_BINARY, {"--check"}, std::move(options));
  ASSERT_TRUE(s.waitUntil([&] { return dataWrites(port).size() == 5; }, LONG)) << joinedLines(port.events());
  port.serveStatus(PRESSED);
  ASSERT_TRUE(s.waitUntil([&] { return dataWrites(port).size() == 7; }, LONG)) << joinedLines(port.events());
  port.serveStatus(RELEASED);
  ASSERT_EQ(s.waitExit(LONG), 0);
  // The fake's register reads 0 at the claim: that is where it is left.
  std::vector<int> expected = CHECK_WALK;
  expected.push_back(0);
  EXPECT_EQ(dataWrites(port), expected);
  expectAllReleasedAndClosed(port.events());
  const std::vector<std::string> printed = crlfLines(fileText(out));
  ASSERT_EQ(printed.size(), 22U) << fileText(out);
  EXPECT_EQ(printed[0], "check of parallel port parport0: 20 steps of 0.150 s; S2 on DB-25 pin 13 (Select), looked at "
                        "every millisecond");
  EXPECT_TRUE(printed[5].starts_with("step  5 of 20: D4         16 0x10 00010000; S2 pressed, 1 press, 0 bounces; "))
      << printed[5];
  EXPECT_TRUE(printed[7].starts_with("step  7 of 20: D6         64 0x40 01000000; S2 released, 1 press, 0 bounces, "
                                     "last press 0."))
      << printed[7];
  EXPECT_TRUE(printed[21].starts_with("end: data lines left at 0 0x00 00000000; S2 released, 1 press")) << printed[21];
}

// --- start-up failures ------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::string> saying;  // what the message must contain
  int status = 1;                   // 2: a value that no kind of board reads
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LedboardPortFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LedboardPortFailures, OneLineOnStandardErrorAndTheTerminalUntouched) {
  const FailureCase& c = GetParam();
  FakePort port;
  const std::string errors = port.file("stderr");
  PtyOptions options{.environment = c.environment, .stderrFile = errors, .modes = unusualModes()};
  PtySession s = startLedboard(port, std::move(options));
  ASSERT_EQ(s.waitExit(LONG), c.status);

  const std::string message = fileText(errors);
  EXPECT_TRUE(startsWith(message, "ledboard: ")) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_TRUE(message.ends_with("\n")) << message;
  for (const std::string& part : c.saying) {
    EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in " << message;
  }
  EXPECT_EQ(s.output(), "");
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));

  // Nothing reached the board, and nothing stays claimed or open.
  const std::vector<std::string> events = port.events();
  for (const std::string& e : events) EXPECT_FALSE(startsWith(e, "data ")) << e;
  expectNoRefusedAccess(events);
  expectAllReleasedAndClosed(events);
}

const std::string NONE_LISTED = "the system lists none";
const std::string MODPROBE_PPDEV = "sudo modprobe parport_pc ppdev";

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, LedboardPortFailures,
    ::testing::Values(
        FailureCase{"NoPortAtAll",
                    {"LEDBOARD_PORT=parport0", "FAKE_PPDEV_NO_PORTS=1"},
                    {"no parallel port found", "LEDBOARD_PORT=parport0", NONE_LISTED,
                     MODPROBE_PPDEV}},
        // libieee1284 then offers 0x378 of its own, reached by direct I/O, which fails.
        FailureCase{"NoPortAtAllByBaseAddress",
                    {"LEDBOARD_PORT=0x378", "FAKE_PPDEV_NO_PORTS=1"},
                    {"no parallel port found", "LEDBOARD_PORT=0x378", NONE_LISTED,
                     MODPROBE_PPDEV}},
        FailureCase{"NoSuchPortAmongThoseThere",
                    {"LEDBOARD_PORT=parport3"},
                    {"no parallel port parport3", "parport0 (/dev/parport0, base 0x378)"}},
        FailureCase{"PermissionDenied",
                    {"LEDBOARD_PORT=parport0", "FAKE_PPDEV_OPEN_ERRNO=EACCES"},
                    {"parport0", "permission denied", "/dev/parport0", "group lp",
                     "sudo usermod -aG lp $USER"}},
        FailureCase{"BusyWithAnotherDriver",
                    {"LEDBOARD_PORT=parport0", "FAKE_PPDEV_CLAIM_BLOCK=1",
                     "FAKE_PPDEV_ACTIVE=lp"},
                    {"parport0 is busy: lp has held it", "end that program"}},
        FailureCase{"ClaimFailsOtherwise",
                    {"LEDBOARD_PORT=parport0", "FAKE_PPDEV_CLAIM_ERRNO=EIO"},
                    {"parport0", "/dev/parport0", "cannot be claimed", "Input/output error"}},
        FailureCase{"NoSuchFormOfPort",
                    {"LEDBOARD_PORT=lpt1"},
                    {"\"lpt1\" names no board", "did you mean \"parport0\"?", "ledboard --help"},
                    2},
        // The port is open and claimed by then: it must be let go of.
        FailureCase{"TraceFileCannotBeOpened",
                    {"LEDBOARD_PORT=parport0", "LEDBOARD_TRACE=/nonexistent/dir/x"},
                    {"/nonexistent/dir/x", "LEDBOARD_TRACE", "No such file or directory"}}),
    [](const ::testing::TestParamInfo<FailureCase>& testCase) { return std::string(testCase.param.name); });

// A USB printer cable's node, in a /dev of the test's own: told apart from a parallel port, with
// what can drive the board, as the option and as the variable; no driver of the port is offered.
TEST(LedboardOnAPort, AUsbPrinterAdapterIsToldApart) {
  const std::string SETUP = "mount -t tmpfs ledboard-test /dev && mkdir /dev/usb && mknod /dev/usb/lp0 c 180 0";
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0 ||
      std::system(("/usr/bin/unshare --mount /bin/sh -c '" + SETUP + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "needs root and a mount namespace of its own (unshare) for a /dev with a USB printer node";
  }
  for (const bool option : {true, false}) {
    SCOPED_TRACE(option ? "--port" : "LEDBOARD_PORT");
    TempDir dir;
    PtyOptions options{.environment = {"LEDBOARD_TRACE", "LEDBOARD_PORT"}, .stderrFile = dir.file("stderr")};
    if (!option) options.environment.back() = "LEDBOARD_PORT=/dev/usb/lp0";
    std::vector<std::string> arguments = {"--mount", "/bin/sh", "-c", SETUP + " && exec \"$0\" \"$@\"", LEDBOARD_BINARY};
    if (option) arguments.insert(arguments.end(), {"--port", "/dev/usb/lp0"});
    PtySession s("/usr/bin/unshare", arguments, options);
    ASSERT_EQ(s.waitExit(LONG), 1);
    const std::string setting = option ? "--port=" : "LEDBOARD_PORT=";
    EXPECT_EQ(fileText(dir.file("stderr")),
              "ledboard: /dev/usb/lp0 is a USB printer adapter, not a parallel port (" + setting +
                  "/dev/usb/lp0): it speaks the printer protocol and cannot set the board's data lines; drive the "
                  "board from a parallel port on a PCI or PCIe card, from GPIO lines (gpio) or from an Arduino "
                  "running StandardFirmata (firmata:/dev/ttyACM0)\n");
    EXPECT_EQ(s.output(), "");
  }
}

// The bounded wait: a port held by another driver makes start-up fail, not hang.
TEST(LedboardOnAPort, ABusyPortIsGivenUpAfterAboutTwoSeconds) {
  FakePort port;
  const std::string errors = port.file("stderr");
  const auto start = std::chrono::steady_clock::now();
  PtySession s = startLedboard(
      port, {.environment = {"LEDBOARD_PORT=parport0", "FAKE_PPDEV_CLAIM_BLOCK=1"},
             .stderrFile = errors});
  ASSERT_EQ(s.waitExit(LONG), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  const std::string message = fileText(errors);
  EXPECT_NE(message.find("another driver or program has held it for 2 seconds"), std::string::npos)
      << message;
  EXPECT_EQ(s.output(), "");
  const std::vector<std::string> events = port.events();
  EXPECT_NE(std::find(events.begin(), events.end(), "claim interrupted"), events.end()) << joinedLines(events);
  expectAllReleasedAndClosed(events);
}

// While it waits for the port, another's SIGALRM ends the program as at any other moment: the
// wait's own timer is told apart from it, whether the claim blocks or the program waits for the
// kernel's holder to go.
TEST(LedboardOnAPort, SigalrmWhileWaitingForABusyPortEndsTheProgramAtOnce) {
  const std::vector<std::string> waits[] = {{"FAKE_PPDEV_CLAIM_BLOCK=1"}, {"FAKE_PPDEV_CLAIM_BLOCK=1", "FAKE_PPDEV_ACTIVE=lp"}};
  for (const std::vector<std::string>& wait : waits) {
    SCOPED_TRACE(joinedLines(wait));
    FakePort port;
    std::vector<std::string> environment = {"LEDBOARD_PORT=parport0"};
    environment.insert(environment.end(), wait.begin(), wait.end());
    PtySession s = startLedboard(port, {.environment = environment, .stderrFile = port.file("stderr")});
    std::this_thread::sleep_for(400ms);
    const auto sent = std::chrono::steady_clock::now();
    s.signal(SIGALRM);
    EXPECT_EQ(s.waitExit(LONG), 128 + SIGALRM);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 200ms);
    EXPECT_EQ(fileText(port.file("stderr")), "") << "no busy message";
  }
}

}  // namespace
}  // namespace e2e
