// The command line: ledboard runs with no arguments or with the board and trace options;
// --help, --version and --list-ports answer and end.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "boards/board_row.h"

namespace ledboard {

struct CommandLine {
  enum class Action { RUN, SHOW_HELP, SHOW_VERSION, LIST_PORTS, REFUSE };
  Action action = Action::RUN;
  std::optional<std::string> port;   // --port's value, which wins over LEDBOARD_PORT
  std::optional<std::string> trace;  // --trace's value, which wins over LEDBOARD_TRACE
  bool check = false;                // --check: the wiring check runs instead of the modes
  // REFUSE: the line that says what is wrong, without "ledboard: ".
  std::string refusal;
  // REFUSE because of an argument that is no option: that argument, as given (it may be a board
  // written without --port); empty otherwise.
  std::string stray;
};

// Reads argv[1] onwards. --help (-h), --version (-V) and --list-ports answer, the first of them
// deciding; --port VALUE (-p VALUE, --port=VALUE) and --trace FILE (-t FILE, --trace=FILE) are
// taken once each; --check runs the wiring check. An unknown option, an option without its value
// (a following argument that begins with '-' is none), one given twice, or any other argument
// refuses the whole line. A lone "--" ends the options.
CommandLine parseCommandLine(int argc, const char* const* argv);

// What --help prints: what the program does, its keys, its options with `boards` (each kind of
// board's forms, which the board table gives) and environment, and `manual`, the command that
// shows the manual.
std::string helpText(std::string_view manual, std::span<const boards::BoardForm> boards);
// The command that shows the manual of the program at `program` (its real path). A program in
// its build folder, not installed, has its manual page beside it there (doc/ledboard.1.gz), which
// `man -l` reads, named from `workingDirectory` when it lies below it; any other is installed,
// its manual where man looks: "man ledboard".
std::string manualCommand(const std::filesystem::path& program, const std::filesystem::path& workingDirectory);
// What --version prints: "ledboard VERSION" and a line end.
std::string versionText();

// A board or trace message written about LEDBOARD_PORT or LEDBOARD_TRACE, reworded for a value
// that came from --port or --trace.
std::string asOptionText(std::string message);

}  // namespace ledboard
