// The board table of a build without the parallel port, the GPIO board and the Firmata board:
// this binary links each kind's absent row, whatever the build's options.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "boards/board_listing.h"
#include "boards/board_survey.h"
#include "boards/board_table.h"
#include "command_line.h"

namespace boards {
namespace {

std::string refusalOf(const char* value) {
  auto parsed = parseBoardValue(value);
  if (!std::holds_alternative<std::string>(parsed)) return "(read as a board)";
  return std::get<std::string>(parsed);
}

const std::string PARPORT_TAIL = ", but this ledboard is built without parallel ports: build it with cmake "
                                 "-DLEDBOARD_PARPORT=ON (which needs libieee1284-3-dev), or choose a board it has "
                                 "(ledboard --list-ports shows them)";
const std::string GPIO_TAIL = ", but this ledboard is built without GPIO lines: build it with cmake -DLEDBOARD_GPIO=ON, "
                              "or choose a board it has (ledboard --list-ports shows them)";
const std::string FIRMATA_TAIL = ", but this ledboard is built without Arduinos running Firmata: build it with cmake "
                                 "-DLEDBOARD_FIRMATA=ON, or choose a board it has (ledboard --list-ports shows them)";

// Every value the kind reads, however wrong its details, and its devices written in another form,
// are refused as a kind this build lacks, not read as another kind or as no board.
TEST(AbsentBoards, TheKindsValuesAreRefusedNamingTheKindAndItsOption) {
  const struct {
    const char* value;
    std::string message;
  } CASES[] = {
      {"parport0", "LEDBOARD_PORT=\"parport0\" names a parallel port" + PARPORT_TAIL},
      {" 0x378 ", "LEDBOARD_PORT=\"0x378\" names a parallel port" + PARPORT_TAIL},
      {"0x0", "LEDBOARD_PORT=\"0x0\" names a parallel port" + PARPORT_TAIL},
      {"/dev/parport0", "LEDBOARD_PORT=\"/dev/parport0\" names a parallel port" + PARPORT_TAIL},
      // The printer driver's device, which the port's hint would rename.
      {"/dev/lp0", "LEDBOARD_PORT=\"/dev/lp0\" names a parallel port" + PARPORT_TAIL},
      {"GPIO", "LEDBOARD_PORT=\"gpio\" names GPIO lines" + GPIO_TAIL},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8:9", "LEDBOARD_PORT=\"gpio:gpiochip0:1,2,3,4,5,6,7,8:9\" names GPIO lines" + GPIO_TAIL},
      {"gpio:nonsense", "LEDBOARD_PORT=\"gpio:nonsense\" names GPIO lines" + GPIO_TAIL},
      {"/dev/gpiochip0", "LEDBOARD_PORT=\"/dev/gpiochip0\" names GPIO lines" + GPIO_TAIL},
      {"Firmata:/dev/ttyACM0", "LEDBOARD_PORT=\"firmata:/dev/ttyACM0\" names an Arduino running Firmata" + FIRMATA_TAIL},
      {"firmata:socket://localhost:3030",
       "LEDBOARD_PORT=\"firmata:socket://localhost:3030\" names an Arduino running Firmata" + FIRMATA_TAIL},
      {"/dev/ttyACM0", "LEDBOARD_PORT=\"/dev/ttyACM0\" names an Arduino running Firmata" + FIRMATA_TAIL},
  };
  for (const auto& c : CASES) EXPECT_EQ(refusalOf(c.value), c.message) << c.value;
}

// The virtual board stays, and a value of no kind is still no board.
TEST(AbsentBoards, TheVirtualBoardStaysAndOtherValuesNameNoBoard) {
  for (const char* value : {static_cast<const char*>(nullptr), "", "virtual", "VIRTUAL"}) {
    EXPECT_TRUE(std::holds_alternative<BoardOpener>(parseBoardValue(value))) << (value ? value : "(unset)");
  }
  EXPECT_EQ(refusalOf("x"), "LEDBOARD_PORT=\"x\" names no board (ledboard --help lists the forms, ledboard "
                            "--list-ports the boards here)");
}

// An argument given without --port is told the same as the variable.
TEST(AbsentBoards, ADeviceGivenAsAnArgumentIsRefusedAsTheKind) {
  EXPECT_EQ(boardArgumentHint("/dev/ttyACM0"), "'/dev/ttyACM0' names an Arduino running Firmata" + FIRMATA_TAIL);
}

// --list-ports gives a line for each kind left out, where its boards would be, and looks for none
// of them; --help shows the forms of the virtual board alone.
TEST(AbsentBoards, TheListingSaysEachKindIsNotInTheBuildAndTheHelpLeavesItsFormsOut) {
  const SurveyRoots nowhere{"/nonexistent/dev", "/nonexistent/sys", "/nonexistent/proc"};
  EXPECT_EQ(boardListing(surveyBoards(nowhere)),
            "virtual  the virtual board, drawn in the terminal\n"
            "no parallel ports: this ledboard is built without them; build it with cmake -DLEDBOARD_PARPORT=ON "
            "(which needs libieee1284-3-dev)\n"
            "no GPIO lines: this ledboard is built without them; build it with cmake -DLEDBOARD_GPIO=ON\n"
            "no Arduinos running Firmata: this ledboard is built without them; build it with cmake "
            "-DLEDBOARD_FIRMATA=ON\n");
  const auto forms = boardForms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].values, "virtual");
  const std::string help = ledboard::helpText("man ledboard", forms);
  EXPECT_EQ(help.find("parport0, /dev/parport0"), std::string::npos) << help;
}

}  // namespace
}  // namespace boards
