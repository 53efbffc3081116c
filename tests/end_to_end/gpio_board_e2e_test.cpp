// The real ledboard on GPIO lines: the fake GPIO character device (tests/support/fake_gpio.c),
// preloaded into the program, stands in for the kernel's. The switch is pressed by setting its
// line's level, which queues an edge on the program's line request; the fake's log shows what
// reached the lines. Chip nodes for the program to find live in a private /dev of this process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "panel_view.h"
#include "pty_harness.h"
#include "support/fake_gpio_device.h"
#include "support/test_main.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeGpioDevice;

constexpr std::chrono::milliseconds LONG = 20s;
constexpr int RELEASED = 255;
constexpr int PRESSED = 239;
constexpr unsigned SWITCH = 26;  // GPIO26, header pin 37
const std::vector<unsigned> DATA_LINES = {17, 27, 22, 23, 24, 25, 5, 6};

// One test's fake GPIO device, the program's trace beside it, and chip nodes in /dev.
class FakeGpio {
 public:
  explicit FakeGpio(int nodes = 1, gid_t gid = 0, mode_t mode = 0600) {
    if (testsupport::whyNoChipNodes().empty()) testsupport::makeChipNodes(nodes, gid, mode);
  }

  FakeGpioDevice& device() { return device_; }
  std::string trace() const { return device_.file("trace"); }
  std::string file(const std::string& name) const { return device_.file(name); }

  // The child's environment: the fake preloaded, every setting of it and of the program reset,
  // then `extra`.
  std::vector<std::string> environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> changes = preloadingFake(FAKE_GPIO_LIBRARY, FakeGpioDevice::settingNames());
    for (const std::string& setting : device_.settings()) changes.push_back(setting);
    changes.insert(changes.end(), extra.begin(), extra.end());
    return changes;
  }

  // The bytes the data lines carried, from the request's initial values on.
  std::vector<int> bytesOnTheLines() const {
    std::vector<int> bytes;
    for (const std::string& line : device_.log()) {
      if (line.starts_with("request ") && line.find(" consumer=") != std::string::npos) {
        bytes.push_back(line.find(":out=0") == std::string::npos ? 255 : -1);
      } else if (line.starts_with("set ")) {
        bytes.push_back(testsupport::byteOnLines(line, DATA_LINES));
      }
    }
    return bytes;
  }

  // Every chip opened was closed and every request released, and nothing was refused.
  void expectNothingHeld() const {
    const std::vector<std::string> log = device_.log();
    const auto count = [&](std::string_view prefix) {
      return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.starts_with(prefix) && line.find(" failed ") == std::string::npos &&
               line.find(" busy ") == std::string::npos && line.find(" refused ") == std::string::npos;
      });
    };
    EXPECT_EQ(count("open "), count("close ")) << joinedLines(log);
    EXPECT_EQ(count("request "), count("release ")) << joinedLines(log);
    for (const std::string& line : log) EXPECT_FALSE(line.starts_with("refused")) << line;
    EXPECT_FALSE(device_.requested(0));
  }

 private:
  FakeGpioDevice device_;
};

PtySession startLedboard(const FakeGpio& gpio, PtyOptions options, std::vector<std::string> args = {}) {
  options.environment = gpio.environment(options.environment);
  return PtySession(LEDBOARD_BINARY, std::move(args), std::move(options));
}

// Starts the counter and waits for the switch wait's first read of the switch.
void startCounter(PtySession& s, const FakeGpio& gpio) {
  ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
  s.send("c");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(5) == COUNTER_ESCAPE_LINE; }, LONG)) << s.screenText();
  ASSERT_TRUE(waitForTraceLines(s, gpio.trace(), 2, LONG)) << joinedLines(traceAccesses(gpio.trace()));
}

// --- a counter session ------------------------------------------------------------------------

TEST(LedboardOnGpio, EachPressWhileTheProgramWaitsStepsTheCounterOnTheLines) {
  NEEDS_CHIP_NODES();
  FakeGpio gpio;
  PtySession s = startLedboard(gpio, {.environment = {"LEDBOARD_PORT=gpio", "LEDBOARD_TRACE=" + gpio.trace()}});
  startCounter(s, gpio);

  std::vector<std::string> expected = {out888(255), in889(RELEASED)};
  for (int digit = 0; digit < 3; ++digit) {
    SCOPED_TRACE("digit " + std::to_string(digit));
    // The program sleeps in the switch wait; the edge wakes it.
    ASSERT_TRUE(gpio.device().setInput(SWITCH, false));
    expected.insert(expected.end(), {in889(PRESSED), out888(digit)});
    ASSERT_TRUE(waitForTraceLines(s, gpio.trace(), expected.size(), LONG)) << joinedLines(traceAccesses(gpio.trace()));
    // Released during the settle delay: seen when the next switch wait begins.
    ASSERT_TRUE(gpio.device().setInput(SWITCH, true));
    expected.push_back(in889(RELEASED));
    ASSERT_TRUE(waitForTraceLines(s, gpio.trace(), expected.size(), LONG)) << joinedLines(traceAccesses(gpio.trace()));
  }
  // Space presses the virtual board's switch only: here it is a key the wait throws away.
  s.send("  ");
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);

  EXPECT_EQ(joinedLines(traceAccesses(gpio.trace())), joinedLines(expected));
  EXPECT_EQ(s.rowTextTrimmed(6), "0 1 2");
  // The request sets all eight lines high; then the start screen's 255 and the three digits.
  EXPECT_EQ(gpio.bytesOnTheLines(), (std::vector<int>{255, 255, 0, 1, 2}));
  const auto requests = gpio.device().logStartingWith("request ");
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_NE(requests[0].find(" 26:in,pull-up,rising,falling,debounce="), std::string::npos) << requests[0];
  EXPECT_EQ(gpio.device().log().back(), "release gpiochip0");
  gpio.expectNothingHeld();
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

// Beside the screen, the lines as the program set them and S2 as its edges told it, which Space
// does not press.
TEST(LedboardOnGpio, ItsMirrorShowsEachDigitWrittenAndS2AsRead) {
  NEEDS_CHIP_NODES();
  FakeGpio gpio;
  PtySession s = startLedboard(gpio, {.cols = 120, .rows = 30, .environment = {"LEDBOARD_PORT=gpio"}});
  expectTheMirrorFollowsTheBoard(s, "GPIO gpiochip0",
                                 [&](bool pressed) { ASSERT_TRUE(gpio.device().setInput(SWITCH, !pressed)); });
  gpio.expectNothingHeld();
}

// The lines named by offset on a chip named by path need no chip to be found in /dev.
TEST(LedboardOnGpio, LinesByOffsetOnAChipByPath) {
  FakeGpio gpio;
  PtySession s = startLedboard(gpio, {.environment = {"LEDBOARD_PORT=gpio:/dev/gpiochip0:0,1,2,3,4,5,6,7:8",
                                                      "LEDBOARD_TRACE=" + gpio.trace()}});
  startCounter(s, gpio);
  ASSERT_TRUE(gpio.device().setInput(8, false));
  ASSERT_TRUE(waitForTraceLines(s, gpio.trace(), 4, LONG)) << joinedLines(traceAccesses(gpio.trace()));
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(joinedLines(traceAccesses(gpio.trace())),
            joinedLines({out888(255), in889(RELEASED), in889(PRESSED), out888(0)}));
  const auto sets = gpio.device().logStartingWith("set ");
  ASSERT_EQ(sets.size(), 2U);
  EXPECT_EQ(sets[1], "set gpiochip0 0=0 1=0 2=0 3=0 4=0 5=0 6=0 7=0");
  gpio.expectNothingHeld();
}

// A switch line without an interrupt is polled, as a parallel port's is; the trace says so.
TEST(LedboardOnGpio, ASwitchLineWithoutAnInterruptIsLookedAtAndTheTraceSaysSo) {
  NEEDS_CHIP_NODES();
  FakeGpio gpio;
  PtySession s = startLedboard(gpio, {.environment = {"LEDBOARD_PORT=gpio", "LEDBOARD_TRACE=" + gpio.trace(),
                                                      "FAKE_GPIO_NO_IRQ=1"}});
  startCounter(s, gpio);
  ASSERT_TRUE(gpio.device().setInput(SWITCH, false));
  ASSERT_TRUE(waitForTraceLines(s, gpio.trace(), 4, LONG)) << joinedLines(traceAccesses(gpio.trace()));
  ASSERT_TRUE(gpio.device().setInput(SWITCH, true));
  ASSERT_TRUE(waitForTraceLines(s, gpio.trace(), 5, LONG)) << joinedLines(traceAccesses(gpio.trace()));
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(joinedLines(traceAccesses(gpio.trace())),
            joinedLines({out888(255), in889(RELEASED), in889(PRESSED), out888(0), in889(RELEASED)}));
  const std::string header = fileText(gpio.trace()).substr(0, fileText(gpio.trace()).find('\n'));
  EXPECT_NE(header.find(", board GPIO lines of gpiochip0, S2 looked at every millisecond (its line has "
                        "no interrupt), started "),
            std::string::npos)
      << header;
  const auto requests = gpio.device().logStartingWith("request ");
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_TRUE(requests[1].ends_with(" 26:in,pull-up")) << requests[1];
  gpio.expectNothingHeld();
}

// --- every ending releases the lines ----------------------------------------------------------

class LedboardGpioEndings : public ::testing::TestWithParam<BoardEndingCase> {};

TEST_P(LedboardGpioEndings, TheLinesAreReleasedAndTheTerminalRestored) {
  FakeGpio gpio;
  const BoardEndingSteps board{
      .start = [&](PtyOptions options) { return startLedboard(gpio, std::move(options)); },
      .startCounter = [&](PtySession& s) { startCounter(s, gpio); },
      .whileUp =
          [&](PtySession& s) {
            EXPECT_TRUE(gpio.device().requested(0));
            // The window title names the board, and S2 as the board's own.
            EXPECT_TRUE(s.title().find("press S2 on the board; Esc ends") != std::string::npos &&
                        s.title().ends_with("; board: GPIO lines of gpiochip0"))
                << s.title();
          },
      .givenBack =
          [&](const PtySession&) {
            // No request is left: nothing reads the switch's edges any more.
            EXPECT_FALSE(gpio.device().requested(0));
            const std::vector<std::string> log = gpio.device().log();
            if (!endsBySignal(GetParam())) {
              EXPECT_EQ(log.back(), "release gpiochip0") << joinedLines(log);
              gpio.expectNothingHeld();
            } else {
              // Killed by the signal, the process's descriptors are closed by the kernel, which
              // releases the lines there; the preloaded fake dies with the process and cannot log that.
              EXPECT_EQ(gpio.device().logStartingWith("request ").size(), 1U) << joinedLines(log);
            }
            const std::vector<int> shown = GetParam().settle ? std::vector<int>{255, 255, 0} : std::vector<int>{255, 255};
            EXPECT_EQ(gpio.bytesOnTheLines(), shown);
          },
      .pressSwitch =
          [&](PtySession& s) {
            ASSERT_TRUE(gpio.device().setInput(SWITCH, false));
            ASSERT_TRUE(waitForTraceLines(s, gpio.trace(), 4, LONG)) << joinedLines(traceAccesses(gpio.trace()));
            ASSERT_TRUE(gpio.device().setInput(SWITCH, true));
          },
      .trace = gpio.trace()};
  expectTheEndingGivesTheBoardBack(
      GetParam(),
      {.environment = {"LEDBOARD_PORT=gpio:gpiochip0:17,27,22,23,24,25,5,6:26", "LEDBOARD_TRACE=" + gpio.trace()}},
      gpio.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, LedboardGpioEndings, ::testing::ValuesIn(BOARD_ENDINGS), boardEndingName);
INSTANTIATE_TEST_SUITE_P(EveryMoment, LedboardGpioEndings, ::testing::ValuesIn(ENDINGS_AT_EVERY_MOMENT), boardEndingName);

// --- the wiring check -------------------------------------------------------------------------

TEST(LedboardCheckOnGpio, ALinePerStepWithS2AsTheEdgesToldItAndTheLinesBackAt255) {
  NEEDS_CHIP_NODES();
  FakeGpio gpio;
  const std::string out = gpio.file("out");
  PtySession s = startLedboard(gpio, {.environment = {"LEDBOARD_PORT=gpio", "LEDBOARD_CHECK_PACE=150"}, .stdoutFile = out},
                               {"--check"});
  // Pressed while D4 is lit, let go while D6 is.
  ASSERT_TRUE(s.waitUntil([&] { return gpio.bytesOnTheLines().size() == 6; }, LONG))
      << joinedLines(gpio.device().log());
  ASSERT_TRUE(gpio.device().setInput(SWITCH, false));
  ASSERT_TRUE(s.waitUntil([&] { return gpio.bytesOnTheLines().size() == 8; }, LONG))
      << joinedLines(gpio.device().log());
  ASSERT_TRUE(gpio.device().setInput(SWITCH, true));
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(gpio.bytesOnTheLines(),
            (std::vector<int>{255, 1, 2, 4, 8, 16, 32, 64, 128, 255, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 255}));
  gpio.expectNothingHeld();
  const std::vector<std::string> printed = crlfLines(fileText(out));
  ASSERT_EQ(printed.size(), 22U) << fileText(out);
  EXPECT_EQ(printed[0], "check of GPIO lines of gpiochip0: 20 steps of 0.150 s; S2 on GPIO26 (line 26 of gpiochip0), "
                        "header pin 37, GPIO edge events");
  EXPECT_EQ(printed[1], "step  1 of 20: D0          1 0x01 00000001; S2 released, 0 presses, 0 bounces; D0: GPIO17 "
                        "(line 17 of gpiochip0), header pin 11; LED D0 lit, the others dark; the digit shows 1 "
                        "(segments b c)");
  EXPECT_TRUE(printed[5].starts_with("step  5 of 20: D4         16 0x10 00010000; S2 pressed, 1 press, 0 bounces; "))
      << printed[5];
  EXPECT_TRUE(printed[7].starts_with("step  7 of 20: D6         64 0x40 01000000; S2 released, 1 press, 0 bounces, "
                                     "last press 0."))
      << printed[7];
  EXPECT_EQ(printed[21], "end: data lines left at 255 0xFF 11111111; S2 released, 1 press, 0 bounces, " +
                             printed[7].substr(printed[7].find("last press"), 18));
}

class LedboardCheckOnGpioEndings : public ::testing::TestWithParam<BoardEndingCase> {};

TEST_P(LedboardCheckOnGpioEndings, TheLinesAreReleasedAndTheTerminalRestored) {
  FakeGpio gpio;
  const BoardEndingSteps board{
      .start = [&](PtyOptions options) { return startLedboard(gpio, std::move(options), {"--check"}); },
      .startCounter = [&](PtySession& s) { ASSERT_TRUE(waitForCheckScreen(s, LONG)) << s.screenText(); },
      .whileUp = [&](PtySession&) { EXPECT_TRUE(gpio.device().requested(0)); },
      .givenBack =
          [&](const PtySession&) {
            EXPECT_FALSE(gpio.device().requested(0));
            const std::vector<int> bytes = gpio.bytesOnTheLines();
            ASSERT_GE(bytes.size(), 2U);
            // A signal leaves the lines as they stand, as it leaves the modes'.
            if (GetParam().signal == 0) {
              EXPECT_EQ(bytes.back(), 255);
              gpio.expectNothingHeld();
            }
          }};
  expectTheEndingGivesTheBoardBack(GetParam(), {.environment = {"LEDBOARD_PORT=gpio", "LEDBOARD_CHECK_PACE=20"}},
                                   gpio.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, LedboardCheckOnGpioEndings, ::testing::ValuesIn(CHECK_ENDINGS), boardEndingName);

// --- start-up failures ------------------------------------------------------------------------

// A serial device named where a chip belongs is refused as no GPIO chip without being opened
// (that would reset an Arduino): sysfs tells its kind by its device number.
TEST(LedboardOnGpio, ASerialDeviceNamedAsTheChipIsNotOpened) {
  NEEDS_CHIP_NODES();
  const std::string node = "/dev/ttyACM61";
  // /dev/null's device, so that an open would succeed and be seen.
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0660, makedev(1, 3)), 0) << std::strerror(errno);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);
  TempDir dir;
  PtySession s(LEDBOARD_BINARY, {},
               {.environment = {"LEDBOARD_TRACE", "LEDBOARD_PORT=gpio:" + node + ":17,27,22,23,24,25,5,6:26"},
                .stderrFile = dir.file("stderr")});
  const std::optional<int> status = s.waitExit(LONG);
  char events[4096];
  const ssize_t opened = ::read(watch, events, sizeof events);
  ::close(watch);
  ::unlink(node.c_str());
  EXPECT_EQ(status, 1);
  EXPECT_LT(opened, 0) << "the serial device was opened";
  EXPECT_TRUE(fileText(dir.file("stderr")).starts_with("ledboard: " + node + " is no GPIO chip"))
      << fileText(dir.file("stderr"));
}

struct FailureCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::string> saying;
  int nodes = 1;
  int status = 1;  // 2: a value that no kind of board reads
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LedboardGpioFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LedboardGpioFailures, OneLineOnStandardErrorStatusOneAndTheTerminalUntouched) {
  NEEDS_CHIP_NODES();
  const FailureCase& c = GetParam();
  FakeGpio gpio(c.nodes);
  const std::string errors = gpio.file("stderr");
  std::vector<std::string> environment = {"LEDBOARD_TRACE=" + gpio.trace()};
  environment.insert(environment.end(), c.environment.begin(), c.environment.end());
  PtySession s = startLedboard(gpio, {.environment = environment, .stderrFile = errors, .modes = unusualModes()});
  ASSERT_EQ(s.waitExit(LONG), c.status);

  const std::string message = fileText(errors);
  EXPECT_TRUE(message.starts_with("ledboard: ")) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_TRUE(message.ends_with("\n")) << message;
  for (const std::string& part : c.saying) {
    EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in " << message;
  }
  EXPECT_EQ(s.output(), "");
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  EXPECT_TRUE(gpio.device().logStartingWith("set ").empty());
  EXPECT_EQ(fileText(gpio.trace()), "");
  gpio.expectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    EveryFailure, LedboardGpioFailures,
    ::testing::Values(
        FailureCase{"NoChipAtAll",
                    {"LEDBOARD_PORT=gpio", "FAKE_GPIO_CHIPS="},
                    {"no GPIO chip found", "Linux GPIO character device"},
                    0},
        FailureCase{"NoSuchChip",
                    {"LEDBOARD_PORT=gpio:gpiochip4:1,2,3,4,5,6,7,8:9",
                     "FAKE_GPIO_CHIPS=pinctrl-bcm2711/58/pi;raspberrypi-exp-gpio/8/"},
                    {"no GPIO chip gpiochip4",
                     "the chips are gpiochip0 [pinctrl-bcm2711], gpiochip1 [raspberrypi-exp-gpio]"},
                    2},
        FailureCase{"NoLineOfThatName",
                    {"LEDBOARD_PORT=gpio", "FAKE_GPIO_CHIPS=gpio-mockup-A/16/"},
                    {"no GPIO chip has a line named GPIO17 (D0", "gpio:CHIP:"}},
        FailureCase{"LineBusy",
                    {"LEDBOARD_PORT=gpio", "FAKE_GPIO_USED=0:26=onewire@1a"},
                    {"GPIO line GPIO26 (S2, line 26 of gpiochip0", "\"onewire@1a\" holds it"}},
        FailureCase{"NoPermission",
                    {"LEDBOARD_PORT=gpio", "FAKE_GPIO_OPEN_ERRNO=EACCES"},
                    {"permission denied on /dev/gpiochip0", "group root",
                     "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", GROUP=\"gpio\", MODE=\"0660\"",
                     "sudo usermod -aG gpio $USER"}},
        FailureCase{"KernelWithoutV2",
                    {"LEDBOARD_PORT=gpio", "FAKE_GPIO_NO_V2=1"},
                    {"gpiochip0 does not answer the GPIO v2 interface", "Linux 5.10 or later"}},
        FailureCase{"BadValue",
                    {"LEDBOARD_PORT=gpio:gpiochip0:17,27,22:26"},
                    {"LEDBOARD_PORT=\"gpio:gpiochip0:17,27,22:26\" names 3 data lines"},
                    1,
                    2},
        // The lines are requested by then: they must be let go of.
        FailureCase{"TraceFileCannotBeOpened",
                    {"LEDBOARD_PORT=gpio", "LEDBOARD_TRACE=/nonexistent/dir/x"},
                    {"/nonexistent/dir/x", "LEDBOARD_TRACE"}}),
    [](const ::testing::TestParamInfo<FailureCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) { return testsupport::runTests(argc, argv, {.privateDevices = true}); }
