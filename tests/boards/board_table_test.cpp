#include "boards/board_table.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "command_line.h"
#include "platform/virtual_board.h"
#include "runtime/printable_text.h"
#include "support/fake_clock.h"

namespace boards {
namespace {

using testsupport::FakeClock;

TEST(BoardTable, UnsetEmptyAndVirtualOpenTheVirtualBoard) {
  FakeClock clock;
  platform::Wait wait(clock);
  // A variable of blanks alone is an empty one (only --port refuses it, being a mistake there).
  for (const char* value : {static_cast<const char*>(nullptr), "", " \t", "virtual"}) {
    const std::string shown = value == nullptr ? "(unset)" : value;
    auto opened = openBoard(value, BoardContext{clock, wait});
    ASSERT_TRUE(std::holds_alternative<OpenedBoard>(opened))
        << shown << ": " << std::get<std::string>(opened);
    const OpenedBoard& board = std::get<OpenedBoard>(opened);
    EXPECT_EQ(board.name, "virtual") << shown;
    ASSERT_NE(board.virtualBoard, nullptr) << shown;
    EXPECT_EQ(static_cast<platform::Board*>(board.virtualBoard), board.board.get()) << shown;
  }
}

// The keywords in any case and blanks around a value are small mistakes a row would otherwise refuse.
TEST(BoardTable, KeywordsInAnyCaseAndBlanksAroundAValueAreRead) {
  for (const char* value : {"Virtual", "VIRTUAL", " virtual", "virtual\t", "GPIO", "Gpio:gpiochip0:1,2,3,4,5,6,7,8:9",
                            "Firmata:/dev/ttyACM0", "FIRMATA:/dev/ttyACM0", " 0x378 ", "\tparport0"}) {
    const auto parsed = parseBoardValue(value);
    EXPECT_TRUE(std::holds_alternative<BoardOpener>(parsed))
        << "'" << value << "': " << std::get<std::string>(parsed);
  }
  // What follows a keyword keeps its case: a device path is the user's own.
  const auto parsed = parseBoardValue("Firmata:dev/TTYACM0");
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_NE(std::get<std::string>(parsed).find("LEDBOARD_PORT=\"firmata:dev/TTYACM0\""), std::string::npos)
      << std::get<std::string>(parsed);
}

// A value no row knows gets one short line: the value, the nearest form when one is close, and
// where the rest is told.
TEST(BoardTable, ValuesNoRowKnowsGetTheNearestFormWhenOneIsClose) {
  const struct {
    const char* value;
    const char* quoted;  // as the message quotes it
    const char* meant;   // nullptr: no form is close
  } CASES[] = {
      {"LPT1", "LPT1", "parport0"},
      {"lpt2", "lpt2", "parport1"},
      {"COM1", "COM1", "firmata:/dev/ttyS0"},
      {"com3", "com3", "firmata:/dev/ttyS2"},
      {"virtaul", "virtaul", "virtual"},
      {" Vitrual ", "Vitrual", "virtual"},
      {"gpoi", "gpoi", "gpio"},
      {"gpi", "gpi", "gpio"},
      {"gpoi:gpiochip0:1,2,3,4,5,6,7,8:9", "gpoi:gpiochip0:1,2,3,4,5,6,7,8:9", "gpio:gpiochip0:1,2,3,4,5,6,7,8:9"},
      {"firmta:/dev/ttyACM0", "firmta:/dev/ttyACM0", "firmata:/dev/ttyACM0"},
      {"frimata", "frimata", "firmata:/dev/ttyACM0"},
      {"parport", "parport", "parport0"},
      {"parprt1", "parprt1", "parport1"},
      {"PARPORT2", "PARPORT2", "parport2"},
      {"parportA", "parportA", "parport0"},
      {"x", "x", nullptr},
      {"g", "g", nullptr},
      {"COM0", "COM0", nullptr},
      {"/tmp/x", "/tmp/x", nullptr},
      {"dev/parport0", "dev/parport0", nullptr},
      {"0x", "0x", nullptr},
      {"0x37g", "0x37g", nullptr},
      {"-888", "-888", nullptr},
      {"888.0", "888.0", nullptr},
      {"0x 378", "0x 378", nullptr},
      {"serial:/dev/ttyACM0", "serial:/dev/ttyACM0", nullptr},
  };
  for (const auto& c : CASES) {
    const auto parsed = parseBoardValue(c.value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.value;
    const std::string& message = std::get<std::string>(parsed);
    const std::string start = "LEDBOARD_PORT=\"" + std::string(c.quoted) + "\" names no board";
    const std::string hint = c.meant == nullptr ? "" : "; did you mean \"" + std::string(c.meant) + "\"?";
    EXPECT_EQ(message, start + hint + " (ledboard --help lists the forms, ledboard --list-ports the boards here)") << c.value;
  }
}

// A serial device or a GPIO chip without its board's prefix, or a port's printer device, would be
// looked for as a parallel port (or refused with every form): the message names the kind of
// device and the value meant.
TEST(BoardTable, DevicesOfOtherBoardsGivenBareNameTheirForm) {
  const struct {
    const char* value;
    const char* meant;
  } CASES[] = {
      {"/dev/ttyACM0", "write firmata:/dev/ttyACM0"},
      {"/dev/ttyUSB1", "write firmata:/dev/ttyUSB1"},
      {"/dev/serial/by-id/usb-Arduino_Uno-if00", "write firmata:/dev/serial/by-id/usb-Arduino_Uno-if00"},
      {"ttyACM0", "write firmata:/dev/ttyACM0"},
      {"/dev/gpiochip0", "or gpio:/dev/gpiochip0:D0,D1,D2,D3,D4,D5,D6,D7:S2"},
      {"gpiochip1", "or gpio:gpiochip1:D0,D1,D2,D3,D4,D5,D6,D7:S2"},
      {"/dev/ttyACM0:2,3,4,5,6,7,8,9:10", "write firmata:/dev/ttyACM0:2,3,4,5,6,7,8,9:10"},
      {"gpiochip0:17,27,22,23,24,25,5,6:26", "write gpio:gpiochip0:17,27,22,23,24,25,5,6:26"},
      {"/dev/lp0", "write parport0 (or /dev/parport0)"},
      {"lp1", "write parport1 (or /dev/parport1)"},
  };
  for (const auto& [value, meant] : CASES) {
    const auto parsed = parseBoardValue(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    const std::string& message = std::get<std::string>(parsed);
    EXPECT_TRUE(message.starts_with("LEDBOARD_PORT=\"" + std::string(value) + "\" is "))
        << message;
    EXPECT_NE(message.find(meant), std::string::npos) << message;
  }
  // A network address without its prefix, in any case.
  for (const char* value : {"socket://192.168.4.1:3030", "RFC2217://pi:2000:2,3,4,5,6,7,8,9:10"}) {
    const auto parsed = parseBoardValue(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    EXPECT_EQ(std::get<std::string>(parsed), "LEDBOARD_PORT=\"" + std::string(value) +
                                                 "\" is a network address: for an Arduino running Firmata write "
                                                 "firmata:" + value);
  }
  // Another tool's scheme for the same, with the form meant.
  for (const auto& [value, meant] : {std::pair{"tcp://192.168.4.1:3030", "firmata:socket://192.168.4.1:3030"},
                                     std::pair{"Telnet://pi:2000", "firmata:rfc2217://pi:2000"}}) {
    const auto parsed = parseBoardValue(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    EXPECT_EQ(std::get<std::string>(parsed), "LEDBOARD_PORT=\"" + std::string(value) +
                                                 "\" is a network address: for an Arduino running Firmata write " +
                                                 meant);
  }
  // The parallel port's own paths, and the prefixed forms, are still theirs.
  for (const char* value : {"/dev/parport0", "/dev/parports/0", "firmata:/dev/ttyACM0",
                            "gpio:/dev/gpiochip0:17,27,22,23,24,25,5,6:26"}) {
    EXPECT_TRUE(std::holds_alternative<BoardOpener>(parseBoardValue(value))) << value;
  }
}

// A udev link such as /dev/arduino is judged by the node it leads to, here made in a scratch
// folder: absolute and relative targets, a chain of links, and targets that need not exist.
TEST(BoardTable, LinksToDevicesOfOtherBoardsNameTheirFormWithTheLink) {
  char pattern[] = "/tmp/ledboard-links-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::filesystem::create_symlink("/dev/ttyACM7", dir / "arduino");
  std::filesystem::create_symlink("arduino", dir / "uno");
  std::filesystem::create_symlink("../../../../../../../../../dev/ttyUSB7", dir / "nano");
  std::filesystem::create_symlink("/dev/gpiochip7", dir / "header");
  const std::string serial =
      "is a serial device, not a parallel port: for an Arduino running StandardFirmata write firmata:";
  const std::string chip =
      "is a GPIO chip, not a parallel port: write gpio for the Raspberry Pi header's lines, or gpio:";
  const struct {
    const char* link;
    const std::string& meant;
  } CASES[] = {{"arduino", serial}, {"uno", serial}, {"nano", serial}, {"header", chip}};
  for (const auto& [link, meant] : CASES) {
    const std::string value = (dir / link).string();
    const auto parsed = parseBoardValue(value.c_str());
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    EXPECT_EQ(std::get<std::string>(parsed).find("LEDBOARD_PORT=\"" + value + "\" " + meant + value),
              0U)
        << std::get<std::string>(parsed);
  }
  std::filesystem::remove_all(dir);
}

// An argument given without --port is told how to write it when it is, or resembles, a board.
TEST(BoardTable, ABoardGivenAsAnArgumentIsToldHowToWriteIt) {
  const struct {
    const char* argument;
    std::optional<std::string> hint;
  } CASES[] = {
      {"/dev/ttyACM0",
       "'/dev/ttyACM0' is a serial device: for an Arduino running StandardFirmata write ledboard --port "
       "firmata:/dev/ttyACM0"},
      {"ttyUSB0", "'ttyUSB0' is a serial device: for an Arduino running StandardFirmata write ledboard --port "
                  "firmata:/dev/ttyUSB0"},
      {"/dev/gpiochip0",
       "'/dev/gpiochip0' is a GPIO chip: write ledboard --port gpio for the Raspberry Pi header's lines, or "
       "ledboard --port gpio:/dev/gpiochip0:D0,D1,D2,D3,D4,D5,D6,D7:S2 with the chip's lines for D0 to D7 and S2"},
      {"/dev/lp0", "'/dev/lp0' is the printer driver's device, not the port: write ledboard --port parport0 (or "
                   "/dev/parport0), the port as ppdev offers it"},
      {"parport0", "'parport0' names a board: write ledboard --port parport0"},
      {"firmata:/dev/ttyUSB0", "'firmata:/dev/ttyUSB0' names a board: write ledboard --port firmata:/dev/ttyUSB0"},
      {"Virtual", "'Virtual' names a board: write ledboard --port Virtual"},
      {"LPT1", "'LPT1' is no argument; for a board write ledboard --port parport0"},
      {"rfc2217://pi:2000", "'rfc2217://pi:2000' is a network address: for an Arduino running Firmata write "
                            "ledboard --port firmata:rfc2217://pi:2000"},
      {"firmata:socket://pi:3030", "'firmata:socket://pi:3030' names a board: write ledboard --port "
                                   "firmata:socket://pi:3030"},
      {"extra", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : CASES) EXPECT_EQ(boardArgumentHint(c.argument), c.hint) << c.argument;
}

// A value is read by the first row that recognises it: no two rows may claim the same value.
TEST(BoardTable, EachValueIsRecognisedByOneRowAtMost) {
  const char* const VALUES[] = {"",  "virtual", "parport0", "/dev/parport0", "0x378", "888", "0",
                                "gpio", "gpio:gpiochip0:1,2,3,4,5,6,7,8:9", "gpio:/dev/gpiochip0:x",
                                "firmata", "firmata:/dev/ttyACM0", "firmata:socket://h:1"};
  for (const char* value : VALUES) {
    int rows = 0;
    for (const BoardRow* row : boardTable()) rows += row->recognises(value) ? 1 : 0;
    EXPECT_EQ(rows, 1) << value;
  }
}

// A long value is repeated cut to fit a line, whichever part of it a message names and however
// far the board got before refusing it.
TEST(BoardTable, MessagesRepeatALongValueCutToFitALine) {
  FakeClock clock;
  platform::Wait wait(clock);
  const std::string name(200, 'x');
  for (const std::string& value :
       {name, "gpio:" + name, "gpio:" + name + ":1,2,3,4,5,6,7,8:9", "gpio:gpiochip0:1,2,3,4,5,6,7," + name + ":9",
        "firmata:" + name, "firmata:/dev/" + name, "firmata:/dev/ttyACM0:2,3,4,5,6,7,8," + name + ":10",
        "/dev/" + name, "/dev/ttyACM0" + name, "Gpoi:" + name, "firmata:socket://" + name + ":5000",
        "firmata:rfc2217://[" + name + "]:5000", "firmata:sockt://" + name + ":5000", "firmata:socket://h:5" + name, "firmata:" + name + "://h:5"}) {
    auto opened = openBoard(value.c_str(), BoardContext{clock, wait});
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << value;
    const std::string& message = std::get<std::string>(opened);
    EXPECT_EQ(message.find(std::string(runtime::SHOWN_VALUE_MOST, 'x')), std::string::npos) << message;
    EXPECT_NE(message.find("x..."), std::string::npos) << message;
    EXPECT_LT(message.size(), 600U) << message;
  }
}

// The help shows every row's forms, in the order a reader meets the kinds, on an 80-column
// terminal.
TEST(BoardTable, TheHelpShowsEveryRowsFormsAndFitsEightyColumns) {
  const std::string help = ledboard::helpText("man ledboard", boardForms());
  EXPECT_NE(help.find("  -p, --port=BOARD  the board (wins over LEDBOARD_PORT):\n"
                      "                      virtual                     the virtual board\n"
                      "                      parport0, /dev/parport0, 0x378\n"
                      "                                                  a parallel port\n"
                      "                      gpio, gpio:CHIP:D0,...,D7:S2\n"
                      "                                                  GPIO lines\n"
                      "                      firmata:DEVICE, firmata:DEVICE:D0,...,D7:S2\n"
                      "                                                  an Arduino running Firmata\n"
                      "                      firmata:socket://HOST:PORT, firmata:rfc2217://HOST:PORT\n"
                      "                                                  the same on the network\n"
                      "                    (D0,...,D7:S2: the lines or pins of D0 to D7 and of S2)\n"),
            std::string::npos)
      << help;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79U) << line;
}

}  // namespace
}  // namespace boards
