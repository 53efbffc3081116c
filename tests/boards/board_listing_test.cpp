#include "boards/board_listing.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boards/board_survey.h"
#include "boards/board_table.h"
#include "boards/firmata/firmata_board.h"
#include "boards/firmata/firmata_listing.h"
#include "boards/gpio/gpio_board.h"
#include "boards/gpio/gpio_listing.h"
#include "boards/parport/parallel_port.h"
#include "boards/parport/parport_listing.h"

namespace boards {
namespace {

// Always last: a board on the network cannot be found by looking, only written.
constexpr const char* NETWORK_LINE =
    "a board on the network is not looked for: write firmata:socket://HOST:PORT (Firmata over TCP, such as "
    "StandardFirmataWiFi on port 3030) or firmata:rfc2217://HOST:PORT (a serial line that ser2net serves with RFC "
    "2217)\n";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

NodeAccess denied(std::optional<NodeGroup> group) { return NodeAccess{false, std::move(group)}; }

// What each kind of board found, as its survey gathers it.
struct MachineBoards {
  std::vector<ListedParallelPort> parallelPorts;
  std::vector<ListedGpioChip> gpioChips;
  std::vector<ListedSerialDevice> serialDevices;
};

// The listing of those facts, each kind in the order and with the words its row gives.
std::string boardListing(const MachineBoards& boards, const std::string& manual = "man ledboard") {
  std::vector<KindFound> kinds;
  for (const BoardRow* row : shownBoardRows()) {
    if (row == &PARALLEL_PORT_ROW) {
      kinds.push_back({row, parallelPortLines(boards.parallelPorts, manual)});
    } else if (row == &GPIO_BOARD_ROW) {
      kinds.push_back({row, gpioChipLines(boards.gpioChips, manual)});
    } else if (row == &FIRMATA_ROW) {
      kinds.push_back({row, serialDeviceLines(boards.serialDevices, manual)});
    } else {
      kinds.push_back({row, row->survey(SurveyRoots{}, manual)});
    }
  }
  return boards::boardListing(kinds);
}

// Each board alone beside the virtual board: its line, as --port takes it and then its words.
TEST(BoardListing, EachBoardIsOneLineInTheFormPortTakes) {
  const auto port = [](bool ppdev, bool node, NodeAccess access) {
    return ListedParallelPort{"parport0", 0x378, "/dev/parport0", node, ppdev, std::move(access)};
  };
  ListedGpioChip pi{"gpiochip0", "/dev/gpiochip0", 0, "pinctrl-bcm2711", 58, true, {}};
  ListedGpioChip other{"gpiochip1", "/dev/gpiochip1", 0, "", 16, false, {}};
  ListedGpioChip closed{"gpiochip2", "/dev/gpiochip2", EACCES, "", 0, false, denied(NodeGroup{"gpio", true})};
  ListedGpioChip notAChip{"gpiochip3", "/dev/gpiochip3", ENOTTY, "", 0, false, {}};
  ListedSerialDevice uno{"/dev/ttyACM0", "/dev/serial/by-id/usb-Arduino_Uno-if00", "2341", "0043", "Arduino (www.arduino.cc)",
                         "", {}};
  ListedSerialDevice usb{"/dev/ttyUSB0", "", "1a86", "7523", "", "USB Serial", denied(NodeGroup{"dialout", true})};
  ListedSerialDevice bare{"/dev/ttyUSB1", "", "", "", "", "", denied(NodeGroup{"root", false})};
  const struct {
    MachineBoards boards;
    std::string line;
  } CASES[] = {
      {{{port(true, true, {})}, {}, {}}, "parport0  parallel port at 0x378; ppdev loaded, /dev/parport0 usable"},
      {{{port(false, false, {})}, {}, {}}, "parport0  parallel port at 0x378; ppdev is not loaded: \"sudo modprobe ppdev\""},
      {{{port(true, false, {})}, {}, {}}, "parport0  parallel port at 0x378; ppdev is loaded but there is no /dev/parport0"},
      {{{port(true, true, denied(NodeGroup{"lp", true}))}, {}, {}},
       "parport0  parallel port at 0x378; permission denied on /dev/parport0: join group lp (sudo usermod -aG lp "
       "$USER) and log in again"},
      {{{port(true, true, denied(NodeGroup{"root", false}))}, {}, {}},
       "parport0  parallel port at 0x378; permission denied on /dev/parport0 (group root, closed to ordinary users: "
       "see Permissions in man ledboard)"},
      {{{port(true, true, denied(std::nullopt))}, {}, {}},
       "parport0  parallel port at 0x378; permission denied on /dev/parport0: run as a user who may use it"},
      {{{}, {pi}, {}}, "gpio     GPIO chip gpiochip0 [pinctrl-bcm2711], 58 lines, the Raspberry Pi header's"},
      {{{}, {other}, {}}, "gpio:gpiochip1:D0,...,D7:S2  GPIO chip gpiochip1, 16 lines; name nine of them"},
      {{{}, {closed}, {}},
       "gpio:gpiochip2:D0,...,D7:S2  GPIO chip gpiochip2; permission denied on /dev/gpiochip2: join group gpio "
       "(sudo usermod -aG gpio $USER) and log in again"},
      {{{}, {notAChip}, {}}, "gpio:gpiochip3:D0,...,D7:S2  /dev/gpiochip3 does not answer as a GPIO chip"},
      {{{}, {}, {uno}},
       "firmata:/dev/ttyACM0  serial device, USB 2341:0043 Arduino (www.arduino.cc), also "
       "/dev/serial/by-id/usb-Arduino_Uno-if00"},
      {{{}, {}, {usb}},
       "firmata:/dev/ttyUSB0  serial device, USB 1a86:7523 USB Serial; permission denied on /dev/ttyUSB0: join group "
       "dialout (sudo usermod -aG dialout $USER) and log in again"},
      {{{}, {}, {bare}},
       "firmata:/dev/ttyUSB1  serial device; permission denied on /dev/ttyUSB1 (group root, closed to ordinary users: "
       "see Permissions in man ledboard)"},
  };
  for (const auto& c : CASES) {
    const std::vector<std::string> lines = linesOf(boardListing(c.boards));
    ASSERT_EQ(lines.size(), 5U) << c.line;  // a line for each kind found nowhere, and the network's
    EXPECT_TRUE(lines[0].starts_with("virtual ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" the virtual board, drawn in the terminal")) << lines[0];
    EXPECT_EQ(lines[1], c.line);
  }
  // The manual pointed to is the one this program is told it has.
  const MachineBoards closedPort{{port(true, true, denied(NodeGroup{"root", false}))}, {}, {}};
  EXPECT_EQ(linesOf(boardListing(closedPort, "man -l build/doc/ledboard.1.gz"))[1],
            "parport0  parallel port at 0x378; permission denied on /dev/parport0 (group root, closed to ordinary users: "
            "see Permissions in man -l build/doc/ledboard.1.gz)");
}

// The words line up past the values, up to a width; a device's own strings cannot act on the
// terminal.
TEST(BoardListing, WordsLineUpAndDeviceStringsArePrintable) {
  MachineBoards boards;
  boards.parallelPorts.push_back({"parport0", std::nullopt, "/dev/parport0", true, true, {}});
  boards.serialDevices.push_back({"/dev/ttyACM0", "", "2341", "0043", "\x1b]0;owned\x07", "", {}});
  boards.serialDevices.push_back({"/dev/ttyACM1", "/dev/serial/by-id/usb-a-very-long-name-if00", "", "", "", "", {}});
  const std::string text = boardListing(boards);
  EXPECT_EQ(text,
            "virtual               the virtual board, drawn in the terminal\n"
            "parport0              parallel port; ppdev loaded, /dev/parport0 usable\n"
            "firmata:/dev/ttyACM0  serial device, USB 2341:0043 \\e]0;owned\\x07\n"
            "firmata:/dev/ttyACM1  serial device, also /dev/serial/by-id/usb-a-very-long-name-if00\n"
            "no GPIO chip: there is no /dev/gpiochip*\n" +
                std::string(NETWORK_LINE));
  MachineBoards wide;
  wide.serialDevices.push_back({"/dev/serial-devices-of-a-long-name/ttyACM0", "", "", "", "", "", {}});
  EXPECT_EQ(linesOf(boardListing(wide))[1], "firmata:/dev/serial-devices-of-a-long-name/ttyACM0  serial device");
}

// A machine without boards: the listing says what it looked for, each kind in a line of its own.
TEST(BoardListing, AMachineWithoutBoardsIsToldWhatWasLookedFor) {
  EXPECT_EQ(boardListing({}),
            "virtual  the virtual board, drawn in the terminal\n"
            "no parallel port: the system lists none; if the computer has one, load its drivers with "
            "\"sudo modprobe parport_pc ppdev\"\n"
            "no GPIO chip: there is no /dev/gpiochip*\n"
            "no USB serial device: there is no /dev/ttyACM* or /dev/ttyUSB* (an Arduino shows up as one when plugged "
            "in)\n" +
                std::string(NETWORK_LINE));
}

// What a device says of itself is told on one line that reads left to right, its long strings cut.
TEST(BoardListing, DeviceStringsCannotTurnTheLineAroundAndAreCutToFitIt) {
  MachineBoards boards;
  boards.serialDevices.push_back({"/dev/ttyACM0", "/dev/serial/by-id/" + std::string(200, 'y'), "", "",
                                  "\xe2\x80\xae" "draoB", std::string(200, 'p'), {}});
  const std::vector<std::string> lines = linesOf(boardListing(boards));
  const auto serial =
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("firmata:"); });
  ASSERT_NE(serial, lines.end());
  EXPECT_EQ(*serial,
            "firmata:/dev/ttyACM0  serial device \\xe2\\x80\\xae" "draoB " + std::string(77, 'p') +
                "..., also /dev/serial/by-id/" + std::string(59, 'y') + "...");
}

// The gathering on a scratch tree laid out as /dev, /sys and /proc are: the kernel's list of
// parallel ports, the ttyACM and ttyUSB nodes in the order of their numbers, their by-id links
// and the USB device above each in sysfs.
class BoardSurvey : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ledboard-survey-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    roots_ = {(root_ / "dev").string(), (root_ / "sys").string(), (root_ / "proc").string()};
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  std::filesystem::path root_;
  SurveyRoots roots_;
};

// A chip's name may lead to anything: only a GPIO chip's node is opened (a serial device must
// never be, that resets an Arduino), a serial device's name may be a plain file, and a node that
// cannot be looked at is told by its errno.
TEST_F(BoardSurvey, OpensOnlyGpioChipsAndTellsEachProblemByItsErrno) {
  write(root_ / "proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
  write(root_ / "dev/ttyACM0", "");
  const std::filesystem::path dev = root_ / "dev";
  std::filesystem::create_symlink("ttyACM0", dev / "gpiochip4");
  for (const char* loop : {"gpiochip5", "ttyACM1", "parport0"}) std::filesystem::create_symlink(loop, dev / loop);
  std::filesystem::create_symlink("ttyUSB7", dev / "ttyUSB0");  // unplugged while listed
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dev / "ttyACM0").c_str(), IN_OPEN), 0);

  const std::vector<std::string> lines = linesOf(boardListing(surveyBoards(roots_)));
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the serial device was opened";
  ::close(watch);
  const auto wordsFor = [&](const std::string& value) {
    for (const std::string& line : lines) {
      if (line.starts_with(value + "  ")) return line.substr(line.find_first_not_of(' ', value.size()));
    }
    return std::string("(no line)");
  };
  const std::string loop = std::strerror(ELOOP);
  // Nodes that are no boards are told as such on lines of their own, offering no --port value.
  const auto has = [&](const std::string& line) { return std::ranges::find(lines, line) != lines.end(); };
  EXPECT_TRUE(has(roots_.dev + "/gpiochip4 is not a GPIO chip's device node, so it was left unopened"));
  EXPECT_TRUE(has(roots_.dev + "/ttyACM0 is a regular file, not a serial device, so it was left unopened"));
  EXPECT_EQ(wordsFor("gpio:gpiochip4:D0,...,D7:S2"), "(no line)");
  EXPECT_EQ(wordsFor("firmata:" + roots_.dev + "/ttyACM0"), "(no line)");
  EXPECT_EQ(wordsFor("gpio:gpiochip5:D0,...,D7:S2"), roots_.dev + "/gpiochip5 cannot be looked at: " + loop);
  EXPECT_EQ(wordsFor("firmata:" + roots_.dev + "/ttyACM1"),
            "serial device; " + roots_.dev + "/ttyACM1 cannot be looked at: " + loop);
  EXPECT_EQ(wordsFor("firmata:" + roots_.dev + "/ttyUSB0"),
            "serial device; " + roots_.dev + "/ttyUSB0 cannot be looked at: " + std::strerror(ENOENT));
  EXPECT_EQ(wordsFor("parport0"), "parallel port at 0x378; " + roots_.dev + "/parport0 cannot be looked at: " + loop);
}

TEST_F(BoardSurvey, ReadsTheParallelPortsTheKernelLists) {
  write(root_ / "proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
  write(root_ / "proc/sys/dev/parport/parport1/base-addr", "");
  write(root_ / "proc/sys/dev/parport/default/timeslice", "200\n");
  write(root_ / "dev/parport0", "");
  const std::vector<ListedParallelPort> ports = surveyParallelPorts(roots_);
  ASSERT_EQ(ports.size(), 2U);
  const ListedParallelPort& first = ports[0];
  EXPECT_EQ(first.name, "parport0");
  EXPECT_EQ(first.baseAddress, 0x378U);
  EXPECT_EQ(first.node, roots_.dev + "/parport0");
  EXPECT_TRUE(first.nodeExists);
  EXPECT_TRUE(first.ppdevLoaded);
  const ListedParallelPort& second = ports[1];
  EXPECT_EQ(second.baseAddress, std::nullopt);
  EXPECT_FALSE(second.nodeExists);
  EXPECT_FALSE(second.ppdevLoaded);
  // The module alone says ppdev is there, though it made no node.
  write(root_ / "sys/module/ppdev/refcnt", "0\n");
  EXPECT_TRUE(surveyParallelPorts(roots_)[1].ppdevLoaded);
}

TEST_F(BoardSurvey, FindsSerialDevicesWithTheirLinksAndUsbFacts) {
  for (const char* node : {"ttyACM10", "ttyACM2", "ttyUSB0", "ttyS0", "ttyACM", "ttyUSBx"}) write(root_ / "dev" / node, "");
  std::filesystem::create_directories(root_ / "dev/serial/by-id");
  std::filesystem::create_symlink("../../ttyACM2", root_ / "dev/serial/by-id/usb-Arduino_Uno_123-if00");
  std::filesystem::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");
  // An Arduino's interface, and a converter's port folder one level further down.
  const std::filesystem::path uno = root_ / "sys/devices/pci0000:00/usb1/1-1";
  write(uno / "idVendor", "2341\n");
  write(uno / "idProduct", "0043\n");
  write(uno / "manufacturer", "Arduino (www.arduino.cc)\n");
  std::filesystem::create_directories(uno / "1-1:1.0");
  const std::filesystem::path converter = root_ / "sys/devices/pci0000:00/usb1/1-2";
  write(converter / "idVendor", "1a86\n");
  write(converter / "idProduct", "7523\n");
  write(converter / "product", "USB Serial\n");
  std::filesystem::create_directories(converter / "1-2:1.0/ttyUSB0");
  std::filesystem::create_directories(root_ / "sys/class/tty/ttyACM2");
  std::filesystem::create_symlink(uno / "1-1:1.0", root_ / "sys/class/tty/ttyACM2/device");
  std::filesystem::create_directories(root_ / "sys/class/tty/ttyUSB0");
  std::filesystem::create_symlink(converter / "1-2:1.0/ttyUSB0", root_ / "sys/class/tty/ttyUSB0/device");

  const std::vector<ListedSerialDevice> devices = surveySerialDevices(roots_);
  ASSERT_EQ(devices.size(), 3U);
  const ListedSerialDevice& acm2 = devices[0];
  EXPECT_EQ(acm2.path, roots_.dev + "/ttyACM2");
  EXPECT_EQ(acm2.byId, roots_.dev + "/serial/by-id/usb-Arduino_Uno_123-if00");
  EXPECT_EQ(acm2.vendorId, "2341");
  EXPECT_EQ(acm2.productId, "0043");
  EXPECT_EQ(acm2.manufacturer, "Arduino (www.arduino.cc)");
  EXPECT_EQ(acm2.product, "");
  const ListedSerialDevice& acm10 = devices[1];
  EXPECT_EQ(acm10.path, roots_.dev + "/ttyACM10");
  EXPECT_EQ(acm10.byId, "");
  EXPECT_EQ(acm10.vendorId, "");
  const ListedSerialDevice& usb0 = devices[2];
  EXPECT_EQ(usb0.byId, roots_.dev + "/serial/by-id/usb-1a86_USB_Serial-if00-port0");
  EXPECT_EQ(usb0.vendorId, "1a86");
  EXPECT_EQ(usb0.product, "USB Serial");
  EXPECT_TRUE(surveyParallelPorts(roots_).empty());
  EXPECT_TRUE(surveyGpioChips(roots_).empty());
}

}  // namespace
}  // namespace boards
