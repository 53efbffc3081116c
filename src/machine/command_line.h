// The command line: ledboard runs without arguments; --help and --version answer and end.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// The program's version, from the build (the project() line of the top CMakeLists.txt).
inline constexpr std::string_view PROGRAM_VERSION = LEDBOARD_VERSION;

// Exit status after a bad argument.
inline constexpr int EXIT_CODE_USAGE = 2;

struct CommandLine {
  enum class Action { RUN, SHOW_HELP, SHOW_VERSION, REFUSE };
  Action action = Action::RUN;
  std::string refused;  // REFUSE: the first argument not understood, as given
};

// Reads argv[1] onwards: none runs the program; --help, -h, --version and -V answer (the first
// of them decides), and any other argument is refused. A lone "--" ends the options.
CommandLine parseCommandLine(int argc, const char* const* argv);

// What --help prints: what the program does, its keys, its environment, where the manual is.
std::string helpText();
// What --version prints: "ledboard VERSION" and a line end.
std::string versionText();
// The line for a refused argument, pointing at --help; without "ledboard: ".
std::string refusalText(std::string_view argument);

}  // namespace machine
