// What a board tells a person of its lines: where each is wired, and how the board learns of
// its switch's changes. Each kind of board's row fills it in; a check and a picture of the
// board read it, knowing no kind.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace platform {

inline constexpr std::size_t BOARD_DATA_LINES = 8;  // D0-D7

// How the changes of S2 come to be known, which says how closely they can be timed.
enum class SwitchTiming {
  LEVEL,   // only as the level now (the virtual board's switch, pressed by keys and the mouse)
  POLLED,  // its level polled every millisecond: a change is timed to the read that saw it
  EVENTS,  // each change told by the board (edge events, reports), so bounces are seen
};

struct BoardLines {
  // The board in a few words, for the title of its picture: "parallel port parport0".
  std::string title;
  // Where D0 to D7 are wired, as the board knows them: "DB-25 pin 2", "Arduino pin 2".
  std::array<std::string, BOARD_DATA_LINES> data;
  std::string switchLine;  // where S2 is wired, the same way
  SwitchTiming timing = SwitchTiming::LEVEL;
  // How the changes come, in a few words: "GPIO edge events", "looked at every millisecond".
  std::string timingText;
};

}  // namespace platform
