#include "command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ledboard {
namespace {

using Action = CommandLine::Action;

CommandLine parse(const std::vector<const char*>& given) {
  std::vector<const char*> arguments{"ledboard"};
  arguments.insert(arguments.end(), given.begin(), given.end());
  return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

std::string shown(const std::vector<const char*>& arguments) {
  std::ostringstream text;
  for (const char* argument : arguments) text << " '" << argument << "'";
  return text.str();
}

TEST(CommandLine, ReadsTheAnsweringOptions) {
  const struct {
    std::vector<const char*> arguments;
    Action action;
  } CASES[] = {
      {{}, Action::RUN},
      {{"--"}, Action::RUN},
      {{"--help"}, Action::SHOW_HELP},
      {{"-h"}, Action::SHOW_HELP},
      {{"--version"}, Action::SHOW_VERSION},
      {{"-V"}, Action::SHOW_VERSION},
      {{"-V", "--help"}, Action::SHOW_VERSION},
      {{"--help", "-V"}, Action::SHOW_HELP},
      {{"--port", "gpio", "--help"}, Action::SHOW_HELP},
      {{"--list-ports"}, Action::LIST_PORTS},
      {{"--list-ports", "-h"}, Action::LIST_PORTS},
      {{"-V", "--list-ports"}, Action::SHOW_VERSION},
  };
  for (const auto& c : CASES) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, c.action) << shown(c.arguments);
    EXPECT_EQ(line.refusal, "") << shown(c.arguments);
  }
}

TEST(CommandLine, TakesTheBoardAndTheTraceInEveryWriting) {
  const struct {
    std::vector<const char*> arguments;
    std::optional<std::string> port;
    std::optional<std::string> trace;
  } CASES[] = {
      {{"--port=parport0"}, "parport0", std::nullopt},
      {{"--port", "firmata:/dev/ttyACM0"}, "firmata:/dev/ttyACM0", std::nullopt},
      {{"-p", "gpio"}, "gpio", std::nullopt},
      {{"--trace=t.log"}, std::nullopt, "t.log"},
      {{"--trace", "/tmp/t"}, std::nullopt, "/tmp/t"},
      {{"-t", "t", "-p", "virtual"}, "virtual", "t"},
      // The value is taken as written; the board table reads it.
      {{"--port= virtual "}, " virtual ", std::nullopt},
      {{"--port=a=b"}, "a=b", std::nullopt},
      {{"-t", "x", "--"}, std::nullopt, "x"},
  };
  for (const auto& c : CASES) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, Action::RUN) << shown(c.arguments) << ": " << line.refusal;
    EXPECT_EQ(line.port, c.port) << shown(c.arguments);
    EXPECT_EQ(line.trace, c.trace) << shown(c.arguments);
  }
}

TEST(CommandLine, RefusesTheWholeLineWithOneClearReason) {
  const struct {
    std::vector<const char*> arguments;
    const char* says;
    const char* stray;  // the argument main may hint a board for
  } CASES[] = {
      {{"--port"}, "--port needs a value, such as --port=parport0", ""},
      {{"-p"}, "-p needs a value", ""},
      {{"-t", "--port=gpio"}, "-t needs a value, such as --trace=", ""},
      {{"--port=", "--help"}, "--port= is given an empty value", ""},
      {{"--trace="}, "--trace= is given an empty value", ""},
      {{"--port= "}, "--port= is given only blanks; name a board, such as --port=parport0", ""},
      {{"-p", " \t "}, "-p is given only blanks", ""},
      {{"--port=gpio", "-p", "virtual"}, "--port is given twice ('gpio' and 'virtual'); give it once", ""},
      {{"-t", "a", "--trace=a"}, "--trace is given twice", ""},
      {{"--bogus"}, "unknown option '--bogus' (see ledboard --help)", ""},
      {{"--prot=gpio"}, "unknown option '--prot=gpio'; did you mean --port?", ""},
      {{"-trace"}, "did you mean --trace?", ""},
      {{"--hlep"}, "did you mean --help?", ""},
      {{"--list-port"}, "did you mean --list-ports?", ""},
      {{"-pgpio"}, "unknown option '-pgpio'; write -p and its value apart, or --port=VALUE", ""},
      {{"-v"}, "unknown option '-v'", ""},
      {{"-hV"}, "unknown option '-hV'", ""},
      {{"--help", "x"}, "unexpected argument 'x': ledboard takes only options", "x"},
      {{"/dev/ttyACM0"}, "unexpected argument '/dev/ttyACM0'", "/dev/ttyACM0"},
      {{"--", "--help"}, "unexpected argument '--help'", "--help"},
      {{"-"}, "unexpected argument '-'", "-"},
      {{""}, "unexpected argument ''", ""},
  };
  for (const auto& c : CASES) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, Action::REFUSE) << shown(c.arguments);
    EXPECT_NE(line.refusal.find(c.says), std::string::npos) << shown(c.arguments) << ": " << line.refusal;
    EXPECT_EQ(line.refusal.find('\n'), std::string::npos) << line.refusal;
    EXPECT_EQ(line.stray, c.stray) << shown(c.arguments);
  }
}

// A message about a value given on the command line names the option, and its advice still
// reads as a sentence.
TEST(CommandLine, MessagesAboutAnOptionNameTheOption) {
  const struct {
    const char* message;
    const char* reworded;
  } CASES[] = {
      {"LEDBOARD_PORT=\"x\" names no board", "--port=\"x\" names no board"},
      {"no parallel port found (LEDBOARD_PORT=parport1): load them, or unset LEDBOARD_PORT for the virtual board",
       "no parallel port found (--port=parport1): load them, or write --port virtual for the virtual board"},
      {"the ports are parport0; set LEDBOARD_PORT to one of them", "the ports are parport0; give --port one of them"},
      {"cannot open the trace file 't' (LEDBOARD_TRACE): No such file", "cannot open the trace file 't' (--trace): No such file"},
  };
  for (const auto& c : CASES) EXPECT_EQ(asOptionText(c.message), c.reworded);
}

TEST(CommandLine, TheManualIsTheBuildsOwnBesideAProgramInItsBuildFolder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("ledboard-manual-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const auto touch = [&](const fs::path& file) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << "x";
  };
  touch("src/build/ledboard");
  touch("src/build/doc/ledboard.1.gz");
  touch("usr/bin/ledboard");
  touch("usr/share/man/man1/ledboard.1.gz");
  touch("copy/ledboard");
  touch("copy/doc/ledboard.1.gz/not-a-file");
  const struct {
    fs::path program, workingDirectory;
    std::string command;
  } CASES[] = {
      {root / "src/build/ledboard", root / "src", "man -l build/doc/ledboard.1.gz"},
      {root / "src/build/ledboard", root / "src/build", "man -l doc/ledboard.1.gz"},
      {root / "src/build/ledboard", root / "usr", "man -l " + (root / "src/build/doc/ledboard.1.gz").string()},
      {root / "src/build/ledboard", fs::path(), "man -l " + (root / "src/build/doc/ledboard.1.gz").string()},
      {root / "usr/bin/ledboard", root / "usr", "man ledboard"},
      {root / "copy/ledboard", root, "man ledboard"},
      {fs::path(), root, "man ledboard"},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(manualCommand(c.program, c.workingDirectory), c.command) << c.program << " from " << c.workingDirectory;
  }
  EXPECT_NE(helpText("man -l doc/ledboard.1.gz", {}).find("\nThe manual: man -l doc/ledboard.1.gz\n"), std::string::npos);
  fs::remove_all(root);
}

// A board's values that reach the words' column put the words on a line of their own, in that
// column.
TEST(CommandLine, TheHelpGivesEachBoardsFormsInTwoColumns) {
  const boards::BoardForm forms[] = {{"short", "a board"}, {"values that reach the column", "a board named at length"}};
  EXPECT_NE(helpText("man ledboard", forms)
                .find("the board (wins over LEDBOARD_PORT):\n"
                      "                      short                       a board\n"
                      "                      values that reach the column\n"
                      "                                                  a board named at length\n"
                      "                    (D0,...,D7:S2"),
            std::string::npos);
}

}  // namespace
}  // namespace ledboard
