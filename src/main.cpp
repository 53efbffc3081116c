// ledboard: wires the real platform to the frame and runs the driver's main sequence.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "console/board_panel.h"
#include "console/console.h"
#include "console/display.h"
#include "console/keyboard.h"
#include "console/redirected_display.h"
#include "console/terminal_display.h"
#include "console/terminal_io.h"
#include "console/terminal_view.h"
#include "console/text_screen.h"
#include "driver/program.h"
#include "machine/boards/board_table.h"
#include "machine/boards/virtual_board.h"
#include "machine/clock.h"
#include "machine/output_stream.h"
#include "machine/port_io.h"
#include "machine/program_frame.h"
#include "machine/random_generator.h"
#include "machine/signals.h"
#include "machine/terminal_restore.h"
#include "machine/trace.h"

namespace {

int setupFailure(const std::string& message) {
  std::fprintf(stderr, "ledboard: %s\n", message.c_str());
  return machine::EXIT_CODE_SETUP_FAILURE;
}

// The terminal the screen is drawn on: standard output, else the controlling terminal.
int openDisplayFd(bool outputIsTerminal) {
  if (outputIsTerminal) {
    return STDOUT_FILENO;
  }
  return ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

int run() {
  machine::installSignalHandlers();

  const machine::Redirection redirection{!::isatty(STDIN_FILENO), !::isatty(STDOUT_FILENO)};
  const char* term = std::getenv("TERM");
  const int displayFd = openDisplayFd(!redirection.output);
  if (displayFd >= 0 && !console::terminalCanPositionCursor(term)) {
    return setupFailure(std::string("the terminal (TERM=") + (term != nullptr ? term : "") +
                        ") cannot position the cursor; run ledboard in a terminal such as xterm, "
                        "or set TERM to the terminal's name");
  }

  machine::RealClock clock;
  // The board is chosen and a real port opened and claimed before anything is drawn.
  auto boardOpening = machine::openBoard(std::getenv("LEDBOARD_PORT"), machine::BoardContext{clock});
  if (const auto* message = std::get_if<std::string>(&boardOpening)) {
    return setupFailure(*message);
  }
  const machine::OpenedBoard chosen = std::move(std::get<machine::OpenedBoard>(boardOpening));
  machine::Board& board = *chosen.board;
  machine::VirtualBoard* const virtualBoard = chosen.virtualBoard;

  std::unique_ptr<machine::Trace> trace;
  if (const char* tracePath = std::getenv("LEDBOARD_TRACE"); tracePath != nullptr && *tracePath != '\0') {
    auto opened = machine::Trace::open(tracePath);
    if (auto* message = std::get_if<std::string>(&opened)) {
      return setupFailure(*message);
    }
    trace = std::move(std::get<std::unique_ptr<machine::Trace>>(opened));
  }

  const int keyFd = redirection.input ? -1 : STDIN_FILENO;
  machine::TerminalRestore restore(keyFd >= 0 ? keyFd : displayFd, displayFd);
  console::FdTerminal terminal(keyFd, displayFd >= 0 ? displayFd : STDOUT_FILENO);
  const console::TerminalSize size = terminal.size().value_or(console::TerminalSize{});
  console::TerminalDisplay terminalDisplay(size.columns, size.rows);
  console::TextScreen screen;

  std::unique_ptr<console::Keyboard> keyboard;
  console::TerminalKeyboard* terminalKeyboard = nullptr;
  if (redirection.input) {
    keyboard = std::make_unique<console::StreamKeyboard>(STDIN_FILENO, clock);
  } else {
    auto decoder = console::InputDecoder::open(term != nullptr ? term : "");
    if (!decoder) {
      return setupFailure("libtermkey, which reads the terminal's keys, cannot be set up (out of memory)");
    }
    auto keys = std::make_unique<console::TerminalKeyboard>(terminal, clock, std::move(*decoder));
    terminalKeyboard = keys.get();
    keyboard = std::move(keys);
  }
  restore.enterProgramMode();
  std::unique_ptr<console::BoardPanel> panel;
  if (virtualBoard) {
    // Space presses S2 on the virtual board from the moment it is typed, so that letting go of a
    // held Space lets go of the switch even while repeats still wait in the type-ahead queue;
    // the key itself still reaches the program as usual.
    keyboard->setArrivalListener([virtualBoard](const console::KeyString& key) {
      if (key == " ") {
        virtualBoard->pressFor(machine::SPACE_PRESS_TIME);
      }
    });
    // The board drawn beside the screen, changing with each write and each switch change.
    panel = std::make_unique<console::BoardPanel>(*virtualBoard);
    if (terminalKeyboard != nullptr) {
      panel->setMouseInput(true);
      terminalKeyboard->setMouseHandler([&panel](const console::MouseEvent& event) { panel->mouse(event); });
    }
  }
  console::NoOverlay noOverlay;
  console::UnseenDisplay unseen;
  std::optional<console::TerminalView> terminalView;
  if (displayFd >= 0) {
    terminalView.emplace(terminal, terminalDisplay, restore, panel ? static_cast<console::Overlay&>(*panel) : noOverlay);
  }
  console::Display& view = terminalView ? static_cast<console::Display&>(*terminalView) : unseen;
  machine::OutputStream standardOutput(STDOUT_FILENO);
  console::RedirectedDisplay redirectedDisplay(standardOutput, view);
  console::Console console(screen, *keyboard, redirection.output ? redirectedDisplay : view);
  if (virtualBoard) {
    virtualBoard->setChangeListener([&console] { console.refreshOverlay(); });
  }

  machine::PortIo ports(board, clock, trace.get());
  machine::RandomGenerator random;
  driver::Program program(console, ports, clock, random);
  return machine::runProgram(console, redirection, clock, [&program] { program.run(); });
}

}  // namespace

int main() {
  try {
    const int status = run();
    if (status == machine::EXIT_CODE_HANG_UP) {
      machine::endBySignal(SIGHUP);  // as the hang-up signal itself ends the program
    }
    return status;
  } catch (const std::bad_alloc&) {
    // Too little memory to start: the message alone, as the frame writes it before the program runs.
    static const char message[] = "Out of memory";
    [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, message, sizeof message - 1);
    return machine::EXIT_CODE_ERROR;
  }
}
