// The GPIO board against the fake GPIO character device (fake_gpio.c), which this binary
// preloads into itself at start. Tests that need the program to find chips by listing /dev
// make nodes in a private mount namespace, and skip where that is not allowed.
#include "boards/gpio/gpio_board.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boards/gpio/gpio_choice.h"
#include "runtime/run_time_error.h"
#include "support/fake_gpio_device.h"
#include "support/test_main.h"

namespace boards {
namespace {

using testsupport::FakeGpioDevice;
using Settings = std::vector<std::pair<const char*, const char*>>;

const std::vector<unsigned> PI_OFFSETS = {17, 27, 22, 23, 24, 25, 5, 6};  // D0-D7
constexpr unsigned PI_SWITCH = 26;
constexpr const char* PI_BY_OFFSETS = "gpio:gpiochip0:17,27,22,23,24,25,5,6:26";
const std::string PI_REQUEST =
    "request gpiochip0 consumer=ledboard 17:out=1 27:out=1 22:out=1 23:out=1 24:out=1 25:out=1 "
    "5:out=1 6:out=1 26:in,pull-up,rising,falling,debounce=5000";

GpioBoard::Opened openBoard(const char* value) {
  const auto choice = parseGpioChoice(value);
  if (const auto* message = std::get_if<std::string>(&choice)) return *message;
  return GpioBoard::open(std::get<GpioChoice>(choice));
}

class GpioBoardTest : public ::testing::Test {
 protected:
  void SetUp() override { configure({}); }
  void TearDown() override {
    for (const std::string& name : FakeGpioDevice::settingNames()) unsetenv(name.c_str());
  }

  // The fake afresh: its defaults (one Raspberry Pi chip), then `settings`; and nodes for
  // `nodes` chips where they can be made.
  void configure(const Settings& settings, int nodes = 1, gid_t gid = 0, mode_t mode = 0600) {
    for (const std::string& name : FakeGpioDevice::settingNames()) unsetenv(name.c_str());
    for (const std::string& setting : device_.settings()) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    for (const auto& [name, value] : settings) setenv(name, value, 1);
    std::remove(device_.logPath().c_str());
    if (testsupport::whyNoChipNodes().empty()) testsupport::makeChipNodes(nodes, gid, mode);
  }

  std::unique_ptr<GpioBoard> opened(const char* value) {
    auto result = openBoard(value);
    if (auto* message = std::get_if<std::string>(&result)) {
      ADD_FAILURE() << value << ": " << *message;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<GpioBoard>>(result));
  }

  // Nothing open or requested any more: every chip opened is closed, every request released.
  void expectNothingHeld() const {
    const auto log = device_.log();
    const auto count = [&](std::string_view prefix, bool failed) {
      return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.starts_with(prefix) && (line.find(" failed ") != std::string::npos) == failed;
      });
    };
    EXPECT_EQ(count("open ", false), count("close ", false)) << joined(log);
    EXPECT_EQ(count("request ", false) - count("request gpiochip0 refused", false) -
                  count("request gpiochip0 busy", false),
              count("release ", false))
        << joined(log);
    EXPECT_FALSE(device_.requested(0));
  }

  static std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  FakeGpioDevice device_;
};

bool readable(int fd) {
  pollfd wanted{fd, POLLIN, 0};
  return ::poll(&wanted, 1, 0) == 1 && (wanted.revents & POLLIN) != 0;
}

TEST_F(GpioBoardTest, TheRaspberryPiHeaderIsFoundByItsLineNamesOnWhicheverChipHasThem) {
  NEEDS_CHIP_NODES();
  struct Case {
    const char* chips;
    int nodes;
    const char* chip;
  };
  // The Pi 4 has its header on the first chip; the Pi 5 on a later one, after chips whose
  // lines have other names or none.
  const Case CASES[] = {
      {"pinctrl-bcm2711/58/pi;raspberrypi-exp-gpio/8/0=BT_ON,1=WL_ON", 2, "gpiochip0"},
      {"gpio-brcmstb@107d508500/32/;gpio-brcmstb@107d517c00/15/0=RP1_SDA;pinctrl-rp1/54/pi", 3, "gpiochip2"},
  };
  for (const Case& c : CASES) {
    configure({{"FAKE_GPIO_CHIPS", c.chips}}, c.nodes);
    const auto board = opened("gpio");
    ASSERT_NE(board, nullptr) << c.chips;
    EXPECT_EQ(board->chipName(), c.chip);
    const std::array<std::uint32_t, GPIO_BOARD_LINES> expected = {17, 27, 22, 23, 24, 25, 5, 6, 26};
    EXPECT_EQ(board->offsets(), expected);
    const auto requests = device_.logStartingWith("request ");
    ASSERT_EQ(requests.size(), 1U) << joined(device_.log());
    EXPECT_EQ(requests[0], "request " + std::string(c.chip) + PI_REQUEST.substr(17));
  }
}

TEST_F(GpioBoardTest, EveryWayOfNamingTheChipAndLinesRequestsTheSameLines) {
  NEEDS_CHIP_NODES();
  const char* const VALUES[] = {
      PI_BY_OFFSETS,
      "gpio:/dev/gpiochip0:17,27,22,23,24,25,5,6:26",
      "gpio:pinctrl-bcm2711:GPIO17,GPIO27,GPIO22,GPIO23,GPIO24,GPIO25,GPIO5,GPIO6:GPIO26",
      "gpio:gpiochip0:GPIO17,27,GPIO22,23,GPIO24,25,GPIO5,6:GPIO26",
  };
  for (const char* value : VALUES) {
    configure({});
    {
      const auto board = opened(value);
      ASSERT_NE(board, nullptr);
      EXPECT_EQ(device_.logStartingWith("request "), std::vector<std::string>{PI_REQUEST}) << value;
    }
    expectNothingHeld();
  }
}

TEST_F(GpioBoardTest, EachWriteSetsTheEightDataLinesInOneGoAndTheEndReleasesThem) {
  const std::vector<std::uint8_t> written = {255, 0, 1, 2, 4, 8, 9, 0x10, 0x80, 0xA5, 3};
  {
    const auto board = opened(PI_BY_OFFSETS);
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(device_.requested(0));
    for (const std::uint8_t value : written) board->writeData(value);
    // The chip itself is not kept open: the request stands on its own.
    EXPECT_EQ(device_.log().size(), 3 + written.size()) << joined(device_.log());
  }
  const auto sets = device_.logStartingWith("set ");
  ASSERT_EQ(sets.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(testsupport::byteOnLines(sets[i], PI_OFFSETS), written[i]) << sets[i];
  }
  EXPECT_TRUE(device_.logStartingWith("refused").empty()) << joined(device_.log());
  EXPECT_EQ(device_.log().back(), "release gpiochip0");
  expectNothingHeld();
}

TEST_F(GpioBoardTest, StatusIsTheSwitchLevelAloneAndEdgesWakeTheWaitUntilRead) {
  const auto board = opened(PI_BY_OFFSETS);
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(board->reportsSwitchChanges());
  const int events = board->eventFd();
  ASSERT_GE(events, 0);
  // Nothing wired: the pull-up holds the line high.
  EXPECT_EQ(board->readStatus(), platform::STATUS_RELEASED);
  EXPECT_FALSE(readable(events));

  ASSERT_TRUE(device_.setInput(PI_SWITCH, false));
  EXPECT_TRUE(readable(events));
  EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED);
  EXPECT_FALSE(readable(events)) << "the edge stays queued";
  EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED);

  // A bouncing release: many edges queued, more than one read takes; one read drains them all
  // and sees the level as it is now.
  for (int bounce = 0; bounce < 40; ++bounce) ASSERT_TRUE(device_.queueEdge(PI_SWITCH, bounce % 2 == 0));
  ASSERT_TRUE(device_.setInput(PI_SWITCH, true));
  EXPECT_TRUE(readable(events));
  EXPECT_EQ(board->readStatus(), platform::STATUS_RELEASED);
  EXPECT_FALSE(readable(events));
  // Writes leave the switch alone.
  board->writeData(0);
  EXPECT_EQ(board->readStatus(), platform::STATUS_RELEASED);
}

// A check names each line as the chip does, with the header's pin only on the header's chip,
// and counts S2's bounces from the kernel's own edges, which a read of the level alone misses.
TEST_F(GpioBoardTest, TheLinesAreNamedAsTheChipNamesThemAndEachEdgeIsToldWithItsTime) {
  struct Case {
    const char* chips;
    const char* value;
    const char* d0;
    const char* s2;
  };
  const Case CASES[] = {
      {"pinctrl-bcm2711/58/pi", "gpio", "GPIO17 (line 17 of gpiochip0), header pin 11",
       "GPIO26 (line 26 of gpiochip0), header pin 37"},
      // Names like the header's on a chip that lacks some of them are no header's.
      {"expander/16/0=GPIO17,9=LED", "gpio:gpiochip0:0,1,2,3,4,5,6,7:9", "GPIO17 (line 0 of gpiochip0)",
       "LED (line 9 of gpiochip0)"},
      {"expander/16/", "gpio:gpiochip0:0,1,2,3,4,5,6,7:9", "line 0 of gpiochip0", "line 9 of gpiochip0"},
  };
  for (const Case& c : CASES) {
    configure({{"FAKE_GPIO_CHIPS", c.chips}});
    const auto board = opened(c.value);
    ASSERT_NE(board, nullptr) << c.chips;
    const platform::BoardLines lines = gpioBoardLines(*board);
    EXPECT_EQ(lines.data[0], c.d0);
    EXPECT_EQ(lines.switchLine, c.s2);
    EXPECT_EQ(lines.timing, platform::SwitchTiming::EVENTS);
  }

  {
  configure({});
  const auto board = opened(PI_BY_OFFSETS);
  ASSERT_NE(board, nullptr);
  std::vector<platform::SwitchChange> told;
  ASSERT_TRUE(board->listenToSwitch([&told](const platform::SwitchChange& change) { told.push_back(change); }));
  // A press that bounced twice: three edges, the level low at the end.
  ASSERT_TRUE(device_.queueEdge(PI_SWITCH, false));
  ASSERT_TRUE(device_.queueEdge(PI_SWITCH, true));
  ASSERT_TRUE(device_.setInput(PI_SWITCH, false));
  EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED);
  ASSERT_EQ(told.size(), 3U);
  EXPECT_TRUE(told[0].pressed);
  EXPECT_FALSE(told[1].pressed);
  EXPECT_TRUE(told[2].pressed);
  for (const platform::SwitchChange& change : told) ASSERT_TRUE(change.at.has_value());
  EXPECT_LE(*told[0].at, *told[1].at);
  EXPECT_LE(*told[1].at, *told[2].at);
  EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED);
  EXPECT_EQ(told.size(), 3U) << "an edge is told once";
  }

  configure({{"FAKE_GPIO_NO_IRQ", "1"}});
  const auto polled = opened(PI_BY_OFFSETS);
  ASSERT_NE(polled, nullptr);
  EXPECT_FALSE(polled->listenToSwitch([](const platform::SwitchChange&) {}));
  EXPECT_EQ(gpioBoardLines(*polled).timing, platform::SwitchTiming::POLLED);
}

// What the kernel refuses of S2's request, and what is asked instead: a driver that refuses the
// debounce period gets edges alone; a line without an interrupt can have neither edges nor the
// kernel's software debounce, so its level is polled, as a parallel port's switch is.
TEST_F(GpioBoardTest, WhatTheLineCannotGiveIsAskedWithout) {
  const std::string edgesOnly = PI_REQUEST.substr(0, PI_REQUEST.find(",debounce"));
  const std::string levelOnly = PI_REQUEST.substr(0, PI_REQUEST.find(",rising"));
  const struct {
    Settings settings;
    std::vector<std::string> requests;
    bool edges;
  } CASES[] = {
      {{{"FAKE_GPIO_NO_DEBOUNCE", "1"}}, {"request gpiochip0 refused debounce", edgesOnly}, true},
      {{{"FAKE_GPIO_NO_IRQ", "1"}}, {"request gpiochip0 refused edges", levelOnly}, false},
      {{{"FAKE_GPIO_NO_DEBOUNCE", "1"}, {"FAKE_GPIO_NO_IRQ", "1"}},
       {"request gpiochip0 refused debounce", "request gpiochip0 refused edges", levelOnly},
       false},
  };
  for (const auto& c : CASES) {
    configure(c.settings);
    SCOPED_TRACE(c.settings.back().first);
    const auto board = opened(PI_BY_OFFSETS);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(device_.logStartingWith("request "), c.requests) << joined(device_.log());
    EXPECT_EQ(board->reportsSwitchChanges(), c.edges);
    EXPECT_EQ(board->eventFd() >= 0, c.edges);
    ASSERT_TRUE(device_.setInput(PI_SWITCH, false));
    EXPECT_EQ(board->readStatus(), platform::STATUS_PRESSED);
    ASSERT_TRUE(device_.setInput(PI_SWITCH, true));
    EXPECT_EQ(board->readStatus(), platform::STATUS_RELEASED);
  }
}

TEST_F(GpioBoardTest, AFailedCallOnTheLinesEndsTheProgramAndNoneGoesUnnoticed) {
  // A chip that is gone is "device unavailable"; any other failure "device I/O error".
  const struct {
    const char* errnoName;
    int errorNumber;
  } cases[] = {{"ENODEV", runtime::ERROR_DEVICE_UNAVAILABLE},
               {"EIO", runtime::ERROR_DEVICE_IO},
               {"EPERM", runtime::ERROR_DEVICE_IO}};
  for (const auto& c : cases) {
    const auto board = opened(PI_BY_OFFSETS);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(device_.setInput(PI_SWITCH, false));
    setenv("FAKE_GPIO_VALUES_ERRNO", c.errnoName, 1);
    for (const char* step : {"write", "read"}) {
      try {
        if (std::string_view(step) == "write") {
          board->writeData(1);
        } else {
          board->readStatus();
        }
        ADD_FAILURE() << c.errnoName << ": no run-time error on the " << step;
      } catch (const runtime::RunTimeError& error) {
        EXPECT_EQ(error.errorNumber, c.errorNumber) << c.errnoName << " on the " << step;
      }
    }
    unsetenv("FAKE_GPIO_VALUES_ERRNO");
  }
}

struct FailureCase {
  const char* name;
  Settings settings;
  const char* value;
  std::vector<std::string> saying;
  int nodes = 1;
  bool needsNodes = true;
  gid_t gid = 0;
  mode_t mode = 0600;
};

TEST_F(GpioBoardTest, EachStartUpFailureIsOneLineNamingTheChipOrLineAndLeavesNothingHeld) {
  const std::string eio = std::strerror(EIO);
  const FailureCase CASES[] = {
      {"no chip at all", {{"FAKE_GPIO_CHIPS", ""}}, "gpio",
       {"no GPIO chip found (LEDBOARD_PORT=gpio)", "Linux GPIO character device"}, 0},
      {"no chip named so", {{"FAKE_GPIO_CHIPS", "pinctrl-bcm2711/58/pi;raspberrypi-exp-gpio/8/"}},
       "gpio:gpiochip5:1,2,3,4,5,6,7,8:9",
       {"no GPIO chip gpiochip5", "the chips are gpiochip0 [pinctrl-bcm2711], gpiochip1 [raspberrypi-exp-gpio];"}, 2},
      {"no chip of that label", {}, "gpio:pinctrl-rp1:1,2,3,4,5,6,7,8:9",
       {"no GPIO chip pinctrl-rp1", "the chips are gpiochip0 [pinctrl-bcm2711]"}},
      {"no chip at that path", {}, "gpio:/dev/gpiochip9:1,2,3,4,5,6,7,8:9", {"no GPIO chip /dev/gpiochip9"}},
      {"a device that is no chip", {}, "gpio:/dev/null:1,2,3,4,5,6,7,8:9", {"/dev/null is no GPIO chip"}, 1, false},
      {"the header's names on no chip", {{"FAKE_GPIO_CHIPS", "gpio-mockup-A/32/"}}, "gpio",
       {"no GPIO chip has a line named GPIO17 (D0", "gpiochip0 [gpio-mockup-A]", "gpio:CHIP:"}},
      {"a name the chip lacks", {}, "gpio:gpiochip0:17,27,22,23,24,25,5,6:BUTTON",
       {"gpiochip0 [pinctrl-bcm2711] has no line named BUTTON (S2"}, 1, false},
      {"lines on two chips", {{"FAKE_GPIO_CHIPS", "a/32/17=GPIO17,27=GPIO27,22=GPIO22,23=GPIO23,24=GPIO24,"
                                                  "25=GPIO25,5=GPIO5,6=GPIO6;b/32/26=GPIO26"}},
       "gpio", {"no GPIO chip has all nine lines (GPIO17 on gpiochip0,", "GPIO26 on gpiochip1)"}, 2},
      {"an offset past the chip's lines", {}, "gpio:gpiochip0:17,27,22,23,24,25,5,6:58",
       {"gpiochip0 [pinctrl-bcm2711] has no line 58 (S2", "0 to 57"}, 1, false},
      {"one line by name and by offset", {}, "gpio:gpiochip0:17,27,22,23,24,25,5,6:GPIO17",
       {"line 17 and line GPIO17 are the same line of gpiochip0", "(D0 and S2"}, 1, false},
      {"a busy line", {{"FAKE_GPIO_USED", "0:6=spi0 CS0"}}, "gpio",
       {"GPIO line GPIO6 (D7, line 6 of gpiochip0 [pinctrl-bcm2711]) is busy: \"spi0 CS0\" holds it"}},
      {"a busy line of nobody's", {{"FAKE_GPIO_USED", "0:26="}}, PI_BY_OFFSETS,
       {"GPIO line 26 of gpiochip0 [pinctrl-bcm2711] (S2) is busy: another driver or program"}, 1, false},
      {"no permission, a group that may", {{"FAKE_GPIO_OPEN_ERRNO", "EACCES"}}, "gpio",
       {"permission denied on /dev/gpiochip0, which belongs to group 4711", "usermod -aG 4711"}, 1, true, 4711, 0660},
      {"no permission, root only", {{"FAKE_GPIO_OPEN_ERRNO", "EACCES"}}, PI_BY_OFFSETS,
       {"permission denied on /dev/gpiochip0, which belongs to group root; give", "GROUP=\"gpio\", MODE=\"0660\""}},
      {"no permission on one of two chips", {{"FAKE_GPIO_CHIPS", "a/8/;pinctrl-bcm2711/58/pi"}, {"FAKE_GPIO_OPEN_ERRNO", "1:EPERM"}},
       "gpio", {"permission denied on /dev/gpiochip1"}, 2},
      {"a kernel without v2", {{"FAKE_GPIO_NO_V2", "1"}}, "gpio",
       {"gpiochip0 does not answer the GPIO v2 interface (the kernel is ", "Linux 5.10 or later"}},
      {"a kernel without v2, lines by offset", {{"FAKE_GPIO_NO_V2", "1"}}, PI_BY_OFFSETS,
       {"does not answer the GPIO v2 interface"}, 1, false},
      {"opening fails otherwise", {{"FAKE_GPIO_OPEN_ERRNO", "EIO"}}, PI_BY_OFFSETS,
       {"GPIO chip gpiochip0 (/dev/gpiochip0) cannot be opened: " + eio}, 1, false},
      {"the request fails otherwise", {{"FAKE_GPIO_REQUEST_ERRNO", "EIO"}}, PI_BY_OFFSETS,
       {"the GPIO lines of gpiochip0 [pinctrl-bcm2711] cannot be requested: " + eio}, 1, false},
  };
  std::string skipped;
  for (const FailureCase& c : CASES) {
    if (c.needsNodes && !testsupport::whyNoChipNodes().empty()) {
      skipped += std::string(skipped.empty() ? "" : ", ") + c.name;
      continue;
    }
    configure(c.settings, c.nodes, c.gid, c.mode);
    auto result = openBoard(c.value);
    const auto* message = std::get_if<std::string>(&result);
    ASSERT_NE(message, nullptr) << c.name;
    EXPECT_EQ(message->find('\n'), std::string::npos) << c.name << ": " << *message;
    for (const std::string& part : c.saying) {
      EXPECT_NE(message->find(part), std::string::npos)
          << c.name << "\n  message: " << *message << "\n  lacks: " << part;
    }
    expectNothingHeld();
    EXPECT_TRUE(device_.logStartingWith("set ").empty()) << c.name;
  }
  if (!skipped.empty()) {
    GTEST_SKIP() << "cases that need chip nodes in a private /dev (" << testsupport::whyNoChipNodes()
                 << ") were skipped: " << skipped;
  }
}

}  // namespace
}  // namespace boards

// Loads the fake device into this process: starts itself again with it preloaded, unless it is
// there already, so the tests always meet the fake and never a real chip.
int main(int argc, char** argv) {
  return testsupport::runTests(
      argc, argv, {.fakeLibrary = FAKE_GPIO_LIBRARY, .fakeSymbol = "fake_gpio_loaded", .privateDevices = true});
}
