// ledboard: reads the command line and the environment once, opens the platform, and runs the program inside the frame.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "boards/board_listing.h"
#include "boards/board_survey.h"
#include "boards/board_table.h"
#include "check/board_check.h"
#include "command_line.h"
#include "console/console.h"
#include "console/input/keyboard.h"
#include "console/input/opening_keys.h"
#include "console/panel/board_view.h"
#include "console/screen/display.h"
#include "console/screen/redirected_display.h"
#include "console/screen/text_screen.h"
#include "console/terminal/terminal_display.h"
#include "console/terminal/terminal_io.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/terminal_view.h"
#include "console/terminal/window_title.h"
#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal_restore.h"
#include "platform/wait.h"
#include "platform/write_all.h"
#include "program/program.h"
#include "runtime/board_mirror.h"
#include "runtime/output_stream.h"
#include "runtime/port_io.h"
#include "runtime/printable_text.h"
#include "runtime/program_frame.h"
#include "runtime/random_generator.h"
#include "runtime/trace.h"

namespace {

// A failure at start-up: one line on standard error, and status 1 (a platform failure), or 2 (a
// setting that no part of the program reads, as a command line it does not take is).
struct SetupFailure {
  std::string message;
  int status = platform::EXIT_CODE_SETUP_FAILURE;
};

// One line on standard error; whatever of the user's it repeats cannot act on the terminal.
void writeMessage(const std::string& message) {
  std::fprintf(stderr, "ledboard: %s\n", runtime::printableText(message).c_str());
}

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, before anything else opens a
// descriptor: a closed standard input then reads as empty, a closed standard output loses what
// is printed, and no descriptor of ours is ever taken for a standard stream.
bool openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one, the ones below being open.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

// The board and trace the command line chose, each winning over its variable; `fromOption` says
// which came from the command line, whose messages then name the option.
struct Settings {
  const char* port = nullptr;
  bool portFromOption = false;
  const char* trace = nullptr;
  bool traceFromOption = false;
  bool check = false;  // the wiring check instead of the modes
  std::chrono::nanoseconds checkPace = check::STEP_PACE;
};

// LEDBOARD_CHECK_PACE: whole milliseconds from 10 to 60000; unset or empty, half a second.
std::chrono::nanoseconds checkPaceFrom(const char* value) {
  constexpr long LEAST = 10;
  constexpr long MOST = 60000;
  if (value == nullptr || *value == '\0') return check::STEP_PACE;
  long milliseconds = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || milliseconds > MOST) {
      milliseconds = -1;
      break;
    }
    milliseconds = milliseconds * 10 + (*c - '0');
  }
  if (milliseconds < LEAST || milliseconds > MOST) {
    throw SetupFailure{"LEDBOARD_CHECK_PACE=\"" + runtime::shownValue(value) +
                       "\" is no number of milliseconds from 10 to 60000; unset it for half a second a step"};
  }
  return std::chrono::milliseconds(milliseconds);
}

Settings settingsFrom(const ledboard::CommandLine& line) {
  Settings settings;
  settings.portFromOption = line.port.has_value();
  settings.port = line.port ? line.port->c_str() : std::getenv("LEDBOARD_PORT");
  settings.traceFromOption = line.trace.has_value();
  settings.trace = line.trace ? line.trace->c_str() : std::getenv("LEDBOARD_TRACE");
  settings.check = line.check;
  if (settings.check) settings.checkPace = checkPaceFrom(std::getenv("LEDBOARD_CHECK_PACE"));
  return settings;
}

// How to show the manual of this program: the kernel's link to it tells where it lies.
std::string manualCommand() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ledboard::manualCommand({}, {});
  const std::filesystem::path here = std::filesystem::current_path(error);
  return ledboard::manualCommand(program, error ? std::filesystem::path() : here);
}

// Answers --help, --version, --list-ports and a bad argument without touching the terminal or the board;
// nothing when the program is to run.
std::optional<int> answerCommandLine(const ledboard::CommandLine& line) {
  std::string text;
  switch (line.action) {
    case ledboard::CommandLine::Action::RUN:
      return std::nullopt;
    case ledboard::CommandLine::Action::REFUSE: {
      // A board written without --port is told how to write it.
      const auto hint = line.stray.empty() ? std::nullopt : boards::boardArgumentHint(line.stray);
      writeMessage(hint ? *hint : line.refusal);
      return platform::EXIT_CODE_USAGE;
    }
    case ledboard::CommandLine::Action::SHOW_HELP:
      text = ledboard::helpText(manualCommand(), boards::boardForms());
      break;
    case ledboard::CommandLine::Action::SHOW_VERSION:
      text = ledboard::versionText();
      break;
    case ledboard::CommandLine::Action::LIST_PORTS:
      text = boards::boardListing(boards::surveyBoards({}, manualCommand()));
      break;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw SetupFailure{std::string("cannot write to standard output: ") + std::strerror(errno)};
  }
  return platform::EXIT_CODE_NORMAL;
}

// The standard streams as found, and the terminal the program uses.
struct Streams {
  runtime::Redirection redirection;
  int keyFd;      // the terminal the keys come from; -1: standard input is redirected
  int displayFd;  // the terminal the screen is drawn on (standard output, else the controlling
                  // terminal); -1: none at all
};

Streams openTerminal(const char* term) {
  Streams streams{{!::isatty(STDIN_FILENO), !::isatty(STDOUT_FILENO)}, -1, -1};
  streams.keyFd = streams.redirection.input ? -1 : STDIN_FILENO;
  streams.displayFd = streams.redirection.output ? ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC) : STDOUT_FILENO;
  if (auto problem = console::terminalAccessProblem(streams.keyFd, streams.displayFd)) {
    throw SetupFailure{std::move(*problem)};
  }
  if (streams.displayFd >= 0) {
    if (auto problem = console::terminalTypeProblem(term, console::lookUpTerminalEntry(term))) {
      throw SetupFailure{std::move(*problem)};
    }
  }
  return streams;
}

// The board's value read by the kind of board it names, before anything else is looked at: a
// value that no kind reads is refused as a command line is, with status 2.
boards::BoardOpener readBoardValue(const Settings& settings) {
  auto parsed = boards::parseBoardValue(settings.port);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    throw SetupFailure{settings.portFromOption ? ledboard::asOptionText(std::move(*message)) : std::move(*message),
                       platform::EXIT_CODE_USAGE};
  }
  return std::move(std::get<boards::BoardOpener>(parsed));
}

// The start given up at a key typed while the board opened: status 130 for Ctrl+C, as a shell's
// interrupted command ends, and 1 for Esc, a start that did not happen.
SetupFailure gaveUp(const Settings& settings, console::OpeningKeys::GiveUp key) {
  const bool ctrlC = key == console::OpeningKeys::GiveUp::CTRL_C;
  std::string message = "gave up waiting for the board (LEDBOARD_PORT=" + std::string(settings.port ? settings.port : "") + "): " +
                        (ctrlC ? "Ctrl+C" : "Esc") + " was typed";
  return {settings.portFromOption ? ledboard::asOptionText(std::move(message)) : std::move(message),
          ctrlC ? platform::EXIT_CODE_INTERRUPTED : platform::EXIT_CODE_SETUP_FAILURE};
}

// The board chosen, opened (a real port claimed) before anything is drawn. While it opens, the
// keys typed are kept for the start screen, but Ctrl+C or Esc gives up at once: the board's
// opening is unwound, and with it the device, then the terminal, put back.
boards::OpenedBoard openBoardOrFail(const Settings& settings, const boards::BoardOpener& opener, platform::Clock& clock,
                                    platform::Wait& wait, console::OpeningKeys& keys) {
  wait.setWatch({[&keys] { return keys.source(); },
                 [&keys, &settings] {
                   if (const auto key = keys.poll()) throw gaveUp(settings, *key);
                 }});
  struct Unwatched {
    platform::Wait& wait;
    ~Unwatched() { wait.setWatch({}); }
  } unwatched{wait};
  auto opening = opener(boards::BoardContext{clock, wait});
  if (auto* message = std::get_if<std::string>(&opening)) {
    throw SetupFailure{settings.portFromOption ? ledboard::asOptionText(std::move(*message)) : std::move(*message)};
  }
  return std::move(std::get<boards::OpenedBoard>(opening));
}

// The trace file chosen, its header naming `board` written, or none; never the terminal of
// `screenFd`.
std::unique_ptr<runtime::Trace> openTrace(const Settings& settings, const std::string& board, int screenFd) {
  const char* path = settings.trace;
  if (path == nullptr || *path == '\0') {
    return nullptr;
  }
  auto opened = runtime::Trace::open(path, screenFd);
  if (auto* message = std::get_if<std::string>(&opened)) {
    throw SetupFailure{settings.traceFromOption ? ledboard::asOptionText(std::move(*message)) : std::move(*message)};
  }
  auto trace = std::move(std::get<std::unique_ptr<runtime::Trace>>(opened));
  trace->recordStart(board, std::time(nullptr));
  return trace;
}

// Trace lines that could not be written, told once after the terminal is put back, on a line of
// their own: by the normal end, or by an ending signal (out of memory too) from what is made
// ready here, whichever comes first.
class TraceLossNotice {
 public:
  TraceLossNotice(runtime::Trace* trace, bool fromOption) : trace_(trace), fromOption_(fromOption) {
    if (trace_ == nullptr) return;
    const std::string place = trace_->lossPlace();
    place_ = runtime::printableText(fromOption ? ledboard::asOptionText(place) : place);
    line_.resize(PREFIX.size() + runtime::Trace::lossReportRoom(place_) + 1);
    platform::setEndingNotice(&notice_);
  }
  ~TraceLossNotice() {
    if (trace_ != nullptr) platform::setEndingNotice(nullptr);
  }
  TraceLossNotice(const TraceLossNotice&) = delete;
  TraceLossNotice& operator=(const TraceLossNotice&) = delete;

  // The console that starts the message's line, from when it exists until it goes.
  void attach(runtime::FrameConsole* console) { console_ = console; }

  // The normal end's report, unless a signal told it.
  void report() {
    if (trace_ == nullptr) return;
    trace_->finish();
    if (const auto report = trace_->lossReport(); report && !told_.exchange(true)) {
      if (runtime::FrameConsole* console = console_.load()) console->beginMessageLine(STDERR_FILENO);
      writeMessage(fromOption_ ? ledboard::asOptionText(*report) : *report);
    }
  }

 private:
  static constexpr std::string_view PREFIX = "ledboard: ";

  static void tell(const void* self) { static_cast<const TraceLossNotice*>(self)->tellFromSignal(); }
  void tellFromSignal() const {
    std::span<char> room(line_);
    const std::string_view report = trace_->lossReport(room.subspan(PREFIX.size()), place_);
    if (report.empty() || told_.exchange(true)) return;
    std::copy(PREFIX.begin(), PREFIX.end(), room.begin());
    room[PREFIX.size() + report.size()] = '\n';
    if (runtime::FrameConsole* console = console_.load()) console->beginMessageLine(STDERR_FILENO);
    platform::writeBounded(STDERR_FILENO, std::string_view(room.data(), PREFIX.size() + report.size() + 1),
                           std::chrono::milliseconds{200});
  }

  runtime::Trace* trace_;
  bool fromOption_;                 // the file named by --trace, not by the variable
  std::string place_;               // the words naming the file, as the message says them
  mutable std::vector<char> line_;  // the signal's message is made here
  std::atomic<runtime::FrameConsole*> console_{nullptr};
  mutable std::atomic<bool> told_{false};
  const platform::EndingNotice notice_{&TraceLossNotice::tell, this};
};

std::unique_ptr<console::Keyboard> openKeyboard(const Streams& streams, console::TerminalIo& terminal,
                                                platform::Clock& clock, const char* term,
                                                console::KeyListeners listeners, const std::string& typedAhead) {
  if (streams.redirection.input) {
    return std::make_unique<console::StreamKeyboard>(STDIN_FILENO, std::move(listeners));
  }
  return std::make_unique<console::TerminalKeyboard>(terminal, clock, console::TerminalInput::forTerminal(term),
                                                     std::move(listeners), typedAhead);
}

// The terminal in the program's modes before the board opens: an Arduino's answer takes seconds,
// during which Ctrl+Z is a key as everywhere else, and Ctrl+C a key that gives up the start.
// Every ending puts the modes back as found, a start-up failure too.
struct ProgramModes {
  explicit ProgramModes(const Streams& streams)
      : restore(streams.keyFd >= 0 ? streams.keyFd : streams.displayFd, streams.displayFd) {
    restore.enterProgramMode();
  }
  platform::TerminalRestore restore;
};

// The screen's cells as the terminal shows them, sized as it is now.
console::TerminalDisplay sizedDisplay(console::TerminalIo& terminal) {
  const console::TerminalSize size = terminal.size().value_or(console::TerminalSize{});
  return console::TerminalDisplay(size.columns, size.rows);
}

// The screen drawn on the terminal with `overlay` beside it; none when there is no terminal to
// draw on. Where the 80 x 25 screen has no room for it, the hint for keys goes in the window's
// title.
std::unique_ptr<console::TerminalView> openTerminalView(const Streams& streams, console::TerminalIo& terminal,
                                                        console::TerminalDisplay& display,
                                                        platform::TerminalRestore& restore, console::Overlay& overlay,
                                                        const char* term, const boards::OpenedBoard& board,
                                                        bool check) {
  if (streams.displayFd < 0) {
    return nullptr;
  }
  auto view = std::make_unique<console::TerminalView>(terminal, display, restore, overlay);
  if (console::showsWindowTitle(term != nullptr ? term : "", console::lookUpStatusLine(term))) {
    if (check) {
      view->showTitle(console::checkTitleHint(board.name));
    } else {
      const console::TitleHints hints = console::titleHints(board.virtualBoard != nullptr, board.name);
      view->showTitle(hints.start);
      view->showModeTitle(hints.mode);
    }
  }
  return view;
}

// The check as the streams allow: its screen and keys on a terminal; one line per step and a
// single walk for a script.
check::CheckSettings checkSettings(const Settings& settings, const Streams& streams) {
  check::CheckSettings chosen;
  chosen.pace = settings.checkPace;
  chosen.lineByLine = streams.redirection.output;
  chosen.keys = !streams.redirection.input;
  chosen.once = streams.redirection.input || streams.redirection.output;
  return chosen;
}

// The objects of one run. Each member is made after the members it is handed, so it goes before
// them: the order of the members is the lifetime contract. A member that fails to open takes
// those made before it down with it, the terminal's modes put back last.
struct Run {
  Run(const Settings& settings, const boards::BoardOpener& opener, const char* term)
      : streams(openTerminal(term)),
        modes(streams),
        openingKeys(streams.keyFd, clock, console::TerminalInput::forTerminal(term)),
        board(openBoardOrFail(settings, opener, clock, wait, openingKeys)),
        arrivals(wait, *board.board),
        trace(openTrace(settings, board.name, streams.displayFd)),
        traceLosses(trace.get(), settings.traceFromOption),
        terminal(streams.keyFd, streams.displayFd >= 0 ? streams.displayFd : STDOUT_FILENO),
        boardView(board.virtualBoard, &mirror, board.lines.title, !streams.redirection.input),
        keyboard(openKeyboard(streams, terminal, clock, term, boardView.keyListeners(), openingKeys.takeBytes())),
        terminalDisplay(sizedDisplay(terminal)),
        terminalView(openTerminalView(streams, terminal, terminalDisplay, modes.restore, boardView.overlay(), term,
                                      board, settings.check)),
        view(terminalView ? static_cast<console::Display&>(*terminalView) : unseen),
        redirected(standardOutput, view),
        console(screen, *keyboard, wait, streams.redirection.output ? redirected : view),
        redraw(boardView, console),
        ports(*board.board, clock, trace.get(), board.virtualBoard != nullptr ? nullptr : &mirror),
        program(console, ports, clock, random),
        check(console, ports, *board.board, clock, board.lines, board.name, checkSettings(settings, streams)) {
    traceLosses.attach(&console);
  }
  ~Run() { traceLosses.attach(nullptr); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Streams streams;
  ProgramModes modes;
  platform::RealClock clock;
  platform::Wait wait{clock};        // the board's opening and then the console sleep in it
  console::OpeningKeys openingKeys;  // the keys typed while the board opens
  boards::OpenedBoard board;         // opened (a real port claimed) before anything is drawn
  platform::ArrivalsTaken arrivals;  // what the board's device sends taken in every sleep
  runtime::BoardMirror mirror;       // a real board as the ports last drove and read it, for its panel
  std::unique_ptr<runtime::Trace> trace;
  TraceLossNotice traceLosses;
  console::FdTerminal terminal;
  console::BoardView boardView;
  std::unique_ptr<console::Keyboard> keyboard;
  // The display chosen once: the screen drawn on the terminal (with the board's panel beside it),
  // or nowhere; printing as bytes on a redirected standard output.
  console::TerminalDisplay terminalDisplay;
  std::unique_ptr<console::TerminalView> terminalView;
  console::UnseenDisplay unseen{STDERR_FILENO};
  console::Display& view;
  runtime::OutputStream standardOutput{STDOUT_FILENO};
  console::RedirectedDisplay redirected;
  console::TextScreen screen;
  console::Console console;
  console::BoardView::RedrawOnChange redraw;
  runtime::PortIo ports;
  runtime::RandomGenerator random;
  program::Program program;
  check::BoardCheck check;  // run instead of the program by --check
};

// Opens everything and runs the program inside the frame. Returns the process's exit status.
int run(const Settings& settings) {
  const boards::BoardOpener opener = readBoardValue(settings);
  platform::installSignalHandlers();
  Run parts(settings, opener, std::getenv("TERM"));
  const int status = runtime::runProgram(parts.console, parts.streams.redirection, [&parts, &settings] {
    if (settings.check) parts.check.run();
    parts.program.run();
  });
  parts.modes.restore.restore();
  parts.traceLosses.report();
  return status;
}

// Where the program ends when an error cannot be thrown: with no memory left for the exception
// itself, the runtime gives up without one. Out of memory then ends as at start-up; anything else
// keeps the usual abort, whose signal puts the terminal back.
[[noreturn]] void onTerminate() {
  bool outOfMemory = std::current_exception() == nullptr;
  if (!outOfMemory) {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    } catch (...) {
    }
  }
  if (outOfMemory) {
    platform::endOutOfMemory();
  }
  std::abort();
}

// The first thing the process does, before any constructor of the program or of the libraries it
// loads: Ctrl+C and Ctrl+\ end nothing from the very start.
void ignoreInterruptKeysFirst(int, char**, char**) { platform::ignoreInterruptKeys(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const IGNORE_INTERRUPT_KEYS_FIRST)(int, char**, char**) =
    ignoreInterruptKeysFirst;

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(onTerminate);
  if (!openClosedStandardStreams()) {
    writeMessage(std::string("cannot open /dev/null for a closed standard stream: ") + std::strerror(errno));
    return platform::EXIT_CODE_SETUP_FAILURE;
  }
  int status = platform::EXIT_CODE_SETUP_FAILURE;
  try {
    const ledboard::CommandLine line = ledboard::parseCommandLine(argc, argv);
    if (line.action != ledboard::CommandLine::Action::RUN) {
      platform::restoreInterruptKeys();  // an answer without the board stops for the keys as usual
    }
    if (const auto answered = answerCommandLine(line)) {
      return *answered;
    }
    status = run(settingsFrom(line));
  } catch (const std::bad_alloc&) {
    // Too little memory to start: the message alone, as the frame writes it before the program runs.
    static const char message[] = "Out of memory";
    [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, message, sizeof message - 1);
    return platform::EXIT_CODE_ERROR;
  } catch (const SetupFailure& failure) {
    writeMessage(failure.message);
    return failure.status;
  } catch (const std::exception& failure) {
    writeMessage(failure.what());
    return platform::EXIT_CODE_SETUP_FAILURE;
  }
  if (status == platform::EXIT_CODE_HANG_UP) {
    platform::endBySignal(SIGHUP);  // everything is put back: end as the hang-up signal itself does
  }
  return status;
}
