// Prints how many bytes ledboard writes to its terminal for the start screen, the counter screen
// and one digit, with a check through libvterm that what arrived draws the right screen; the
// digits on the virtual board and on a real port (the fake ppdev device the port tests preload),
// whose mirror is drawn beside the screen where there is room.
//
// Usage: ledboard_bytes [--dump]   (--dump also prints each stream measured, escaped)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "pty_harness.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t START_SCREEN_TARGET = 700;
// The start screen is complete once the program has written nothing for this long.
constexpr std::chrono::milliseconds QUIET = 300ms;
constexpr std::chrono::milliseconds LONG = 20s;
// A little over the settle delay that follows each digit.
constexpr std::chrono::milliseconds SETTLE_DELAY = 1100ms;

// Palette indices the terminal shows for the PC colours the screens use.
constexpr int BLUE = 4;
constexpr int BLACK = 0;
constexpr int LIGHT_GREY = 7;
constexpr int WHITE = 15;
constexpr int LIGHT_RED = 9;
constexpr int LIGHT_MAGENTA = 13;

struct ExpectedRow {
  int row;
  int column;  // where the text's first character stands
  const char* text;
  int foreground;
  bool blink;
};

const ExpectedRow START_ROWS[] = {
    {5, 18, "**************************************", WHITE, false},
    {6, 26, "Quorvelinkatronix", WHITE, false},
    {7, 23, "---LED Display Driver---", WHITE, false},
    {8, 18, "**************************************", WHITE, false},
    {10, 18, "MAKE SURE THAT THE COMPUTER DRIVEN LED", LIGHT_RED, false},
    {11, 12, "DISPLAY BOARD IS CONNECTED TO THE PARALLEL COMPUTER", LIGHT_RED, false},
    {12, 18, "PORT AND APPLY POWER TO THE CIRCUIT", LIGHT_RED, false},
    {15, 14, "PRESS THE D KEY TO BEGIN THE DICE PROGRAM", LIGHT_MAGENTA, true},
    {17, 14, "PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM", LIGHT_MAGENTA, true},
    {19, 14, "PRESS THE R KEY TO BEGIN THE RANDOM NUMBER SELECTOR", LIGHT_MAGENTA, true},
};

const ExpectedRow COUNTER_ROWS[] = {
    {1, 26, "COUNTER PROGRAM", LIGHT_RED, false},
    {4, 20, "PRESS THE SWITCH (S2) TO COUNT", LIGHT_RED, false},
    {5, 16, "PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM", LIGHT_RED, false},
};

// What is wrong with the rows shown, or "" when they are right; rows past the terminal are skipped.
std::string checkRows(const e2e::PtySession& session, const ExpectedRow* rows, std::size_t count) {
  std::string problems;
  for (std::size_t i = 0; i < count; ++i) {
    const ExpectedRow& want = rows[i];
    if (want.row > session.rows()) {
      continue;
    }
    const std::string text = session.rowText(want.row);
    const std::size_t at = static_cast<std::size_t>(want.column - 1);
    if (text.compare(at, std::strlen(want.text), want.text) != 0) {
      problems += " row " + std::to_string(want.row) + " reads '" + session.rowTextTrimmed(want.row) + "';";
      continue;
    }
    const e2e::Cell first = session.cell(want.row, want.column);
    if (first.fg != want.foreground || first.bg != BLUE || first.blink != want.blink) {
      problems += " row " + std::to_string(want.row) + " colours fg " + std::to_string(first.fg) +
                  " bg " + std::to_string(first.bg) + (first.blink ? " blink" : "") + ";";
    }
  }
  return problems;
}

// Rows 1-24 blue across the grid's 80 columns, row 25 light grey on black, the rest blank
// (unless the board panel stands there; row 26 holds the board's strip where the panel has no room).
std::string checkBackground(const e2e::PtySession& session, bool panelOutside) {
  std::string problems;
  for (int row = 1; row <= session.rows(); ++row) {
    for (int col = 1; col <= session.cols(); ++col) {
      const e2e::Cell cell = session.cell(row, col);
      const bool inGrid = row <= 25 && col <= 80;
      bool right = true;
      if (!inGrid) {
        right = panelOutside || row == 26 || (cell.bg == e2e::DEFAULT_COLOR && cell.text == " ");
      } else if (row <= 24) {
        right = cell.bg == BLUE;
      } else {
        right = cell.bg == BLACK && cell.fg == LIGHT_GREY && cell.text == " ";
      }
      if (!right) {
        problems += " cell " + std::to_string(row) + "," + std::to_string(col) + " bg " +
                    std::to_string(cell.bg) + ";";
        return problems;  // one is enough to say it is wrong
      }
    }
  }
  return problems;
}

void printSanity(const std::string& what, const std::string& problems) {
  std::printf("  drawn right (%s): %s\n", what.c_str(), problems.empty() ? "yes" : ("NO:" + problems).c_str());
}

// Escaped form of a byte stream: ESC as \e, other control bytes as \xNN.
std::string escaped(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1b) {
      out += "\\e";
    } else if (byte < 0x20 || byte == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// Starts ledboard on a cols x rows terminal and returns once its start screen is complete.
bool startScreen(e2e::PtySession& session) {
  return session.waitForText("RANDOM NUMBER SELECTOR", LONG) && session.waitQuiet(QUIET, LONG);
}

// `panel`: the terminal leaves room for the virtual board's panel beside the grid.
void measureStartScreen(int cols, int rows, bool dump, bool panel = false) {
  e2e::PtySession session(LEDBOARD_BINARY, {}, {.cols = cols, .rows = rows});
  if (!startScreen(session)) {
    std::printf("start screen at %dx%d: did not appear\n", cols, rows);
    return;
  }
  const std::size_t bytes = session.output().size();
  // The target is for the screen's own size; other sizes are printed for comparison.
  if (cols == 80 && rows == 25) {
    std::printf("start screen bytes at %dx%d: %zu (target <= %zu)%s\n", cols, rows, bytes,
                START_SCREEN_TARGET, bytes <= START_SCREEN_TARGET ? "" : "  MISSES TARGET");
  } else {
    std::printf("start screen bytes at %dx%d: %zu (for comparison; the target is for 80x25)%s\n", cols, rows,
                bytes, panel ? ", with the board panel beside the grid" : "");
  }
  std::string problems = checkRows(session, START_ROWS, std::size(START_ROWS)) + checkBackground(session, panel);
  if (session.cursorVisible()) {
    problems += " cursor visible;";
  }
  if (session.everUsedAltScreen()) {
    problems += " alternate screen used;";
  }
  printSanity(panel ? "texts, colours, blink, cursor hidden" : "texts, colours, blink, blank rest, cursor hidden",
              problems);
  if (dump) {
    std::printf("  stream: %s\n", escaped(session.output()).c_str());
  }
}

// The board a counter runs on: how it is chosen, and how its switch is pressed (true) and let go.
struct CountedBoard {
  const char* name;
  std::vector<std::string> environment;
  std::function<void(bool)> press;
};

// The virtual board: Space presses the switch when it arrives, for a quarter of a second, and
// letting go is its own.
CountedBoard virtualBoard(e2e::PtySession*& session) {
  return {"the virtual board", {"LEDBOARD_PORT"}, [&session](bool pressed) {
            if (pressed) session->send(" ");
          }};
}

// A real port: the fake ppdev device serves the status byte from a file, replaced in one step.
CountedBoard realPort(const std::string& statusPath) {
  const auto serve = [statusPath](int status) {
    const std::string next = statusPath + ".next";
    if (FILE* file = std::fopen(next.c_str(), "w")) {
      std::fprintf(file, "%d\n", status);
      std::fclose(file);
      std::rename(next.c_str(), statusPath.c_str());
    }
  };
  serve(0x7F);
  return {"a real port (fake ppdev)",
          {std::string("LD_PRELOAD=") + FAKE_PPDEV_LIBRARY, "LEDBOARD_PORT=parport0",
           "FAKE_PPDEV_STATUS_FILE=" + statusPath},
          [serve](bool pressed) { serve(pressed ? 0x6F : 0x7F); }};
}

void measureCounter(int cols, int rows, bool dump, const CountedBoard& board, e2e::PtySession*& running) {
  e2e::PtySession session(LEDBOARD_BINARY, {}, {.cols = cols, .rows = rows, .environment = board.environment});
  running = &session;
  if (!startScreen(session)) {
    std::printf("counter: start screen did not appear\n");
    return;
  }
  std::size_t mark = session.output().size();
  session.send("c");
  if (!session.waitForText("PRESS ESCAPE", LONG) || !session.waitQuiet(QUIET, LONG)) {
    std::printf("counter screen: did not appear\n");
    return;
  }
  std::printf("counter screen bytes after 'c' at %dx%d: %zu (the echoed 'c' line, clear, 5 lines)\n", cols, rows,
              session.output().size() - mark);
  printSanity("counter screen", checkRows(session, COUNTER_ROWS, std::size(COUNTER_ROWS)));
  if (dump) {
    std::printf("  stream: %s\n", escaped(session.output().substr(mark)).c_str());
  }

  // Ten presses: the digits 0 to 9, the last one with its line end; then 0 on the next row.
  std::vector<std::size_t> digitBytes;
  std::string problems;
  for (int press = 0; press <= 10; ++press) {
    const int digit = press % 10;
    const int row = 6 + press / 10;
    const int col = 1 + 2 * digit;
    mark = session.output().size();
    // A press during the settle delay would be over before the switch is read again, so
    // each waits it out.
    board.press(true);
    const bool shown = session.waitUntil(
        [&] { return session.cell(row, col).text == std::to_string(digit); }, LONG);
    board.press(false);
    const auto settled = std::chrono::steady_clock::now() + SETTLE_DELAY;
    session.waitQuiet(QUIET, LONG);
    std::this_thread::sleep_until(settled);
    if (!shown) {
      problems += " digit " + std::to_string(digit) + " not at " + std::to_string(row) + "," +
                  std::to_string(col) + ";";
      break;
    }
    digitBytes.push_back(session.output().size() - mark);
    if (dump) {
      std::printf("  digit %d stream: %s\n", digit, escaped(session.output().substr(mark)).c_str());
    }
  }
  if (!digitBytes.empty()) {
    std::printf("one digit after a press on %s at %dx%d: %zu bytes (digit 0)\n", board.name, cols, rows,
                digitBytes[0]);
    std::printf("  each digit 0..9 then 0 again:");
    std::size_t total = 0;
    for (const std::size_t n : digitBytes) {
      std::printf(" %zu", n);
      total += n;
    }
    std::printf("\n  on average: %.0f bytes a digit\n", static_cast<double>(total) / static_cast<double>(digitBytes.size()));
  }
  printSanity("digits 0-9 on row 6, 0 on row 7", problems);
  running = nullptr;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const bool dump = argc > 1 && std::strcmp(argv[1], "--dump") == 0;
  std::printf("ledboard_bytes: bytes ledboard writes to an xterm-256color pseudo-terminal\n");
  std::printf("binary: %s\n", LEDBOARD_BINARY);
  try {
    bench::measureStartScreen(80, 25, dump);
    bench::measureStartScreen(100, 30, dump);
    bench::measureStartScreen(80, 24, dump);
    bench::measureStartScreen(120, 30, dump, true);
    e2e::PtySession* running = nullptr;
    const bench::CountedBoard simulated = bench::virtualBoard(running);
    bench::measureCounter(80, 25, dump, simulated, running);
    bench::measureCounter(120, 30, dump, simulated, running);
    char directory[] = "/tmp/ledboard_bytes_port_XXXXXX";
    if (::mkdtemp(directory) == nullptr) {
      std::printf("ledboard_bytes: cannot make a directory for the fake port\n");
      return 1;
    }
    const std::string statusPath = std::string(directory) + "/status";
    const bench::CountedBoard port = bench::realPort(statusPath);
    bench::measureCounter(80, 25, dump, port, running);
    bench::measureCounter(120, 30, dump, port, running);
    std::remove(statusPath.c_str());
    ::rmdir(directory);
  } catch (const std::exception& error) {
    std::printf("ledboard_bytes: %s\n", error.what());
    return 1;
  }
  return 0;
}
