#include "command_line.h"

#include <array>
#include <system_error>

#include "runtime/printable_text.h"
#include "runtime/spelling.h"
#include "runtime/version.h"

namespace ledboard {
namespace {

constexpr std::string_view SEE_HELP = " (see ledboard --help)";

// An option that takes a value, and where the value goes.
struct ValueOption {
  std::string_view name;   // "--port"
  std::string_view brief;  // "-p"
  std::string_view example;
  std::optional<std::string> CommandLine::*value;
};

constexpr std::array<ValueOption, 2> VALUE_OPTIONS = {{
    {"--port", "-p", "--port=parport0 or --port virtual (ledboard --list-ports shows the boards here)",
     &CommandLine::port},
    {"--trace", "-t", "--trace=ledboard.trace", &CommandLine::trace},
}};

constexpr std::string_view EVERY_OPTION[] = {"--help", "--version", "--list-ports", "--port", "--trace", "--check"};

// The boards' forms in two columns, the words under the values that leave them no room.
std::string boardForms(std::span<const boards::BoardForm> boards) {
  constexpr std::size_t VALUES_COLUMN = 22;
  constexpr std::size_t WORDS_COLUMN = 50;
  std::string text;
  for (const boards::BoardForm& form : boards) {
    text.append(VALUES_COLUMN, ' ');
    text += form.values;
    const std::size_t reached = VALUES_COLUMN + form.values.size();
    if (reached < WORDS_COLUMN) {
      text.append(WORDS_COLUMN - reached, ' ');
    } else {
      text += "\n";
      text.append(WORDS_COLUMN, ' ');
    }
    text += form.words;
    text += "\n";
  }
  return text;
}

CommandLine refused(std::string text, std::string stray = {}) {
  CommandLine line;
  line.action = CommandLine::Action::REFUSE;
  line.refusal = std::move(text);
  line.stray = std::move(stray);
  return line;
}

std::string inQuotes(std::string_view argument) { return "'" + runtime::shownValue(argument) + "'"; }

std::string unknownOption(std::string_view argument) {
  const std::string_view name = argument.substr(0, argument.find('='));
  for (const std::string_view option : EVERY_OPTION) {
    if (name.size() > 2 && runtime::isTypoOf(name.substr(2), option.substr(2))) {
      return "unknown option " + inQuotes(argument) + "; did you mean " + std::string(option) + "?" +
             std::string(SEE_HELP);
    }
  }
  // "-tFILE" is refused rather than read: "-trace=x" would otherwise trace to "race=x".
  for (const ValueOption& option : VALUE_OPTIONS) {
    if (argument.starts_with(option.brief) && !argument.starts_with("--")) {
      return "unknown option " + inQuotes(argument) + "; write " + std::string(option.brief) + " and its value apart, or " +
             std::string(option.name) + "=VALUE" + std::string(SEE_HELP);
    }
  }
  return "unknown option " + inQuotes(argument) + std::string(SEE_HELP);
}

CommandLine::Action answerOf(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return CommandLine::Action::SHOW_HELP;
  if (argument == "--version" || argument == "-V") return CommandLine::Action::SHOW_VERSION;
  if (argument == "--list-ports") return CommandLine::Action::LIST_PORTS;
  return CommandLine::Action::RUN;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (optionsEnded || !argument.starts_with('-') || argument == "-") {
      return refused("unexpected argument " + inQuotes(argument) + ": ledboard takes only options" +
                         std::string(SEE_HELP),
                     std::string(argument));
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--check") {
      line.check = true;
      continue;
    }
    if (const CommandLine::Action answer = answerOf(argument); answer != CommandLine::Action::RUN) {
      if (line.action == CommandLine::Action::RUN) line.action = answer;
      continue;
    }
    const ValueOption* option = nullptr;
    std::optional<std::string_view> value;
    for (const ValueOption& candidate : VALUE_OPTIONS) {
      if (argument == candidate.name || argument == candidate.brief) {
        option = &candidate;
      } else if (argument.starts_with(std::string(candidate.name) + "=")) {
        option = &candidate;
        value = argument.substr(candidate.name.size() + 1);
      }
      if (option != nullptr) break;
    }
    if (option == nullptr) return refused(unknownOption(argument));
    const std::string written = value ? std::string(argument.substr(0, argument.size() - value->size()))
                                      : std::string(argument);
    if (!value) {
      // A following option is no value: "-p --trace x" misses the board, it is not named "--trace".
      if (i + 1 == argc || std::string_view(argv[i + 1]).starts_with('-')) {
        return refused(std::string(argument) + " needs a value, such as " + std::string(option->example));
      }
      value = argv[++i];
    }
    if (value->empty()) {
      return refused(written + " is given an empty value; name one, such as " + std::string(option->example));
    }
    // Blanks around a board are dropped, so a board of blanks alone would be no board at all.
    if (option->name == "--port" && value->find_first_not_of(" \t") == std::string_view::npos) {
      return refused(written + " is given only blanks; name a board, such as " + std::string(option->example));
    }
    if (line.*(option->value)) {
      return refused(std::string(option->name) + " is given twice (" + inQuotes(*(line.*(option->value))) +
                     " and " + inQuotes(*value) + "); give it once");
    }
    line.*(option->value) = std::string(*value);
  }
  return line;
}

std::string helpText(std::string_view manual, std::span<const boards::BoardForm> boards) {
  return "Usage: ledboard [--port=BOARD] [--trace=FILE] [--check]\n"
         "       ledboard --list-ports | --help | --version\n"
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
         "While it runs, the terminal's window title names these keys, on terminals that\n"
         "show a title (the xterm family, VTE, kitty, foot, tmux and screen panes...);\n"
         "the title found is put back (or cleared) at the end.\n"
         "\n"
         "The virtual board is drawn beside the screen when the terminal has at least\n"
         "108 columns and 18 rows, or below it from 36 rows and 49 columns; else, with\n"
         "more than 25 rows and at least 68 columns, a one-line strip under the screen\n"
         "shows it. On a smaller terminal (80 x 25, or 100 x 25) nothing shows the\n"
         "board, but Space still presses S2.\n"
         "\n"
         "Options:\n"
         "  -p, --port=BOARD  the board (wins over LEDBOARD_PORT):\n" +
         boardForms(boards) +
         "                    (D0,...,D7:S2: the lines or pins of D0 to D7 and of S2)\n"
         "  -t, --trace=FILE  a file that gets a line per write and per changed read\n"
         "                    (wins over LEDBOARD_TRACE)\n"
         "  --check           check the board's wiring instead of running the programs:\n"
         "                    each data line lit alone for half a second, then all,\n"
         "                    none and the digits 0 to 9, with where each line is wired\n"
         "                    and what should light, and S2 as read (presses, bounces);\n"
         "                    Right and Left step, P pauses, 0-7 hold a line, Esc, Q or\n"
         "                    Ctrl+C end; with standard output redirected, one line\n"
         "                    per step for one walk\n"
         "  --list-ports      list the boards this machine offers, as --port takes them,\n"
         "                    and exit; nothing is opened for good or changed\n"
         "  -h, --help        show this text and exit\n"
         "  -V, --version     show the version and exit\n"
         "  --                ends the options; nothing may follow it\n"
         "\n"
         "Environment:\n"
         "  LEDBOARD_PORT     the board, as --port takes it; unset or empty is the\n"
         "                    virtual board\n"
         "  LEDBOARD_TRACE    the trace file, as --trace takes it\n"
         "  LEDBOARD_CHECK_PACE\n"
         "                    how long each step of --check stays, in milliseconds\n"
         "                    (10 to 60000; 500 when unset)\n"
         "  TERM              the terminal's type; it must be able to position the cursor\n"
         "\n"
         "The manual: " + std::string(manual) + "\n";
}

std::string manualCommand(const std::filesystem::path& program, const std::filesystem::path& workingDirectory) {
  const std::filesystem::path beside = program.parent_path() / "doc" / "ledboard.1.gz";
  std::error_code error;
  if (program.empty() || !std::filesystem::is_regular_file(beside, error)) return "man ledboard";
  const std::filesystem::path below = beside.lexically_relative(workingDirectory);
  const bool isBelow = !below.empty() && *below.begin() != "..";
  return "man -l " + (isBelow ? below : beside).string();
}

std::string versionText() { return "ledboard " + std::string(runtime::PROGRAM_VERSION) + "\n"; }

std::string asOptionText(std::string message) {
  // Advice first, the plain names last: "unset LEDBOARD_PORT" would read as "unset --port".
  constexpr std::pair<std::string_view, std::string_view> REWORDINGS[] = {
      {"unset LEDBOARD_PORT", "write --port virtual"},
      {"set LEDBOARD_PORT to", "give --port"},
      {"LEDBOARD_PORT", "--port"},
      {"LEDBOARD_TRACE", "--trace"},
  };
  for (const auto& [from, to] : REWORDINGS) {
    for (std::size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size())) {
      message.replace(at, from.size(), to);
    }
  }
  return message;
}

}  // namespace ledboard
