/*
 * Fills the parallel port's place in the board table when libieee1284 is not built in: the form
 * test and the hint still apply, and the words here name the option and package.
 */
#include "boards/absent_row.h"
#include "boards/parport/parport_choice.h"
#include "boards/parport/parport_row.h"

namespace boards {
namespace {

constexpr AbsentKind PARALLEL_PORT{.recognises = isParportValue,
                                   .formHint = parportFormHint,
                                   .board = "a parallel port",
                                   .boards = "parallel ports",
                                   .option = "LEDBOARD_PARPORT",
                                   .package = "libieee1284-3-dev"};

}  // namespace

const BoardRow PARALLEL_PORT_ROW = absentRow<PARALLEL_PORT>();

}  // namespace boards
