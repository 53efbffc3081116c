#include "machine/command_line.h"

namespace machine {

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    CommandLine::Action action = CommandLine::Action::REFUSE;
    if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      action = CommandLine::Action::SHOW_HELP;
    } else if (!optionsEnded && (argument == "--version" || argument == "-V")) {
      action = CommandLine::Action::SHOW_VERSION;
    } else if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (action == CommandLine::Action::REFUSE) {
      return CommandLine{action, std::string(argument)};
    }
    if (line.action == CommandLine::Action::RUN) line.action = action;
  }
  return line;
}

std::string helpText() {
  return "Usage: ledboard [--help | --version]\n"
         "\n"
         "Drives a hobby LED display board from an 80 x 25 colour text screen drawn in\n"
         "this terminal: a counter, a dice and a random number selector, each stepped\n"
         "by the board's switch S2. Without a board it runs on a virtual board.\n"
         "\n"
         "Keys:\n"
         "  C, D, R     at the start screen: the counter, the dice, the random numbers\n"
         "  Space       presses S2 on the virtual board; hold it to hold the switch down\n"
         "  Esc         ends the program while it waits for the switch\n"
         "\n"
         "The virtual board is drawn beside the screen when the terminal has at least\n"
         "108 columns and 18 rows, or below it from 36 rows and 49 columns; else, with\n"
         "more than 25 rows and at least 68 columns, a one-line strip under the screen\n"
         "shows it. On a smaller terminal (80 x 25, or 100 x 25) nothing shows the\n"
         "board, but Space still presses S2.\n"
         "\n"
         "Environment:\n"
         "  LEDBOARD_PORT   the board; unset or empty is the virtual board:\n"
         "                    virtual                       the virtual board\n"
         "                    parport0, /dev/parport0, 0x378\n"
         "                                                  a parallel port\n"
         "                    gpio, gpio:CHIP:D0,...,D7:S2  GPIO lines\n"
         "                    firmata:DEVICE, firmata:DEVICE:D0,...,D7:S2\n"
         "                                                  an Arduino running Firmata\n"
         "                  (D0,...,D7:S2: the lines or pins of D0 to D7 and of S2)\n"
         "  LEDBOARD_TRACE  a file that gets a line per write and per changed read\n"
         "  TERM            the terminal's type; it must be able to position the cursor\n"
         "\n"
         "Options:\n"
         "  -h, --help      show this text and exit\n"
         "  -V, --version   show the version and exit\n"
         "  --              ends the options; nothing may follow it\n"
         "\n"
         "The manual: man ledboard\n";
}

std::string versionText() { return "ledboard " + std::string(PROGRAM_VERSION) + "\n"; }

std::string refusalText(std::string_view argument) {
  return "unknown argument '" + std::string(argument) + "'; ledboard takes no arguments but --help and --version (see ledboard --help)";
}

}  // namespace machine
