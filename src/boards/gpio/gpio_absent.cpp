/*
 * Defines the same GPIO_BOARD_ROW as gpio_board.cpp, so a program can link only one of the two;
 * this one comes from absentRow and names no function that opens lines.
 */
#include "boards/absent_row.h"
#include "boards/gpio/gpio_choice.h"
#include "boards/gpio/gpio_row.h"

namespace boards {
namespace {

constexpr AbsentKind GPIO_LINES{.recognises = asksForGpio,
                                .formHint = gpioFormHint,
                                .keyword = "gpio",
                                .prefixed = true,
                                .board = "GPIO lines",
                                .boards = "GPIO lines",
                                .option = "LEDBOARD_GPIO"};

}  // namespace

const BoardRow GPIO_BOARD_ROW = absentRow<GPIO_LINES>();

}  // namespace boards
