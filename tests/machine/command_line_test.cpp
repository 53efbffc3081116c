#include "machine/command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace machine {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "ledboard");
  return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, ReadsTheOptionsAndRefusesEverythingElse) {
  const struct {
    std::vector<const char*> arguments;
    Action action;
    std::string refused;
  } CASES[] = {
      {{}, Action::RUN, ""},
      {{"--"}, Action::RUN, ""},
      {{"--help"}, Action::SHOW_HELP, ""},
      {{"-h"}, Action::SHOW_HELP, ""},
      {{"--version"}, Action::SHOW_VERSION, ""},
      {{"-V"}, Action::SHOW_VERSION, ""},
      {{"-V", "--help"}, Action::SHOW_VERSION, ""},
      {{"--help", "-V"}, Action::SHOW_HELP, ""},
      {{"--help", "x"}, Action::REFUSE, "x"},
      {{"x", "--help"}, Action::REFUSE, "x"},
      {{"--", "--help"}, Action::REFUSE, "--help"},
      {{"-v"}, Action::REFUSE, "-v"},
      {{"--helpme"}, Action::REFUSE, "--helpme"},
      {{"-hV"}, Action::REFUSE, "-hV"},
      {{""}, Action::REFUSE, ""},
  };
  for (const auto& c : CASES) {
    std::ostringstream shown;
    for (const char* argument : c.arguments) shown << " '" << argument << "'";
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, c.action) << shown.str();
    EXPECT_EQ(line.refused, c.refused) << shown.str();
  }
}

TEST(CommandLine, TheHelpFitsAnEightyColumnTerminal) {
  std::istringstream lines(helpText());
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 79U) << line;
  }
}

}  // namespace
}  // namespace machine
