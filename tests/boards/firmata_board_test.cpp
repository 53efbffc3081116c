// The Firmata board against a fake StandardFirmata on a pseudo-terminal (tests/support).
#include "boards/firmata/firmata_board.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "fake_firmata.h"
#include "firmata_opening.h"
#include "other_sketch.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "runtime/run_time_error.h"
#include "support/emulation.h"

namespace boards {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeFirmata;

FirmataChoice choiceFor(const FakeFirmata& fake, Pins pins = DEFAULT_PINS, std::uint8_t switchPin = 10) {
  FirmataChoice choice;
  choice.device = fake.devicePath();
  choice.text = "firmata:" + choice.device;
  choice.dataPins = pins;
  choice.switchPin = switchPin;
  return choice;
}

// Modes that no one would set on purpose, so that "put back" cannot mean "left at defaults".
termios unusualModes(termios modes) {
  modes.c_lflag |= ECHO | ICANON;
  modes.c_iflag |= IXON | ICRNL;
  modes.c_cc[VMIN] = 3;
  modes.c_cc[VERASE] = 8;
  cfsetispeed(&modes, B9600);
  cfsetospeed(&modes, B9600);
  return modes;
}

void expectSameModes(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(a.c_cc[i], b.c_cc[i]) << "c_cc[" << i << "]";
  EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

// A board that does not reset when opened: it answers the request for its version and
// otherwise speaks only when spoken to or when S2 changes, so a test knows what comes when.
FakeFirmata::Behaviour steady() {
  FakeFirmata::Behaviour behaviour;
  behaviour.reportsAfterOpen = false;
  return behaviour;
}

// The setup on the default pins: S2's bit (4 in port 1) in every message to its port.
const std::vector<std::string> DEFAULT_SETUP = {
    "capabilities?", "mode 2 1", "mode 3 1", "mode 4 1", "mode 5 1",   "mode 6 1", "mode 7 1",
    "mode 8 1",      "mode 9 1", "mode 10 11", "port 0 252", "port 1 7", "report 1 1"};

// What the board sent after its version requests, which depend on timing. A device still in
// its echoing modes when the fake's unasked report arrives echoes it back, as a real serial line
// does until the program makes it raw: the name's echo reads as "firmware?" and changes nothing.
std::vector<std::string> setupCommands(const FakeFirmata& fake) {
  std::vector<std::string> commands;
  for (const std::string& c : fake.commands()) {
    if (c != "version?" && c != "firmware?" && c.rfind("switch", 0) != 0) commands.push_back(c);
  }
  return commands;
}

// Opens the board and waits until the fake has taken the whole setup.
std::unique_ptr<FirmataBoard> openBoard(const FakeFirmata& fake, const FirmataChoice& choice) {
  Opening opening;
  auto opened = opening.open(choice);
  if (auto* message = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *message;
    return nullptr;
  }
  EXPECT_TRUE(fake.waitFor([&] { return !setupCommands(fake).empty() && setupCommands(fake).back().starts_with("report"); }, LONG));
  return std::move(std::get<std::unique_ptr<FirmataBoard>>(opened));
}

bool readableWithin(const FirmataBoard& board, std::chrono::milliseconds timeout) {
  pollfd ready{board.eventFd(), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(timeout.count())) == 1;
}

// The program let go of the device, or the device went first.
bool closed(const FakeFirmata& fake) {
  const auto events = fake.events();
  return !events.empty() && (events.back().text == "close" || events.back().text == "hang up");
}

TEST(FirmataBoard, OpensAtFiftySevenSixRawAndSetsUpThePinsWithAllDataHigh) {
  FakeFirmata fake(steady());
  auto board = openBoard(fake, choiceFor(fake));
  ASSERT_TRUE(board);
  EXPECT_EQ(setupCommands(fake), DEFAULT_SETUP);
  EXPECT_EQ(fake.dataByte(DEFAULT_PINS), 255);
  EXPECT_TRUE(fake.pinHigh(10)) << "S2's pull-up";
  const termios modes = fake.modes();
  EXPECT_EQ(cfgetospeed(&modes), B57600);
  EXPECT_EQ(cfgetispeed(&modes), B57600);
  EXPECT_EQ(modes.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
  EXPECT_EQ(modes.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0U);
  EXPECT_EQ(modes.c_oflag & OPOST, 0U);
  EXPECT_TRUE(board->reportsSwitchChanges());
  EXPECT_GE(board->eventFd(), 0);
}

TEST(FirmataBoard, ChosenPinsAndTheSwitchPortTheyFallIn) {
  FakeFirmata fake(steady());
  // S2 on A5 (19), a port of its own that no later write touches.
  auto board = openBoard(fake, choiceFor(fake, {9, 8, 7, 6, 5, 4, 3, 2}, 19));
  ASSERT_TRUE(board);
  EXPECT_EQ(setupCommands(fake),
            (std::vector<std::string>{"capabilities?", "mode 9 1", "mode 8 1", "mode 7 1", "mode 6 1", "mode 5 1",
                                      "mode 4 1", "mode 3 1", "mode 2 1", "mode 19 11", "port 0 252", "port 1 3",
                                      "port 2 8", "report 2 1"}));
  board->writeData(0x01);  // D0 alone, on pin 9
  ASSERT_TRUE(fake.waitFor([&] { return !fake.pinHigh(8); }, LONG));
  EXPECT_TRUE(fake.pinHigh(9));
  EXPECT_EQ(fake.dataByte({9, 8, 7, 6, 5, 4, 3, 2}), 0x01);
  EXPECT_TRUE(fake.pinHigh(19)) << "S2's pull-up";
}

TEST(FirmataBoard, AWriteSendsAPortMessagePerChangedPortKeepingSTwosPullUp) {
  FakeFirmata fake(steady());
  auto board = openBoard(fake, choiceFor(fake));
  ASSERT_TRUE(board);
  struct Step {
    std::uint8_t value;
    std::vector<std::string> sent;
  };
  const Step STEPS[] = {
      {255, {}},
      {0, {"port 0 0", "port 1 4"}},
      {1, {"port 0 4"}},
      {2, {"port 0 8"}},
      {2, {}},
      {9, {"port 0 36"}},
      {0, {"port 0 0"}},
      {0x40, {"port 1 5"}},  // D6 on pin 8, beside S2 on pin 10
      {0xC3, {"port 0 12", "port 1 7"}},
  };
  for (const Step& step : STEPS) {
    const std::size_t before = setupCommands(fake).size();
    board->writeData(step.value);
    ASSERT_TRUE(fake.waitFor([&] { return setupCommands(fake).size() >= before + step.sent.size(); }, LONG));
    board->writeData(step.value);  // the same again: nothing goes out
    const std::vector<std::string> commands = setupCommands(fake);
    EXPECT_EQ(std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end()), step.sent)
        << "writing " << int{step.value};
    EXPECT_EQ(fake.dataByte(DEFAULT_PINS), step.value);
  }
  for (const std::string& command : fake.commands()) {
    EXPECT_FALSE(command.starts_with("pin ")) << command;
  }
  EXPECT_TRUE(fake.pinHigh(10)) << "the switch's pull-up was turned off";
}

TEST(FirmataBoard, TheSwitchComesFromTheLastReportWithoutAskingTheDevice) {
  for (const bool chatty : {false, true}) {
    FakeFirmata::Behaviour behaviour = steady();
    behaviour.chatty = chatty;
    FakeFirmata fake(behaviour);
    auto board = openBoard(fake, choiceFor(fake));
    ASSERT_TRUE(board);
    EXPECT_EQ(board->readStatus(), platform::STATUS_RELEASED);
    const std::size_t sent = fake.commands().size();
    for (const bool pressed : {true, false, true, false}) {
      fake.setSwitch(pressed);
      const std::uint8_t expected = pressed ? platform::STATUS_PRESSED : platform::STATUS_RELEASED;
      const auto deadline = std::chrono::steady_clock::now() + LONG;
      while (board->readStatus() != expected && std::chrono::steady_clock::now() < deadline) {
        readableWithin(*board, 100ms);  // the descriptor tells when bytes came
      }
      EXPECT_EQ(board->readStatus(), expected) << (chatty ? "chatty, " : "") << (pressed ? "pressed" : "released");
    }
    EXPECT_EQ(fake.commands().size(), sent + 4) << "reads of the switch went to the device";
  }
}

TEST(FirmataBoard, TheSwitchReportWakesTheEventDescriptor) {
  FakeFirmata fake(steady());
  auto board = openBoard(fake, choiceFor(fake));
  ASSERT_TRUE(board);
  board->readStatus();  // takes what came with the opening
  EXPECT_FALSE(readableWithin(*board, 50ms));
  fake.setSwitch(true);
  EXPECT_TRUE(readableWithin(*board, LONG));
  EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED);
  EXPECT_FALSE(readableWithin(*board, 0ms));  // drained
}

TEST(FirmataBoard, HowTheArduinoAnswersTheOpening) {
  struct Case {
    const char* what;
    FakeFirmata::Behaviour behaviour;
    const char* failure;  // a part of the message; nullptr: it opens
  };
  FakeFirmata::Behaviour standard;
  FakeFirmata::Behaviour noReset = standard;  // a board that does not reset when opened
  noReset.reportsAfterOpen = false;
  FakeFirmata::Behaviour slow = standard;  // a long restart, which holds back the answer to the request
  slow.resetTime = 250ms;
  FakeFirmata::Behaviour silent = standard;
  silent.reportsAfterOpen = false;
  silent.answersRequests = false;
  FakeFirmata::Behaviour old = standard;
  old.minor = 2;
  FakeFirmata::Behaviour protocol23 = standard;
  protocol23.minor = 3;
  FakeFirmata::Behaviour noCapabilities = standard;
  noCapabilities.answersCapabilities = false;
  FakeFirmata::Behaviour newer = standard;
  newer.major = 3;
  newer.minor = 0;
  FakeFirmata::Behaviour chatty = standard;
  chatty.chatty = true;
  FakeFirmata::Behaviour inPieces = standard;
  inPieces.byteGap = 1ms;
  FakeFirmata::Behaviour unplugged = silent;
  unplugged.hangUpAfterOpen = 50ms;
  FakeFirmata::Behaviour longest = standard;  // 128 pins with every mode: 32,643 bytes
  longest.pins = 128;
  longest.everyMode = true;
  FakeFirmata::Behaviour tooLong = longest;
  tooLong.pinsListed = 129;
  FakeFirmata::Behaviour trickling = standard;
  trickling.capabilityByteGap = 100ms;
  const Case CASES[] = {
      {"standard", standard, nullptr},
      {"no reset on open", noReset, nullptr},
      {"slow", slow, nullptr},
      {"protocol 3.0", newer, nullptr},
      {"protocol 2.3", protocol23, nullptr},
      {"chatty", chatty, nullptr},
      {"a byte at a time", inPieces, nullptr},
      {"silent", silent, "within 0.4 seconds: upload StandardFirmata to the Arduino (Arduino IDE: File, Examples, Firmata, StandardFirmata), and check that it talks at 57600 baud"},
      {"old", old, "speaks Firmata protocol 2.2, and ledboard needs 2.3 or later"},
      {"no capabilities", noCapabilities, "did not say within 1.5 seconds which modes its pins offer"},
      {"the longest capability answer a board can give", longest, nullptr},
      {"a capability answer longer than any board's", tooLong, "said which modes its pins offer in an answer longer than any board's"},
      {"a capability answer a byte per 100 ms", trickling, " bytes of its answer in 1.5 seconds, where 57600 baud carries 5760 a second"},
      {"unplugged while opening", unplugged, "went away while ledboard waited for the Arduino's answer"},
  };
  for (const Case& c : CASES) {
    FakeFirmata fake(c.behaviour);
    const termios before = unusualModes(fake.modes());
    fake.setModes(before);
    Opening opening;
    auto opened = opening.open(choiceFor(fake));
    if (c.failure == nullptr) {
      EXPECT_TRUE(std::holds_alternative<std::unique_ptr<FirmataBoard>>(opened))
          << c.what << ": " << std::get<std::string>(opened);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.what;
    const std::string& message = std::get<std::string>(opened);
    EXPECT_NE(message.find(c.failure), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(fake.devicePath()), std::string::npos) << message;
    EXPECT_TRUE(fake.waitFor([&] { return closed(fake); }, LONG)) << c.what;
    if (c.behaviour.hangUpAfterOpen) continue;  // no device left to look at
    expectSameModes(fake.modes(), before);
    for (const std::string& command : setupCommands(fake)) {
      EXPECT_EQ(command, "capabilities?") << c.what << ": pins set up on a board that was refused";
    }
  }
}

// A device that sends bytes but no Firmata is told so, with the start of what came as it came:
// a sketch that prints, or Firmata heard at another speed.
TEST(FirmataBoard, ADeviceThatAnswersInSomethingElseIsToldSo) {
  const struct {
    const char* what;
    std::string sends;
    std::string first;  // the first 32 bytes of what it sends again and again
  } CASES[] = {
      {"another sketch", "Hello from another sketch!\r\n", "Hello from another sketch!\r\nHell"},
      {"another speed", "\x80\xf8\x01\xfe\x06\x7f",
       "\x80\xf8\x01\xfe\x06\x7f\x80\xf8\x01\xfe\x06\x7f\x80\xf8\x01\xfe\x06\x7f\x80\xf8\x01\xfe\x06\x7f\x80\xf8\x01"
       "\xfe\x06\x7f\x80\xf8"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.what);
    testsupport::OtherSketch sketch(c.sends);
    FirmataChoice choice;
    choice.device = sketch.devicePath();
    choice.text = "firmata:" + choice.device;
    choice.dataPins = DEFAULT_PINS;
    choice.switchPin = 10;
    Opening opening;
    auto opened = opening.open(choice);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened));
    const std::string& message = std::get<std::string>(opened);
    const std::string start = "the Arduino on " + choice.device + " sent ";
    ASSERT_TRUE(message.starts_with(start)) << message;
    const std::size_t count = std::stoul(message.substr(start.size()));
    EXPECT_GE(count, 2 * c.sends.size()) << message;
    EXPECT_EQ(message.substr(message.find(" bytes within ")),
              " bytes within 0.4 seconds but no Firmata answer (the first 32: \"" + c.first +
                  "\"): another sketch runs on it, or it talks at another speed than 57600 baud; upload StandardFirmata "
                  "to the Arduino (Arduino IDE: File, Examples, Firmata, StandardFirmata)");
  }
}

TEST(FirmataBoard, DevicesThatAreNoneOrNoSerialLine) {
  FirmataChoice choice;
  choice.device = "/dev/ttyACM-ledboard-none";
  choice.text = "firmata:" + choice.device;
  Opening opening;
  auto opened = opening.open(choice);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_TRUE(std::get<std::string>(opened).starts_with("no serial device /dev/ttyACM-ledboard-none "
                                                        "(LEDBOARD_PORT=firmata:/dev/ttyACM-ledboard-none): "))
      << std::get<std::string>(opened);

  // Another program's lock on it changes nothing: it is still no serial line, not a busy one.
  choice.device = "/dev/null";
  choice.text = "firmata:/dev/null";
  const int locker = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(locker, 0);
  ASSERT_EQ(::flock(locker, LOCK_EX | LOCK_NB), 0);
  opened = opening.open(choice);
  ::close(locker);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened),
            "/dev/null is no serial device (LEDBOARD_PORT=firmata:/dev/null): name the Arduino's device, "
            "usually /dev/ttyACM0 or /dev/ttyUSB0");
}

// Whether the device is held for one opener alone (root may open it all the same).
int exclusive(const FakeFirmata& fake) {
  const int fd = ::open(fake.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int held = -1;
  if (fd >= 0) {
    ::ioctl(fd, TIOCGEXCL, &held);
    ::close(fd);
  }
  return held;
}

TEST(FirmataBoard, TheDeviceIsHeldForOneOpenerUntilTheClose) {
  SKIP_UNDER_EMULATION("which does not pass TIOCGEXCL on to the kernel");
  FakeFirmata fake(steady());
  {
    auto board = openBoard(fake, choiceFor(fake));
    ASSERT_TRUE(board);
    EXPECT_EQ(exclusive(fake), 1);
  }
  ASSERT_TRUE(fake.waitFor([&] { return closed(fake); }, LONG));
  EXPECT_EQ(exclusive(fake), 0) << "the next program would find the device busy";
}

TEST(FirmataBoard, TheModesFoundArePutBackAtTheClose) {
  FakeFirmata fake(steady());
  const termios before = unusualModes(fake.modes());
  fake.setModes(before);
  {
    auto board = openBoard(fake, choiceFor(fake));
    ASSERT_TRUE(board);
    board->writeData(3);
  }
  ASSERT_TRUE(fake.waitFor([&] { return closed(fake); }, LONG));
  expectSameModes(fake.modes(), before);
  std::string events;
  for (const auto& event : fake.events()) events += event.text + ", ";
  EXPECT_EQ(fake.dataByte(DEFAULT_PINS), 3) << "the last write must reach the pins before the close: " << events;
}

TEST(FirmataBoard, AnUnpluggedBoardIsDeviceUnavailableOnTheNextLookOrWrite) {
  for (const bool byWrite : {false, true}) {
    FakeFirmata fake(steady());
    auto board = openBoard(fake, choiceFor(fake));
    ASSERT_TRUE(board);
    fake.hangUp();
    EXPECT_TRUE(readableWithin(*board, LONG)) << "a hang-up must wake the wait";
    const int error = runTimeErrorOf([&] {
      if (byWrite) {
        board->writeData(0);
      } else {
        board->readStatus();
      }
    });
    EXPECT_EQ(error, runtime::ERROR_DEVICE_UNAVAILABLE) << (byWrite ? "write" : "read");
    EXPECT_EQ(runTimeErrorOf([&] { board->readStatus(); }), runtime::ERROR_DEVICE_UNAVAILABLE);
  }
}

TEST(FirmataBoard, ADeviceThatStopsTakingBytesIsADeviceTimeoutNotAHang) {
  FakeFirmata fake(steady());
  auto board = openBoard(fake, choiceFor(fake));
  ASSERT_TRUE(board);
  fake.setReading(false);
  int error = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100'000 && error == 0; ++i) {
    error = runTimeErrorOf([&] { board->writeData(i % 2 == 0 ? 0 : 255); });
  }
  EXPECT_EQ(error, runtime::ERROR_DEVICE_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, LONG);
}

// Each protocol gets S2's pull-up its own way, keeps it through every write, and reads the switch;
// 2.3 sends no report when reports go on, so a switch held at the start is seen when it changes.
TEST(FirmataBoard, EveryProtocolFromTwoThreeKeepsTheSwitchPulledUp) {
  struct Case {
    const char* what;
    std::uint8_t minor;
    std::uint8_t patch;
    std::uint8_t switchMode;       // as the sketch ends up with it
    std::uint8_t heldAtStartReads;  // the status with S2 held down from before the open
  };
  const Case CASES[] = {
      {"2.3", 3, 6, 0, platform::STATUS_RELEASED},
      {"2.4.4", 4, 4, 0, platform::STATUS_PRESSED},
      {"2.5", 5, 0, 11, platform::STATUS_PRESSED},
  };
  for (const Case& c : CASES) {
    for (const bool heldAtStart : {false, true}) {
      const std::string what = std::string(c.what) + (heldAtStart ? ", held at start" : "");
      FakeFirmata::Behaviour behaviour = steady();
      behaviour.minor = c.minor;
      behaviour.patch = c.patch;
      FakeFirmata fake(behaviour);
      if (heldAtStart) fake.setSwitch(true);
      auto board = openBoard(fake, choiceFor(fake));
      ASSERT_TRUE(board) << what;
      EXPECT_EQ(board->protocolVersion(), "2." + std::to_string(c.minor));
      EXPECT_EQ(fake.pinMode(10), c.switchMode) << what;
      EXPECT_EQ(fake.dataByte(DEFAULT_PINS), 255) << what;
      const std::uint8_t first = heldAtStart ? c.heldAtStartReads : platform::STATUS_RELEASED;
      if (first == platform::STATUS_PRESSED) {
        EXPECT_TRUE(readableWithin(*board, LONG));
      } else {
        readableWithin(*board, 50ms);
      }
      EXPECT_EQ(board->readStatus(), first) << what;
      for (const std::uint8_t value : std::initializer_list<std::uint8_t>{0, 0x40, 0x3F, 255}) {
        board->writeData(value);
        ASSERT_TRUE(fake.waitFor([&] { return fake.dataByte(DEFAULT_PINS) == value; }, LONG)) << what;
        fake.setSwitch(false);
        ASSERT_TRUE(fake.waitFor([&] { return fake.pinHigh(10); }, LONG)) << what << ": pull-up lost writing " << int{value};
        fake.setSwitch(true);
        const auto deadline = std::chrono::steady_clock::now() + LONG;
        while (board->readStatus() != platform::STATUS_PRESSED && std::chrono::steady_clock::now() < deadline) {
          readableWithin(*board, 100ms);
        }
        EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED) << what << " after writing " << int{value};
      }
      for (const std::string& command : fake.commands()) {
        EXPECT_FALSE(command.starts_with("pin ")) << what << ": " << command;
        if (c.minor < 5) {
          EXPECT_NE(command, "mode 10 11") << what;
        }
      }
    }
  }
}

// An Uno that restarts when opened reports by itself once its sketch runs: it is asked once at
// the open and again only after a silence, and a note says why ledboard waits.
TEST(FirmataBoard, TheStartUpAsksOnceAndAgainOnlyAfterASilence) {
  FirmataTiming timing = shortTiming();
  timing.answerWait = 1000ms;
  timing.askAgainAfter = 500ms;
  struct Case {
    const char* what;
    FakeFirmata::Behaviour behaviour;
    int asks;  // requests for the version
    std::size_t notes;
    bool opens;
  };
  FakeFirmata::Behaviour restarts;  // reports by itself 300 ms after the open
  restarts.resetTime = 300ms;
  FakeFirmata::Behaviour quick;  // an answer before the note is due
  FakeFirmata::Behaviour silent = steady();
  silent.answersRequests = false;
  const Case CASES[] = {
      {"restarts", restarts, 1, 1, true},
      {"quick", quick, 1, 0, true},
      {"no reset", steady(), 1, 0, true},
      {"silent", silent, 2, 1, false},
  };
  for (const Case& c : CASES) {
    FakeFirmata fake(c.behaviour);
    Opening opening;
    const auto start = std::chrono::steady_clock::now();
    auto opened = opening.open(choiceFor(fake), timing);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(std::holds_alternative<std::unique_ptr<FirmataBoard>>(opened), c.opens) << c.what;
    if (!c.opens) {
      EXPECT_GE(took, 1000ms) << c.what;
    }
    const std::vector<std::string> commands = fake.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "version?"), c.asks) << c.what;
    ASSERT_EQ(opening.notes.size(), c.notes) << c.what;
    if (c.notes > 0) {
      EXPECT_EQ(opening.notes[0], "waiting for the Arduino on " + fake.devicePath() +
                                      ": it restarts when opened, and StandardFirmata answers a few seconds later");
    }
  }
}

TEST(FirmataBoard, APinTheBoardLacksOrThatLacksTheModeIsRefusedByName) {
  struct Case {
    const char* what;
    int boardPins;  // 20 on an Uno; 22 on a Nano, whose 20 and 21 (A6, A7) are analog inputs alone
    Pins pins;
    std::uint8_t switchPin;
    std::string says;
  };
  const Case CASES[] = {
      {"S2 past the last pin", 20, DEFAULT_PINS, 20, "has no pin 20 (LEDBOARD_PORT=firmata:DEV): its pins are 0 to 19"},
      {"a data pin past the last", 20, {2, 3, 4, 5, 6, 7, 8, 30}, 10, "has no pin 30"},
      {"a data pin that is an analog input alone", 22, {2, 3, 4, 5, 6, 7, 8, 21}, 10,
       "pin 21 of the Arduino on DEV cannot be D7 (LEDBOARD_PORT=firmata:DEV): D7 needs an output, and the pin "
       "offers analog input"},
      {"S2 on an analog input alone", 22, DEFAULT_PINS, 20,
       "pin 20 of the Arduino on DEV cannot be S2 (LEDBOARD_PORT=firmata:DEV): S2 needs an input, and the pin offers "
       "analog input"},
  };
  for (const Case& c : CASES) {
    FakeFirmata::Behaviour behaviour = steady();
    behaviour.pins = c.boardPins;
    FakeFirmata fake(behaviour);
    Opening opening;
    FirmataChoice choice = choiceFor(fake, c.pins, c.switchPin);
    choice.text = "firmata:DEV";
    auto opened = opening.open(choice);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.what;
    std::string message = std::get<std::string>(opened);
    for (std::size_t at; (at = message.find(fake.devicePath())) != std::string::npos;) {
      message.replace(at, fake.devicePath().size(), "DEV");
    }
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
    for (const std::string& command : setupCommands(fake)) {
      EXPECT_EQ(command, "capabilities?") << c.what << ": pins set up on a board that was refused";
    }
  }
}

}  // namespace
}  // namespace boards
