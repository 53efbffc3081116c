// The real ledboard on an Arduino running StandardFirmata: the fake of tests/support answers on
// a pseudo-terminal that the program opens as its serial device.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boards/firmata/firmata_board.h"
#include "e2e_support.h"
#include "fake_firmata.h"
#include "other_sketch.h"
#include "panel_view.h"
#include "pty_harness.h"
#include "support/emulation.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeFirmata;

constexpr std::chrono::milliseconds LONG = 20s;  // never waited out by a passing test
constexpr std::array<std::uint8_t, 8> DATA_PINS = {2, 3, 4, 5, 6, 7, 8, 9};

// A board that does not reset when opened: it answers the program's request for its version.
FakeFirmata::Behaviour steady() {
  FakeFirmata::Behaviour behaviour;
  behaviour.reportsAfterOpen = false;
  return behaviour;
}

// Modes a serial device might have before the program opens it (a login's cooked line at
// 9600 baud), so that "put back" cannot mean "left raw" or "reset".
termios cookedAt9600(termios modes) {
  modes.c_lflag |= ECHO | ICANON | ISIG;
  modes.c_iflag |= ICRNL | IXON;
  modes.c_oflag |= OPOST;
  cfsetispeed(&modes, B9600);
  cfsetospeed(&modes, B9600);
  return modes;
}

bool sameDeviceModes(const termios& a, const termios& b) {
  return sameModes(a, b) && cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

PtySession startLedboard(const FakeFirmata& fake, const std::string& trace, std::vector<std::string> extra = {}) {
  PtyOptions options;
  options.environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_TRACE=" + trace};
  options.environment.insert(options.environment.end(), extra.begin(), extra.end());
  return PtySession(LEDBOARD_BINARY, {}, options);
}

bool waitForCounter(PtySession& s) {
  return s.waitUntil([&] { return s.rowTextTrimmed(5) == COUNTER_ESCAPE_LINE; }, LONG) && s.waitQuiet(100ms, LONG);
}

// Presses S2 until the board shows `digit`, then lets go.
void press(PtySession& s, FakeFirmata& fake, int digit) {
  fake.setSwitch(true);
  EXPECT_TRUE(s.waitUntil([&] { return fake.dataByte(DATA_PINS) == digit; }, LONG))
      << "digit " << digit << ", the board shows " << int{fake.dataByte(DATA_PINS)};
  fake.setSwitch(false);
}

TEST(LedboardOnFirmata, ACounterSessionReachesThePinsAndPutsTheDeviceBack) {
  TempDir dir;
  FakeFirmata fake;  // an Uno: it resets when opened and reports its version by itself
  const termios before = cookedAt9600(fake.modes());
  fake.setModes(before);
  PtySession s = startLedboard(fake, dir.file("trace"));
  ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
  EXPECT_EQ(fake.dataByte(DATA_PINS), 255);
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  for (int digit = 0; digit < 3; ++digit) {
    press(s, fake, digit);
    // Let go during the settle delay: the next switch wait's first read finds it released.
    const std::size_t lines = 5 + 3 * static_cast<std::size_t>(digit);
    ASSERT_TRUE(s.waitUntil([&] { return traceAccesses(dir.file("trace")).size() >= lines; }, LONG));
  }
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(6) == "0 1 2"; }, LONG)) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);

  EXPECT_EQ(traceAccesses(dir.file("trace")),
            (std::vector<std::string>{"out 888 255", "in 889 255", "in 889 239", "out 888 0", "in 889 255",
                                      "in 889 239", "out 888 1", "in 889 255", "in 889 239", "out 888 2",
                                      "in 889 255"}));
  EXPECT_TRUE(fake.waitFor([&] { return fake.events().back().text == "close"; }, LONG));
  EXPECT_TRUE(sameDeviceModes(fake.modes(), before)) << modesText(fake.modes()) << " not " << modesText(before);
  EXPECT_EQ(fake.dataByte(DATA_PINS), 2) << "the Arduino holds the last value";
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

// Beside the screen, the pins as the program wrote them and S2 as the Arduino reported it,
// which Space does not press.
TEST(LedboardOnFirmata, ItsMirrorShowsEachDigitWrittenAndS2AsRead) {
  FakeFirmata fake(steady());
  PtySession s(LEDBOARD_BINARY, {},
               {.cols = 120, .rows = 30, .environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_TRACE"}});
  expectTheMirrorFollowsTheBoard(s, "Firmata " + fake.devicePath(), [&](bool pressed) { fake.setSwitch(pressed); });
  EXPECT_EQ(fake.dataByte(DATA_PINS), 2);
}

TEST(LedboardOnFirmata, AnUnpluggedBoardEndsWithDeviceUnavailableAndTheScreenKept) {
  TempDir dir;
  FakeFirmata fake(steady());
  PtySession s = startLedboard(fake, dir.file("trace"));
  ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  press(s, fake, 0);
  ASSERT_TRUE(s.waitUntil([&] { return traceAccesses(dir.file("trace")).size() >= 5; }, LONG));
  fake.hangUp();
  const std::string start = "Device unavailable in module LEDBOARD at address ";
  ASSERT_TRUE(s.waitUntil([&] { return s.screenText().find(start) != std::string::npos; }, LONG)) << s.screenText();
  EXPECT_EQ(s.rowTextTrimmed(5), COUNTER_ESCAPE_LINE);
  EXPECT_EQ(s.rowTextTrimmed(6), "0");
  EXPECT_FALSE(s.waitExit(300ms)) << "the report waits for a key";
  s.send("x");
  EXPECT_EQ(s.waitExit(LONG), 255);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

// The device's path is the user's: the window title and the trace header repeat it cut to fit a
// line, and unable to turn the text after it around.
TEST(LedboardOnFirmata, ALongDevicePath) {
  TempDir dir;
  FakeFirmata fake(steady());
  const std::string rtl = "\xe2\x80\xae";
  const std::string link = dir.file(rtl + std::string(150, 'x'));
  std::filesystem::create_symlink(fake.devicePath(), link);
  PtyOptions options;
  options.environment = {"LEDBOARD_PORT=firmata:" + link, "LEDBOARD_TRACE=" + dir.file("trace")};
  PtySession s(LEDBOARD_BINARY, {}, options);
  ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
  const std::string title = s.title();
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  std::string header;
  std::getline(std::ifstream(dir.file("trace")), header);
  for (const std::string& line : {title, header}) {
    EXPECT_EQ(line.find(rtl), std::string::npos) << line;
    EXPECT_NE(line.find("\\xe2\\x80\\xae" + std::string(20, 'x')), std::string::npos) << line;
    EXPECT_NE(line.find("x..."), std::string::npos) << line;
    EXPECT_LT(line.size(), 200U) << line;
  }
  EXPECT_TRUE(title.starts_with("ledboard: C, D or R to start") && title.ends_with("x...")) << title;
  EXPECT_NE(header.find("x..., started "), std::string::npos) << header;
}

// A board that floods its line with analog reports at 1 MB/s (a native USB board can, or a
// hostile device), through the switch wait and the settle delay: each press of a quarter second
// counts once, let go of during the delay, and its digit goes out at once.
TEST(LedboardOnFirmata, AFloodingBoardCountsEachPressOnceAndWritesItAtOnce) {
  TempDir dir;
  FakeFirmata::Behaviour flooding = steady();
  flooding.floodBytesPerSecond = 1'000'000;
  FakeFirmata fake(flooding);
  PtySession s = startLedboard(fake, dir.file("trace"));
  ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  const std::size_t floodedBefore = fake.floodedBytes();
  const auto floodStart = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration slowest{};
  for (int digit = 0; digit < 3; ++digit) {
    const auto pressed = fake.setSwitch(true);
    ASSERT_TRUE(fake.waitFor([&] { return fake.dataByte(DATA_PINS) == digit; }, LONG)) << "digit " << digit;
    for (const FakeFirmata::Event& event : fake.events()) {
      if (event.time >= pressed && event.text.starts_with("port ")) {
        slowest = std::max(slowest, event.time - pressed);
        break;
      }
    }
    std::this_thread::sleep_until(pressed + 250ms);
    fake.setSwitch(false);
    std::this_thread::sleep_until(pressed + 1400ms);  // the settle delay over, the switch let go
  }
  const double rate = static_cast<double>(fake.floodedBytes() - floodedBefore) /
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
  std::printf("slowest press to write with the board flooding at %.0f KB/s: %.2f ms\n", rate / 1000,
              std::chrono::duration<double, std::milli>(slowest).count());
  EXPECT_GT(rate, 500'000) << "the line took the flood: the program read it as it came";
  EXPECT_LT(slowest, 50ms) << "a generous bound: the write follows the press within milliseconds";
  EXPECT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(6) == "0 1 2"; }, 1s)) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  std::vector<std::string> writes;
  for (const std::string& access : traceAccesses(dir.file("trace"))) {
    if (access.starts_with("out")) writes.push_back(access);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"out 888 255", "out 888 0", "out 888 1", "out 888 2"}));
}

// Whether the device is held exclusively (TIOCEXCL): every open but root's then fails with EBUSY.
bool heldExclusively(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EBUSY) return true;  // as any user but root finds it
  int held = 0;
  const bool known = fd >= 0 && ::ioctl(fd, TIOCGEXCL, &held) == 0;
  if (fd >= 0) ::close(fd);
  EXPECT_TRUE(known) << "cannot look at " << device << ": " << std::strerror(errno);
  return held != 0;
}

// The pseudo-terminal outlives the program, as a device another program keeps open would: an
// exclusive hold left behind would lock every later user out.
class LedboardFirmataEndings : public ::testing::TestWithParam<BoardEndingCase> {};

TEST_P(LedboardFirmataEndings, TheDeviceIsPutBackAndReleased) {
  SKIP_UNDER_EMULATION("which does not pass TIOCGEXCL on to the kernel: neither the program nor the test can see an exclusive hold");
  TempDir dir;
  FakeFirmata::Behaviour behaviour = steady();
  if (GetParam().early) behaviour.resetTime = 1500ms;  // the end comes while it is still to answer
  FakeFirmata fake(behaviour);
  const termios before = cookedAt9600(fake.modes());
  fake.setModes(before);
  const BoardEndingSteps board{
      .start = [](PtyOptions options) { return PtySession(LEDBOARD_BINARY, {}, std::move(options)); },
      .startCounter =
          [](PtySession& s) {
            ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
            s.send("c");
            ASSERT_TRUE(waitForCounter(s)) << s.screenText();
          },
      .whileUp =
          [&](PtySession&) {
            EXPECT_FALSE(sameDeviceModes(fake.modes(), before));
            EXPECT_TRUE(heldExclusively(fake.devicePath()));
          },
      .givenBack =
          [&](const PtySession&) {
            EXPECT_TRUE(sameDeviceModes(fake.modes(), before)) << modesText(fake.modes()) << " not " << modesText(before);
            EXPECT_FALSE(heldExclusively(fake.devicePath()));
          },
      .pressSwitch = [&](PtySession& s) { press(s, fake, 0); },
      .trace = dir.file("trace")};
  expectTheEndingGivesTheBoardBack(
      GetParam(), {.environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_TRACE=" + dir.file("trace")}},
      dir.file("input"), board);
}

// Esc in the counter, and at the menu signals that end the program, a crash among them.
const BoardEndingCase FIRMATA_ENDINGS[] = {
    {"EscInTheCounter", std::nullopt, true, true, 0, 0},
    {"SigtermAtTheMenu", std::nullopt, false, false, SIGTERM, 128 + SIGTERM},
    {"SighupAtTheMenu", std::nullopt, false, false, SIGHUP, 128 + SIGHUP},
    {"Sigusr1AtTheMenu", std::nullopt, false, false, SIGUSR1, 128 + SIGUSR1},
    {"SigalrmAtTheMenu", std::nullopt, false, false, SIGALRM, 128 + SIGALRM},
    {"SigsegvAtTheMenu", std::nullopt, false, false, SIGSEGV, 128 + SIGSEGV},
};

INSTANTIATE_TEST_SUITE_P(EveryEnding, LedboardFirmataEndings, ::testing::ValuesIn(FIRMATA_ENDINGS), boardEndingName);
INSTANTIATE_TEST_SUITE_P(EveryMoment, LedboardFirmataEndings, ::testing::ValuesIn(ENDINGS_AT_EVERY_MOMENT),
                         boardEndingName);
INSTANTIATE_TEST_SUITE_P(WhileItOpens, LedboardFirmataEndings, ::testing::ValuesIn(ENDINGS_WHILE_THE_BOARD_OPENS),
                         boardEndingName);

// --- the wiring check -------------------------------------------------------------------------

TEST(LedboardCheckOnFirmata, ALinePerStepWithS2FromTheReportsAndThePinsBackAt255) {
  TempDir dir;
  FakeFirmata fake(steady());
  const std::string out = dir.file("out");
  PtyOptions options{.environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_CHECK_PACE=150"},
                     .stdoutFile = out};
  PtySession s(LEDBOARD_BINARY, {"--check"}, options);
  ASSERT_TRUE(s.waitUntil([&] { return fake.dataByte(DATA_PINS) == 16; }, LONG));
  fake.setSwitch(true);
  ASSERT_TRUE(s.waitUntil([&] { return fake.dataByte(DATA_PINS) == 64; }, LONG));
  fake.setSwitch(false);
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_TRUE(fake.waitFor([&] { return fake.dataByte(DATA_PINS) == 255; }, LONG)) << int{fake.dataByte(DATA_PINS)};
  const std::vector<std::string> printed = crlfLines(fileText(out));
  ASSERT_EQ(printed.size(), 22U) << fileText(out);
  EXPECT_EQ(printed[0], "check of Arduino with Firmata 2.5 on " + fake.devicePath() +
                            ": 20 steps of 0.150 s; S2 on Arduino pin 10, Firmata reports");
  EXPECT_EQ(printed[3], "step  3 of 20: D2          4 0x04 00000100; S2 released, 0 presses, 0 bounces; D2: Arduino pin "
                        "4; LED D2 lit, the others dark; the digit shows 4 (segments b c f g)");
  EXPECT_TRUE(printed[5].starts_with("step  5 of 20: D4         16 0x10 00010000; S2 pressed, 1 press, 0 bounces; "))
      << printed[5];
  EXPECT_TRUE(printed[7].starts_with("step  7 of 20: D6         64 0x40 01000000; S2 released, 1 press, 0 bounces, "
                                     "last press 0."))
      << printed[7];
}

class LedboardCheckOnFirmataEndings : public ::testing::TestWithParam<BoardEndingCase> {};

TEST_P(LedboardCheckOnFirmataEndings, TheDeviceIsPutBackAndReleased) {
  SKIP_UNDER_EMULATION("which does not pass TIOCGEXCL on to the kernel: neither the program nor the test can see an exclusive hold");
  TempDir dir;
  FakeFirmata fake(steady());
  const termios before = cookedAt9600(fake.modes());
  fake.setModes(before);
  const BoardEndingSteps board{
      .start = [](PtyOptions options) { return PtySession(LEDBOARD_BINARY, {"--check"}, std::move(options)); },
      .startCounter = [](PtySession& s) { ASSERT_TRUE(waitForCheckScreen(s, LONG)) << s.screenText(); },
      .whileUp = [&](PtySession&) { EXPECT_TRUE(heldExclusively(fake.devicePath())); },
      .givenBack =
          [&](const PtySession&) {
            EXPECT_TRUE(sameDeviceModes(fake.modes(), before)) << modesText(fake.modes()) << " not " << modesText(before);
            EXPECT_FALSE(heldExclusively(fake.devicePath()));
            // The last bytes reach the fake's thread a moment after the program has gone.
            if (GetParam().signal == 0) {
              EXPECT_TRUE(fake.waitFor([&] { return fake.dataByte(DATA_PINS) == 255; }, LONG))
                  << int{fake.dataByte(DATA_PINS)};
            }
          }};
  expectTheEndingGivesTheBoardBack(
      GetParam(), {.environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_CHECK_PACE=20"}},
      dir.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, LedboardCheckOnFirmataEndings, ::testing::ValuesIn(CHECK_ENDINGS),
                         boardEndingName);

// An Uno whose sketch takes `reset` to start after the open, its boot loader holding the
// program's requests meanwhile: the handshake lasts that long.
FakeFirmata::Behaviour slowToStart(std::chrono::milliseconds reset) {
  FakeFirmata::Behaviour behaviour;
  behaviour.resetTime = reset;
  return behaviour;
}

// ledboard as a shell's foreground job, so that a stop really stops it.
PtySession startAsJob(const FakeFirmata& fake) {
  PtyOptions options;
  options.environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_TRACE"};
  options.modes = unusualModes();
  return PtySession(JOB_CONTROL_BINARY, {LEDBOARD_BINARY}, options);
}

// While the Arduino starts, the keys are the program's: Ctrl+Z stops nothing, and the key typed
// ahead chooses the counter once the board is up.
TEST(LedboardOnFirmata, KeysTypedDuringTheHandshakeAreKeys) {
  FakeFirmata fake(slowToStart(1500ms));
  PtySession s = startAsJob(fake);
  ASSERT_TRUE(fake.waitFor([&] { return fake.opens() > 0; }, LONG));
  s.send("c\x1a");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  EXPECT_FALSE(isStopped(jobOf(s.pid())));
  press(s, fake, 0);
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(6) == "0"; }, LONG)) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
      << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
}

// Ctrl+C or Esc typed while the program waits for a silent Arduino gives up at once, after the
// keys typed before it, whether alone or in one read with them: one line saying so, the device's
// and the terminal's modes as found, and a status that tells which (130 as a shell's interrupted
// command, 1 for a start that did not happen).
TEST(LedboardOnFirmata, CtrlCOrEscWhileWaitingForTheArduinoGivesUpAtOnce) {
  const struct {
    const char* name;
    std::string before;  // typed once the note shows, before the key
    std::string key;
    int status;
    const char* said;
  } CASES[] = {
      {"Ctrl+C", "", "\x03", 130, "Ctrl+C"},
      {"Esc", "", "\x1b", 1, "Esc"},
      {"keys, then Ctrl+C in the same read", "cd", "\x03", 130, "Ctrl+C"},
      {"an arrow key, then Esc", "\x1b[A", "\x1b", 1, "Esc"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    FakeFirmata silent({.reportsAfterOpen = false, .answersRequests = false});
    const termios found = cookedAt9600(silent.modes());
    silent.setModes(found);
    TempDir dir;
    PtyOptions options;
    options.environment = {"LEDBOARD_PORT=firmata:" + silent.devicePath(), "LEDBOARD_TRACE"};
    options.stderrFile = dir.file("stderr");
    options.modes = unusualModes();
    PtySession s(LEDBOARD_BINARY, {}, options);
    ASSERT_TRUE(s.waitUntil([&] { return fileText(dir.file("stderr")).find("waiting for the Arduino") != std::string::npos; },
                            LONG));
    const auto sent = std::chrono::steady_clock::now();
    s.send(c.before + c.key);
    ASSERT_EQ(s.waitExit(LONG), c.status);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 300ms);
    EXPECT_EQ(fileText(dir.file("stderr")),
              "ledboard: waiting for the Arduino on " + silent.devicePath() +
                  ": it restarts when opened, and StandardFirmata answers a few seconds later\n"
                  "ledboard: gave up waiting for the board (LEDBOARD_PORT=firmata:" + silent.devicePath() + "): " +
                  c.said + " was typed\n");
    EXPECT_EQ(s.output(), "") << "the terminal was drawn on";
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
    EXPECT_TRUE(silent.waitFor([&] { return silent.events().back().text == "close"; }, LONG));
    EXPECT_TRUE(sameDeviceModes(silent.modes(), found)) << modesText(silent.modes()) << " not " << modesText(found);
  }
}

// Stopped during the handshake for longer than its whole wait, with the answer arriving
// meanwhile: once continued, the answer that is there counts.
TEST(LedboardOnFirmata, AnAnswerThatArrivedWhileStoppedCounts) {
  FakeFirmata fake(slowToStart(500ms));
  PtySession s = startAsJob(fake);
  ASSERT_TRUE(fake.waitFor([&] { return fake.opens() > 0; }, LONG));
  std::this_thread::sleep_for(100ms);  // into the wait for the answer
  const pid_t job = jobOf(s.pid());
  ASSERT_GT(job, 0);
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.waitUntil([&] { return isStopped(job); }, LONG));
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes())) << "stopped without the terminal put back";
  std::this_thread::sleep_for(boards::FirmataTiming{}.answerWait + 500ms);
  s.signal(SIGCONT);
  ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
  EXPECT_EQ(fake.dataByte(DATA_PINS), 255);
  s.send("c");
  ASSERT_TRUE(waitForCounter(s)) << s.screenText();
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

// --- start-up failures: one line on standard error, status 1 (2 for a value no kind of board reads), the terminal untouched

struct Refusal {
  const char* what;
  std::string value;  // LEDBOARD_PORT
  std::string says;   // the line starts with "ledboard: " and holds this
  std::string note = {};  // a line before it, whole, if any
  int status = 1;         // 2: a value that no kind of board reads
};

void expectRefused(const Refusal& refusal, const std::string& program = LEDBOARD_BINARY,
                   std::vector<std::string> args = {}) {
  TempDir dir;
  PtyOptions options;
  options.environment = {"LEDBOARD_PORT=" + refusal.value, "LEDBOARD_TRACE"};
  options.stderrFile = dir.file("stderr");
  options.modes = unusualModes();  // so that "as found" cannot mean "reset"
  PtySession s(program, std::move(args), options);
  ASSERT_EQ(s.waitExit(LONG), refusal.status) << refusal.what;
  std::string errors = fileText(dir.file("stderr"));
  if (!refusal.note.empty()) {
    const std::string line = "ledboard: " + refusal.note + "\n";
    EXPECT_TRUE(errors.starts_with(line)) << refusal.what << ": " << errors;
    if (errors.starts_with(line)) errors.erase(0, line.size());
  }
  EXPECT_TRUE(errors.starts_with("ledboard: ")) << refusal.what << ": " << errors;
  EXPECT_NE(errors.find(refusal.says), std::string::npos) << refusal.what << ": " << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_TRUE(errors.ends_with("\n")) << errors;
  EXPECT_EQ(s.output(), "") << refusal.what << ": the terminal was touched";
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes())) << refusal.what;
}

TEST(LedboardOnFirmata, EachStartUpFailureSaysWhatToDo) {
  FakeFirmata silent({.reportsAfterOpen = false, .answersRequests = false});
  FakeFirmata old({.minor = 2});
  testsupport::OtherSketch sketch("Hello from another sketch!\r\n");
  const Refusal CASES[] = {
      {"a bad value", "firmata:/dev/ttyACM0:2,3,4:10", "names wrong pins: it names 3 data pins, not eight", "", 2},
      {"no device", "firmata:/dev/ttyACM-ledboard-none",
       "no serial device /dev/ttyACM-ledboard-none (LEDBOARD_PORT=firmata:/dev/ttyACM-ledboard-none): "},
      {"not a terminal", "firmata:/dev/null",
       "/dev/null is no serial device (LEDBOARD_PORT=firmata:/dev/null): name the Arduino's device, usually "
       "/dev/ttyACM0 or /dev/ttyUSB0"},
      {"a directory", "firmata:/tmp",
       "/tmp is no serial device (LEDBOARD_PORT=firmata:/tmp): name the Arduino's device, usually /dev/ttyACM0 or "
       "/dev/ttyUSB0"},
      // The one test that waits the whole eight seconds.
      {"no answer", "firmata:" + silent.devicePath(),
       "no Firmata answer from " + silent.devicePath() +
           " within 8 seconds: upload StandardFirmata to the Arduino (Arduino IDE: File, Examples, Firmata, "
           "StandardFirmata), and check that it talks at 57600 baud",
       "waiting for the Arduino on " + silent.devicePath() +
           ": it restarts when opened, and StandardFirmata answers a few seconds later"},
      {"too old", "firmata:" + old.devicePath(), "speaks Firmata protocol 2.2, and ledboard needs 2.3 or later"},
      // Eight seconds again: what came is quoted as the line can show it.
      {"another sketch", "firmata:" + sketch.devicePath(),
       " bytes within 8 seconds but no Firmata answer (the first 32: \"Hello from another sketch!\\r\\nHell\"): "
       "another sketch runs on it, or it talks at another speed than 57600 baud; upload StandardFirmata",
       "waiting for the Arduino on " + sketch.devicePath() +
           ": it restarts when opened, and StandardFirmata answers a few seconds later"},
  };
  for (const Refusal& c : CASES) expectRefused(c);
  // A device still in its echoing modes when the fake's unasked report comes echoes it back, as a
  // real serial line does until the program makes it raw: the name's echo reads as "firmware?".
  for (const std::string& command : old.commands()) {
    EXPECT_TRUE(command == "version?" || command == "firmware?") << command << ": pins set up on a board that was refused";
  }
}

// With standard error on the terminal, the note and the refusal are the terminal's only bytes,
// each line starting at the left edge although the program's mode is on while the board opens.
TEST(LedboardOnFirmata, TheNoteAndTheRefusalOnTheTerminalAreLinesOfTheirOwn) {
  FakeFirmata::Behaviour behaviour = slowToStart(1500ms);
  behaviour.minor = 2;
  FakeFirmata old(behaviour);
  PtyOptions options;
  options.environment = {"LEDBOARD_PORT=firmata:" + old.devicePath(), "LEDBOARD_TRACE"};
  options.modes = unusualModes();
  options.cols = 250;  // each line on a row of its own
  PtySession s(LEDBOARD_BINARY, {}, options);
  ASSERT_EQ(s.waitExit(LONG), 1);
  EXPECT_TRUE(s.rowTextTrimmed(1).starts_with("ledboard: waiting for the Arduino on ")) << s.screenText();
  EXPECT_TRUE(s.rowTextTrimmed(2).starts_with("ledboard: the Arduino on ")) << s.screenText();
  const std::string& output = s.output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
  EXPECT_TRUE(output.ends_with("\r\n")) << output;
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

// A missing device's line lists the serial devices there are and ends in a value to copy. They
// are those of a /dev of the test's own, in a mount namespace of ledboard's (and, for a user
// other than root, a user namespace in which it may mount).
TEST(LedboardOnFirmata, AMissingDeviceIsAnsweredWithTheDevicesThereAreAndAValueToCopy) {
  const std::string SETUP = "mount -t tmpfs ledboard-test /dev && : >/dev/ttyUSB0 && : >/dev/ttyACM0";
  std::vector<std::string> namespaces = {"--mount"};
  if (::geteuid() != 0) namespaces = {"--user", "--map-root-user", "--mount"};
  std::string probe = "/usr/bin/unshare";
  for (const std::string& option : namespaces) probe += " " + option;
  probe += " /bin/sh -c '" + SETUP + "' >/dev/null 2>&1";
  if (::access("/usr/bin/unshare", X_OK) != 0 || std::system(probe.c_str()) != 0) {
    GTEST_SKIP() << "needs namespaces of its own (unshare) for a /dev with serial devices";
  }
  TempDir dir;
  PtyOptions options;
  options.environment = {"LEDBOARD_PORT=firmata:/dev/ttyACM9", "LEDBOARD_TRACE"};
  options.stderrFile = dir.file("stderr");
  std::vector<std::string> arguments = namespaces;
  arguments.insert(arguments.end(), {"/bin/sh", "-c", SETUP + " && exec \"$0\"", LEDBOARD_BINARY});
  PtySession s("/usr/bin/unshare", arguments, options);
  ASSERT_EQ(s.waitExit(LONG), 1);
  const std::string errors = fileText(dir.file("stderr"));
  EXPECT_TRUE(errors.starts_with("ledboard: no serial device /dev/ttyACM9 ")) << errors;
  EXPECT_NE(errors.find("/dev/ttyACM0, /dev/ttyUSB0"), std::string::npos) << errors;
  EXPECT_TRUE(errors.ends_with(" firmata:/dev/ttyACM0\n")) << errors;
  EXPECT_EQ(s.output(), "");
}

// Root may open any device; without its capabilities it is refused as any user would be.
std::vector<std::string> withoutCapabilities() {
  return {"--bounding-set=-all", "--inh-caps=-all", LEDBOARD_BINARY};
}

bool canDropCapabilities() {
  return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0;
}

TEST(LedboardOnFirmata, APermissionRefusalNamesTheGroupToJoin) {
  if (!canDropCapabilities()) GTEST_SKIP() << "needs root and setpriv to be refused a device";
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout here";
  FakeFirmata fake(steady());
  ASSERT_EQ(::chown(fake.devicePath().c_str(), 65534, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(fake.devicePath().c_str(), 0660), 0);
  expectRefused({"permission", "firmata:" + fake.devicePath(),
                 "serial device " + fake.devicePath() +
                     ": permission denied; it belongs to group dialout: join it with \"sudo usermod -aG dialout "
                     "$USER\" and log in again"},
                "/usr/bin/setpriv", withoutCapabilities());
}

// The group's name is looked up however little memory is left: each allocation of the refusal
// failing in turn, alone or with all after it, ends with the refusal or "Out of memory", never a
// crash inside the C library's name service.
TEST(LedboardOnFirmata, APermissionRefusalEndsCleanlyWhicheverAllocationFails) {
  if (!canDropCapabilities()) GTEST_SKIP() << "needs root and setpriv to be refused a device";
  if (LEDBOARD_SANITIZED) GTEST_SKIP() << "the sanitizers' allocator comes first in a sanitized program";
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no group dialout here";
  FakeFirmata fake(steady());
  ASSERT_EQ(::chown(fake.devicePath().c_str(), 65534, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(fake.devicePath().c_str(), 0660), 0);
  TempDir dir;
  // The allocator goes in through env, after setpriv, whose own allocations must not fail.
  const auto run = [&](unsigned long failAt, bool from, const std::string& countFile) {
    std::vector<std::string> args = {"--bounding-set=-all", "--inh-caps=-all", "/usr/bin/env",
                                     std::string("LD_PRELOAD=") + FAILING_MALLOC_LIBRARY,
                                     "FAILING_MALLOC_AT=" + std::to_string(failAt)};
    if (from) args.push_back("FAILING_MALLOC_FROM=1");
    if (!countFile.empty()) args.push_back("FAILING_MALLOC_COUNT=" + countFile);
    args.push_back(LEDBOARD_BINARY);
    PtySession s("/usr/bin/setpriv", args,
                 {.environment = {"LEDBOARD_PORT=firmata:" + fake.devicePath(), "LEDBOARD_TRACE", "FAILING_MALLOC_AT",
                                  "FAILING_MALLOC_FROM", "FAILING_MALLOC_COUNT", "FAILING_MALLOC_TRACE"},
                  .stderrFile = dir.file("stderr")});
    const std::optional<int> status = s.waitExit(LONG);
    return std::make_pair(status, fileText(dir.file("stderr")) + s.output());
  };
  const std::string countFile = dir.file("count");
  const auto [status, said] = run(0, false, countFile);
  ASSERT_EQ(status, 1) << said;
  ASSERT_NE(said.find("belongs to group dialout"), std::string::npos) << said;
  const unsigned long count = std::stoul(fileText(countFile));
  for (unsigned long failAt = 1; failAt <= count && !HasFailure(); ++failAt) {
    for (const bool from : {false, true}) {
      const auto [ended, text] = run(failAt, from, "");
      const std::string at = "allocation " + std::to_string(failAt) + (from ? " on" : "");
      ASSERT_TRUE(ended == 1 || ended == 255) << at << ": status " << (ended ? std::to_string(*ended) : "none")
                                              << ", " << testing::PrintToString(text);
      EXPECT_TRUE(ended == 1 ? text.starts_with("ledboard: ") : text.find("Out of memory") != std::string::npos)
          << at << ": " << testing::PrintToString(text);
    }
  }
}

// Held by the exclusive flag, which root passes, or by the serial tools' advisory lock; the
// holder keeps its hold either way.
TEST(LedboardOnFirmata, ADeviceAnotherProgramHoldsIsBusy) {
  SKIP_UNDER_EMULATION("which does not pass TIOCGEXCL on to the kernel: neither the program nor the test can see an exclusive hold");
  struct Case {
    const char* what;
    bool exclusive;  // else the advisory lock
    bool asOrdinaryUser;
  };
  const Case CASES[] = {
      {"exclusive, passed as root", true, false},
      {"locked", false, false},
      {"exclusive, refused by the kernel", true, true},  // last: it may have to be skipped
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    if (c.asOrdinaryUser && !canDropCapabilities()) GTEST_SKIP() << "needs root and setpriv to be refused a device";
    FakeFirmata fake(steady());
    const int holder = ::open(fake.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(c.exclusive ? ::ioctl(holder, TIOCEXCL) : ::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Refusal busy{c.what, "firmata:" + fake.devicePath(), "is busy: another program holds it"};
    if (c.asOrdinaryUser) {
      expectRefused(busy, "/usr/bin/setpriv", withoutCapabilities());
    } else {
      expectRefused(busy);
    }
    EXPECT_EQ(heldExclusively(fake.devicePath()), c.exclusive);
    ::close(holder);
    EXPECT_EQ(fake.commands(), std::vector<std::string>{}) << "a busy device was written to";
  }
}

// Root passes the first run's exclusive flag; the advisory lock stops the second run before it
// flushes the first one's input or, at its end, releases its hold.
TEST(LedboardOnFirmata, ASecondLedboardOnTheSameDeviceIsBusyAndTheFirstGoesOn) {
  SKIP_UNDER_EMULATION("which does not pass TIOCGEXCL on to the kernel: neither the program nor the test can see an exclusive hold");
  TempDir dir;
  FakeFirmata fake(steady());
  PtySession first = startLedboard(fake, dir.file("trace"));
  ASSERT_TRUE(waitForMenu(first, LONG)) << first.screenText();
  expectRefused({"a second ledboard", "firmata:" + fake.devicePath(), "is busy: another program holds it"});
  EXPECT_TRUE(heldExclusively(fake.devicePath()));
  first.send("c");
  ASSERT_TRUE(waitForCounter(first)) << first.screenText();
  press(first, fake, 0);
  ASSERT_TRUE(first.waitUntil([&] { return first.rowTextTrimmed(6) == "0"; }, LONG)) << first.screenText();
  first.send("\x1b");
  EXPECT_EQ(first.waitExit(LONG), 0);
  const std::vector<std::string> commands = fake.commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "version?"), 1) << "the second run asked the Arduino too";
}

}  // namespace
}  // namespace e2e
