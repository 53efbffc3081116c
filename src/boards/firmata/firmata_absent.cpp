/*
 * Builds FIRMATA_ROW from the recogniser and hint that the row in firmata_board.cpp uses too; both
 * define the same name, so a program can link only one of them.
 */
#include "boards/absent_row.h"
#include "boards/firmata/firmata_choice.h"
#include "boards/firmata/firmata_row.h"

namespace boards {
namespace {

constexpr AbsentKind FIRMATA{.recognises = isFirmataValue,
                             .formHint = firmataFormHint,
                             .keyword = "firmata",
                             .prefixed = true,
                             .board = "an Arduino running Firmata",
                             .boards = "Arduinos running Firmata",
                             .option = "LEDBOARD_FIRMATA"};

}  // namespace

const BoardRow FIRMATA_ROW = absentRow<FIRMATA>();

}  // namespace boards
