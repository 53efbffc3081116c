// The real ledboard --list-ports on the project's fakes: the preloaded fake ppdev device, the
// preloaded fake GPIO chips with nodes in a private /dev, and serial device nodes made there.
// Each run answers with status 0, draws nothing, leaves the terminal as it was, and claims,
// requests or opens nothing it need not.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"
#include "support/fake_gpio_device.h"
#include "support/test_main.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds LONG = 20s;

struct Listing {
  std::vector<std::string> lines;
  std::string errors;
};

// ledboard --list-ports on the harness's terminal with `environment`; checks what every listing
// must be and gives its lines.
Listing listPorts(std::vector<std::string> environment) {
  TempDir dir;
  environment.insert(environment.begin(), {"LEDBOARD_PORT", "LEDBOARD_TRACE"});
  PtySession s(LEDBOARD_BINARY, {"--list-ports"}, {.environment = environment, .stderrFile = dir.file("stderr")});
  EXPECT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "drew on the terminal: " << s.output();
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  Listing listing;
  listing.errors = fileText(dir.file("stderr"));
  const std::string& text = s.output();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    listing.lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  EXPECT_TRUE(!listing.lines.empty() && listing.lines[0].starts_with("virtual ")) << text;
  return listing;
}

// The line for `value`, its words after the blanks that align them; empty when it is missing.
std::string wordsFor(const Listing& listing, const std::string& value) {
  for (const std::string& line : listing.lines) {
    if (!line.starts_with(value + "  ")) continue;
    return line.substr(line.find_first_not_of(' ', value.size()));
  }
  return {};
}

std::vector<std::string> preloaded(const char* library, std::vector<std::string> settings) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string before = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  settings.insert(settings.begin(), {std::string("LD_PRELOAD=") + library, "ASAN_OPTIONS=" + before + "verify_asan_link_order=0"});
  return settings;
}

TEST(ListPorts, NamesEachParallelPortAndWhetherItMayBeUsed) {
  TempDir dir;
  const std::string log = dir.file("ppdev.log");
  const std::vector<std::string> fake = {"FAKE_PPDEV_PORTS=2", "FAKE_PPDEV_LOG=" + log};
  {
    const Listing listing = listPorts(preloaded(FAKE_PPDEV_LIBRARY, fake));
    EXPECT_EQ(listing.errors, "");
    EXPECT_EQ(wordsFor(listing, "parport0"), "parallel port at 0x378; ppdev loaded, /dev/parport0 usable");
    EXPECT_EQ(wordsFor(listing, "parport1"), "parallel port at 0x278; ppdev loaded, /dev/parport1 usable");
  }
  std::vector<std::string> closed = fake;
  closed.push_back("FAKE_PPDEV_OPEN_ERRNO=EACCES");
  const Listing listing = listPorts(preloaded(FAKE_PPDEV_LIBRARY, closed));
  EXPECT_EQ(wordsFor(listing, "parport0"),
            "parallel port at 0x378; permission denied on /dev/parport0: join group lp (sudo usermod -aG lp $USER) "
            "and log in again");
  // Nothing was opened, so nothing was claimed.
  EXPECT_EQ(fileText(log), "");
}

TEST(ListPorts, NamesEachGpioChipAndMarksTheRaspberryPiHeader) {
  NEEDS_CHIP_NODES();
  testsupport::FakeGpioDevice device;
  testsupport::makeChipNodes(3);
  std::vector<std::string> settings = device.settings();
  settings.push_back("FAKE_GPIO_CHIPS=gpio-sim/16/;pinctrl-bcm2711/58/pi;other/8/");
  settings.push_back("FAKE_GPIO_OPEN_ERRNO=2:EACCES");
  const Listing listing = listPorts(preloaded(FAKE_GPIO_LIBRARY, settings));
  testsupport::makeChipNodes(0);
  EXPECT_EQ(listing.errors, "");
  EXPECT_EQ(wordsFor(listing, "gpio:gpiochip0:D0,...,D7:S2"), "GPIO chip gpiochip0 [gpio-sim], 16 lines; name nine of them");
  EXPECT_EQ(wordsFor(listing, "gpio"), "GPIO chip gpiochip1 [pinctrl-bcm2711], 58 lines, the Raspberry Pi header's");
  // A build not installed points to its own manual page, as --help does.
  const std::string closed = wordsFor(listing, "gpio:gpiochip2:D0,...,D7:S2");
  EXPECT_TRUE(closed.starts_with("GPIO chip gpiochip2; permission denied on /dev/gpiochip2 (group root, closed to "
                                 "ordinary users: see Permissions in man -l "))
      << closed;
  EXPECT_TRUE(closed.ends_with("doc/ledboard.1.gz)")) << closed;
  // Each chip was looked at and closed again; no line was requested.
  EXPECT_EQ(device.logStartingWith("open /dev/gpiochip2 failed").size(), 1U);
  EXPECT_EQ(device.logStartingWith("open ").size(), 3U);
  EXPECT_EQ(device.logStartingWith("close ").size(), 2U);
  EXPECT_TRUE(device.logStartingWith("request ").empty());
}

// On a machine without boards the real program says what it looked for, each kind in a line,
// with status 0.
TEST(ListPorts, AMachineWithoutBoardsIsToldWhatWasLookedFor) {
  NEEDS_CHIP_NODES();
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    const std::string name = entry.path().filename().string();
    for (const char* kind : {"gpiochip", "ttyACM", "ttyUSB"}) {
      if (name.starts_with(kind)) GTEST_SKIP() << "this machine has " << entry.path();
    }
  }
  if (std::filesystem::exists("/proc/sys/dev/parport")) GTEST_SKIP() << "this machine lists parallel ports";
  const Listing listing = listPorts({});
  EXPECT_EQ(listing.errors, "");
  const std::vector<std::string> expected = {
      "virtual  the virtual board, drawn in the terminal",
      "no parallel port: the system lists none; if the computer has one, load its drivers with \"sudo modprobe "
      "parport_pc ppdev\"",
      "no GPIO chip: there is no /dev/gpiochip*",
      "no USB serial device: there is no /dev/ttyACM* or /dev/ttyUSB* (an Arduino shows up as one when plugged in)",
      "a board on the network is not looked for: write firmata:socket://HOST:PORT (Firmata over TCP, such as "
      "StandardFirmataWiFi on port 3030) or firmata:rfc2217://HOST:PORT (a serial line that ser2net serves with RFC "
      "2217)",
  };
  EXPECT_EQ(listing.lines, expected);
}

// An Arduino resets when its serial device is opened: the listing must only look at the node.
TEST(ListPorts, NamesSerialDevicesWithoutOpeningThem) {
  NEEDS_CHIP_NODES();
  const std::string node = "/dev/ttyACM63";
  const std::string link = "/dev/serial/by-id/usb-ledboard_test_board-if00";
  group* dialout = ::getgrnam("dialout");
  // The node is /dev/null's device, so that an open would succeed and be seen.
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0660, makedev(1, 3)), 0) << std::strerror(errno);
  ASSERT_EQ(::chown(node.c_str(), 0, dialout != nullptr ? dialout->gr_gid : 20), 0);
  std::filesystem::create_directories("/dev/serial/by-id");
  std::filesystem::create_symlink("../../ttyACM63", link);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);

  const Listing listing = listPorts({});
  char events[4096];
  const ssize_t opened = ::read(watch, events, sizeof events);
  ::close(watch);
  std::filesystem::remove(link);
  std::filesystem::remove(node);

  EXPECT_EQ(listing.errors, "");
  const std::string words = wordsFor(listing, "firmata:" + node);
  EXPECT_TRUE(words.starts_with("serial device")) << words;
  EXPECT_TRUE(words.ends_with(", also " + link)) << words;
  EXPECT_LT(opened, 0) << "the serial device was opened";
}

// A chip's name that leads to a serial device: the node is a character device of another kind,
// as sysfs tells by its number, and is never opened; a loop of links is told as one, and a plain
// file with a serial device's name as what it is.
TEST(ListPorts, OpensNoSerialDeviceBehindAChipsName) {
  NEEDS_CHIP_NODES();
  const std::string node = "/dev/ttyACM62";
  // /dev/null's device, so that an open would succeed and be seen.
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0660, makedev(1, 3)), 0) << std::strerror(errno);
  std::filesystem::create_symlink("ttyACM62", "/dev/gpiochip4");
  std::filesystem::create_symlink("gpiochip5", "/dev/gpiochip5");
  std::ofstream("/dev/ttyUSB61").put('\n');  // a plain file with a serial device's name
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, node.c_str(), IN_OPEN), 0);

  const Listing listing = listPorts({});
  char events[4096];
  const ssize_t opened = ::read(watch, events, sizeof events);
  ::close(watch);
  for (const char* made : {"/dev/gpiochip4", "/dev/gpiochip5", "/dev/ttyACM62", "/dev/ttyUSB61"}) {
    std::filesystem::remove(made);
  }

  EXPECT_LT(opened, 0) << "the serial device was opened";
  EXPECT_EQ(listing.errors, "");
  // Nodes that are no boards get lines of their own that offer no --port value.
  const auto has = [&](const std::string& line) { return std::ranges::find(listing.lines, line) != listing.lines.end(); };
  EXPECT_TRUE(has("/dev/gpiochip4 is not a GPIO chip's device node, so it was left unopened"));
  EXPECT_TRUE(has("/dev/ttyUSB61 is a regular file, not a serial device, so it was left unopened"));
  EXPECT_EQ(wordsFor(listing, "gpio:gpiochip4:D0,...,D7:S2"), "");
  EXPECT_EQ(wordsFor(listing, "firmata:/dev/ttyUSB61"), "");
  EXPECT_EQ(wordsFor(listing, "gpio:gpiochip5:D0,...,D7:S2"),
            std::string("/dev/gpiochip5 cannot be looked at: ") + std::strerror(ELOOP));
  const std::string serial = wordsFor(listing, "firmata:" + node);
  EXPECT_TRUE(serial.starts_with("serial device")) << serial;
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) { return testsupport::runTests(argc, argv, {.privateDevices = true}); }
