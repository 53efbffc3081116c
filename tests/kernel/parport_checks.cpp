// The real ledboard on the kernel's parport_pc and ppdev, on qemu's emulated port at 0x378: the
// claim seen in /proc/sys/dev/parport, the data register read back through the port itself
// (/dev/port), the printer driver lp holding the port, and a user without rights on the node.
// Nothing outside can change the emulated status register, so S2 comes from switch_over_ppdev,
// preloaded: every other ioctl is the kernel's.
#include <grp.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <thread>

#include "e2e_support.h"
#include "machine_support.h"
#include "pty_harness.h"

namespace kernelcheck {
namespace {

using namespace std::chrono_literals;
using e2e::PtyOptions;
using e2e::PtySession;

constexpr std::chrono::milliseconds LONG = 30s;
constexpr const char* NODE = "/dev/parport0";
constexpr const char* ACTIVE = "/proc/sys/dev/parport/parport0/devices/active";
constexpr off_t DATA_REGISTER = 0x378;

#define NEEDS_PORT()                                                                     \
  NEEDS_TEST_MACHINE();                                                                  \
  if (::access(NODE, F_OK) != 0) GTEST_SKIP() << "the test machine has no " << NODE

// Which device has the port claimed: "none" while nobody does.
std::string holder() { return firstLine(ACTIVE); }

// The data register as the port itself gives it; -1 when it cannot be read.
int dataRegister() {
  const int fd = ::open("/dev/port", O_RDONLY | O_CLOEXEC);
  unsigned char byte = 0;
  const bool read = fd >= 0 && ::pread(fd, &byte, 1, DATA_REGISTER) == 1;
  if (fd >= 0) ::close(fd);
  return read ? byte : -1;
}

// The switch's file for the preloaded shim, released at first.
class Switch {
 public:
  explicit Switch(const e2e::TempDir& dir) : path_(dir.file("switch", "1")) {}
  void set(bool pressed) const { std::ofstream(path_) << (pressed ? "0" : "1"); }
  std::vector<std::string> environment() const {
    return {std::string("LD_PRELOAD=") + SWITCH_OVER_PPDEV, "LEDBOARD_SWITCH_FILE=" + path_};
  }

 private:
  std::string path_;
};

PtySession startLedboard(const Switch& key, std::vector<std::string> environment, PtyOptions options = {}) {
  environment.insert(environment.begin(), {"LEDBOARD_PORT", "LEDBOARD_TRACE"});
  const std::vector<std::string> shim = key.environment();
  environment.insert(environment.end(), shim.begin(), shim.end());
  environment.push_back("LEDBOARD_PORT=parport0");
  options.environment = std::move(environment);
  return PtySession(LEDBOARD_BINARY, {}, std::move(options));
}

void startCounter(PtySession& s, const std::string& trace) {
  ASSERT_TRUE(e2e::waitForMenu(s, LONG)) << s.screenText();
  s.send("c");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(5) == e2e::COUNTER_ESCAPE_LINE; }, LONG)) << s.screenText();
  ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= 2; }, LONG));
}

bool switchBit(const std::string& access) {
  return (std::stoi(access.substr(access.rfind(' ') + 1)) & 0x10) != 0;
}

// --- claim, the data register, release ------------------------------------------------------

TEST(ParallelPortPc, ClaimedForTheRunTheDataRegisterFollowsEveryWriteReleasedAtTheEnd) {
  NEEDS_PORT();
  ASSERT_EQ(holder(), "none");
  e2e::TempDir dir;
  const Switch key(dir);
  const std::string trace = dir.file("trace");
  PtySession s = startLedboard(key, {"LEDBOARD_TRACE=" + trace});
  startCounter(s, trace);
  EXPECT_EQ(holder(), "ppdev0");
  EXPECT_EQ(dataRegister(), 255) << "the start screen's 255";

  std::size_t seen = 2;
  for (int digit = 0; digit < 4; ++digit) {
    SCOPED_TRACE("digit " + std::to_string(digit));
    key.set(true);
    ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= seen + 2; }, LONG));
    std::vector<std::string> accesses = e2e::traceAccesses(trace);
    EXPECT_FALSE(switchBit(accesses[seen])) << accesses[seen];
    EXPECT_EQ(accesses[seen + 1], "out 888 " + std::to_string(digit));
    EXPECT_EQ(dataRegister(), digit);
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(6).find(std::to_string(digit) + " ") == static_cast<std::size_t>(2 * digit); }, LONG))
        << s.screenText();
    key.set(false);
    ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= seen + 3; }, LONG));
    accesses = e2e::traceAccesses(trace);
    EXPECT_TRUE(switchBit(accesses[seen + 2])) << accesses[seen + 2];
    seen += 3;
  }
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(holder(), "none");
  EXPECT_EQ(dataRegister(), 3) << "the port keeps the last value";
}

// --- every ending releases the claim ---------------------------------------------------------

class ParallelPortPcEndings : public ::testing::TestWithParam<e2e::BoardEndingCase> {};

TEST_P(ParallelPortPcEndings, ReleaseTheClaim) {
  NEEDS_PORT();
  e2e::TempDir dir;
  const Switch key(dir);
  const std::string trace = dir.file("trace");
  const e2e::BoardEndingSteps board{
      .start = [&](PtyOptions options) { return startLedboard(key, {"LEDBOARD_TRACE=" + trace}, std::move(options)); },
      .startCounter = [&](PtySession& s) { startCounter(s, trace); },
      .whileUp = [](PtySession&) { EXPECT_EQ(holder(), "ppdev0"); },
      .givenBack = [](const PtySession&) { EXPECT_EQ(holder(), "none"); },
      .pressSwitch =
          [&](PtySession& s) {
            key.set(true);
            ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= 4; }, LONG));
            key.set(false);
          },
      .trace = trace};
  e2e::expectTheEndingGivesTheBoardBack(GetParam(), {}, dir.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(Every, ParallelPortPcEndings, ::testing::ValuesIn(e2e::BOARD_ENDINGS),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
INSTANTIATE_TEST_SUITE_P(EveryMoment, ParallelPortPcEndings, ::testing::ValuesIn(e2e::ENDINGS_AT_EVERY_MOMENT),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- the wiring check ------------------------------------------------------------------------

// Writes the data register through the port itself, as another program may have left it.
bool setDataRegister(unsigned char byte) {
  const int fd = ::open("/dev/port", O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && ::pwrite(fd, &byte, 1, DATA_REGISTER) == 1;
  if (fd >= 0) ::close(fd);
  return written;
}

PtySession startCheck(const Switch& key, std::vector<std::string> environment, PtyOptions options = {}) {
  environment.insert(environment.begin(), {"LEDBOARD_PORT", "LEDBOARD_TRACE", "LEDBOARD_CHECK_PACE"});
  const std::vector<std::string> shim = key.environment();
  environment.insert(environment.end(), shim.begin(), shim.end());
  environment.push_back("LEDBOARD_PORT=parport0");
  options.environment = std::move(environment);
  return PtySession(LEDBOARD_BINARY, {"--check"}, std::move(options));
}

// Each step on the data register as the keys reach it, S2 polled every millisecond, and the
// register left as the check found it.
TEST(ParallelPortPcCheck, EachStepIsOnTheDataRegisterAndTheRegisterIsLeftAsFound) {
  NEEDS_PORT();
  ASSERT_TRUE(setDataRegister(0x5A));
  e2e::TempDir dir;
  const Switch key(dir);
  PtySession s = startCheck(key, {});
  ASSERT_TRUE(e2e::waitForCheckScreen(s, LONG)) << s.screenText();
  EXPECT_EQ(holder(), "ppdev0");
  EXPECT_EQ(s.rowTextTrimmed(4).substr(0, 18), " D0    DB-25 pin 2");
  EXPECT_EQ(s.rowTextTrimmed(12).substr(0, 28), " S2    DB-25 pin 13 (Select)");
  EXPECT_EQ(e2e::walkByKeys(s, dataRegister, LONG), e2e::CHECK_WALK);
  key.set(true);
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(20) == " S2 pressed, 1 press, 0 bounces"; }, LONG))
      << s.screenText();
  std::this_thread::sleep_for(200ms);
  key.set(false);
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(20).starts_with(" S2 released, 1 press, 0 bounces, last press 0."); },
                          LONG))
      << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(holder(), "none");
  EXPECT_EQ(dataRegister(), 0x5A);
}

TEST(ParallelPortPcCheck, ForAScriptALinePerStepAndTheRegisterAtEachStep) {
  NEEDS_PORT();
  ASSERT_TRUE(setDataRegister(0x81));
  e2e::TempDir dir;
  const Switch key(dir);
  const std::string out = dir.file("out");
  PtySession s = startCheck(key, {"LEDBOARD_CHECK_PACE=300"}, {.stdoutFile = out});
  std::vector<int> seen;
  ASSERT_TRUE(s.waitUntil(
      [&] {
        const int value = dataRegister();
        if (value >= 0 && value != 0x81 && (seen.empty() || seen.back() != value)) seen.push_back(value);
        return value == 9;
      },
      LONG));
  ASSERT_EQ(s.waitExit(LONG), 0);
  std::vector<int> walk;
  for (const int value : e2e::CHECK_WALK) {
    if (walk.empty() || walk.back() != value) walk.push_back(value);
  }
  EXPECT_EQ(seen, walk);
  EXPECT_EQ(dataRegister(), 0x81);
  const std::vector<std::string> printed = e2e::crlfLines(e2e::fileText(out));
  ASSERT_EQ(printed.size(), 22U) << e2e::fileText(out);
  EXPECT_EQ(printed[0], "check of parallel port parport0: 20 steps of 0.300 s; S2 on DB-25 pin 13 (Select), looked at "
                        "every millisecond");
  EXPECT_EQ(printed[8], "step  8 of 20: D7        128 0x80 10000000; S2 released, 0 presses, 0 bounces; D7: DB-25 pin "
                        "9; LED D7 lit, the others dark; the digit shows 0 (segments a b c d e f)");
  EXPECT_EQ(printed[21], "end: data lines left at 129 0x81 10000001; S2 released, 0 presses, 0 bounces");
}

class ParallelPortPcCheckEndings : public ::testing::TestWithParam<e2e::BoardEndingCase> {};

TEST_P(ParallelPortPcCheckEndings, ReleaseTheClaimAndRestoreTheTerminal) {
  NEEDS_PORT();
  ASSERT_TRUE(setDataRegister(0x3C));
  const e2e::BoardEndingCase& c = GetParam();
  e2e::TempDir dir;
  const Switch key(dir);
  PtyOptions options{.modes = e2e::unusualModes()};
  e2e::setBoardEndingInput(c, options, dir.file("input"));
  PtySession s = startCheck(key, {"LEDBOARD_CHECK_PACE=20"}, std::move(options));
  if (!c.input) {
    ASSERT_TRUE(e2e::waitForCheckScreen(s, LONG)) << s.screenText();
    EXPECT_EQ(holder(), "ppdev0");
  }
  if (c.escape) s.send(c.endKeys);
  if (c.signal != 0) s.signal(c.signal);
  ASSERT_EQ(s.waitExit(LONG), c.status) << s.screenText();
  EXPECT_EQ(holder(), "none");
  EXPECT_TRUE(e2e::sameModes(s.currentModes(), s.initialModes()));
  EXPECT_TRUE(s.cursorVisible());
  // A signal leaves the register at the step it ended on, as it leaves the modes' last value.
  if (c.signal == 0) {
    EXPECT_EQ(dataRegister(), 0x3C);
  }
}

INSTANTIATE_TEST_SUITE_P(Every, ParallelPortPcCheckEndings, ::testing::ValuesIn(e2e::CHECK_ENDINGS),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- start-up failures ----------------------------------------------------------------------

std::string startupFailure(const std::string& program, std::vector<std::string> args) {
  e2e::TempDir dir;
  const std::string errors = dir.file("stderr");
  ::chmod(errors.substr(0, errors.rfind('/')).c_str(), 0777);
  PtySession s(program, std::move(args),
               {.environment = {"LEDBOARD_TRACE", "LEDBOARD_PORT=parport0"}, .stderrFile = errors});
  EXPECT_EQ(s.waitExit(LONG), 1) << s.screenText();
  EXPECT_EQ(s.output(), "") << "nothing drawn before the failure";
  const std::string message = e2e::fileText(errors);
  EXPECT_TRUE(message.starts_with("ledboard: ")) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  return message;
}

void expectSaying(const std::string& message, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in " << message;
}

// A program printing through the printer driver keeps the port away from ledboard, which says so
// after its wait, or ends at once when a SIGALRM comes meanwhile.
TEST(ParallelPortPc, ThePrinterDriverHoldingThePortIsNamedWithHowToFreeItAndSigalrmStillEnds) {
  NEEDS_PORT();
  if (::access("/dev/lp0", W_OK) != 0) GTEST_SKIP() << "the test machine has no /dev/lp0";
  // After a write, lp keeps the port until the device is closed (or the next write ends).
  Helper printing({"sh", "-c", "exec 3>/dev/lp0; printf 'page' >&3; exec sleep 600"});
  ASSERT_TRUE(eventually([] { return holder() == "lp"; }, 10s)) << holder();
  const std::string message = startupFailure(LEDBOARD_BINARY, {});
  expectSaying(message, {"parallel port parport0 is busy: lp has held it for 2 seconds",
                         "that is the printer driver, holding it for a program that prints through it",
                         "end that program (\"fuser -v /dev/lp*\" names it)"});
  // While it waits for the port, SIGALRM ends it at once with its own status, as at any other
  // moment: the wait's own timer is told apart from it.
  {
    PtySession waiting(LEDBOARD_BINARY, {}, {.environment = {"LEDBOARD_TRACE", "LEDBOARD_PORT=parport0"}});
    std::this_thread::sleep_for(1s);  // well into the 2 seconds it waits
    const auto sent = std::chrono::steady_clock::now();
    waiting.signal(SIGALRM);
    EXPECT_EQ(waiting.waitExit(LONG), 128 + SIGALRM);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 200ms);
  }
  printing.stop();
  ASSERT_TRUE(eventually([] { return holder() == "none"; }, 10s)) << holder();

  // With that program ended, the port is ledboard's.
  e2e::TempDir dir;
  const Switch key(dir);
  PtySession s = startLedboard(key, {});
  ASSERT_TRUE(e2e::waitForMenu(s, LONG)) << s.screenText();
  EXPECT_EQ(holder(), "ppdev0");
  s.signal(SIGTERM);
  EXPECT_EQ(s.waitExit(LONG), 128 + SIGTERM);
  // A claim asked again after one that was cut short leaves the kernel a dangling waiter,
  // which lp's release above would have called.
  EXPECT_EQ(kernelFaults(), "");
}

struct NodeRights {
  const char* name;
  const char* group;  // the node's group
  mode_t mode;
  std::vector<std::string> saying;
};

void PrintTo(const NodeRights& c, std::ostream* out) { *out << c.name; }

class ParallelPortPcRights : public ::testing::TestWithParam<NodeRights> {};

TEST_P(ParallelPortPcRights, AUserWithoutRightsOnTheNodeIsToldWhatToDo) {
  NEEDS_PORT();
  const NodeRights& c = GetParam();
  const group* g = ::getgrnam(c.group);
  if (g == nullptr) GTEST_SKIP() << "no group " << c.group << " on this machine";
  struct stat before {};
  ASSERT_EQ(::stat(NODE, &before), 0);
  ASSERT_EQ(::chown(NODE, 0, g->gr_gid), 0);
  ASSERT_EQ(::chmod(NODE, c.mode), 0);
  const std::string message = startupFailure(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", LEDBOARD_BINARY});
  ::chown(NODE, before.st_uid, before.st_gid);
  ::chmod(NODE, before.st_mode & 07777);
  expectSaying(message, c.saying);
  EXPECT_EQ(holder(), "none");
}

INSTANTIATE_TEST_SUITE_P(
    Node, ParallelPortPcRights,
    ::testing::Values(NodeRights{"RootAlone", "root", 0600,
                                 {"parallel port parport0: permission denied on /dev/parport0",
                                  "closed to ordinary users", "udev rule"}},
                      NodeRights{"GroupLp", "lp", 0660,
                                 {"permission denied on /dev/parport0, which belongs to group lp",
                                  "usermod -aG lp"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kernelcheck
