// The real ledboard at its edges: the command line, closed standard streams, the settings it
// refuses, and a trace file that cannot take its lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine may be slow to start the program; a passing test never waits this.
constexpr std::chrono::milliseconds LONG = 20s;

// ledboard with `arguments`, started through the shell so that `redirections` (such as "<&-")
// apply to it; on the harness's terminal, with a board that cannot be opened and a terminal type
// that is refused, so that only an answer that touches neither can succeed.
PtySession startWith(std::vector<std::string> arguments, PtyOptions options = {},
                     const std::string& redirections = "") {
  std::vector<std::string> shellArguments = {"-c", "exec \"$0\" \"$@\" " + redirections,
                                             LEDBOARD_BINARY};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  options.environment.insert(options.environment.begin(), {"LEDBOARD_PORT", "LEDBOARD_TRACE"});
  return PtySession("/bin/sh", shellArguments, std::move(options));
}

TEST(LedboardCommandLine, HelpAndVersionAnswerWithoutTouchingTheTerminalOrTheBoard) {
  const struct {
    const char* argument;
    const char* expected;  // a part of what it prints
  } CASES[] = {
      {"--help", "Usage: ledboard [--port=BOARD] [--trace=FILE]"},
      {"-h", "LEDBOARD_PORT"},
      {"--version", "ledboard " LEDBOARD_VERSION "\r\n"},
      {"-V", "ledboard " LEDBOARD_VERSION "\r\n"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.argument);
    TempDir dir;
    PtySession s = startWith({c.argument}, {.term = "dumb",
                                            .environment = {"LEDBOARD_PORT=/dev/no-such-port"},
                                            .stderrFile = dir.file("stderr")});
    ASSERT_EQ(s.waitExit(LONG), 0);
    EXPECT_NE(s.output().find(c.expected), std::string::npos) << s.output();
    EXPECT_EQ(s.output().find('\x1b'), std::string::npos) << "drew on the terminal";
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
    EXPECT_EQ(fileText(dir.file("stderr")), "");
  }
}

// Run from its build folder, not installed, the program names the manual page built beside it.
TEST(LedboardCommandLine, HelpNamesTheBuildsManualPageWhenNotInstalled) {
  TempDir dir;
  PtySession s = startWith({"--help"}, {.term = "dumb", .stderrFile = dir.file("stderr")});
  ASSERT_EQ(s.waitExit(LONG), 0);
  const std::string text = s.output();
  const std::string start = "The manual: man -l ";
  const std::size_t at = text.find(start);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string named = text.substr(at + start.size(), text.find('\r', at) - at - start.size());
  const std::filesystem::path manual = std::filesystem::path(named).is_absolute() ? std::filesystem::path(named)
                                                                                  : std::filesystem::current_path() / named;
  EXPECT_TRUE(std::filesystem::equivalent(manual, std::filesystem::path(LEDBOARD_BINARY).parent_path() / "doc/ledboard.1.gz"))
      << named;
}

TEST(LedboardCommandLine, AnyOtherArgumentIsNamedOnStandardErrorWithStatusTwo) {
  for (const std::string argument : {"--bogus", "-x", "extra", "\x1b[2J"}) {
    SCOPED_TRACE(argument);
    TempDir dir;
    PtySession s = startWith({argument}, {.stderrFile = dir.file("stderr")});
    ASSERT_EQ(s.waitExit(LONG), 2);
    EXPECT_EQ(s.output(), "");
    const std::string message = fileText(dir.file("stderr"));
    const std::string shown = argument == "\x1b[2J" ? "\\e[2J" : argument;
    EXPECT_NE(message.find("'" + shown + "'"), std::string::npos) << message;
    EXPECT_NE(message.find("--help"), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  }
}

// An argument as long as the kernel passes, holding a character that turns text around, is
// repeated on one short line that reads left to right.
TEST(LedboardCommandLine, ALongArgumentIsRepeatedCutAndUnableToTurnTheLine) {
  TempDir dir;
  const std::string argument = "--\xe2\x80\xae" + std::string(131'000, 'x');
  PtySession s = startWith({argument}, {.stderrFile = dir.file("stderr")});
  ASSERT_EQ(s.waitExit(LONG), 2);
  EXPECT_EQ(fileText(dir.file("stderr")),
            "ledboard: unknown option '--\\xe2\\x80\\xae" + std::string(63, 'x') + "...' (see ledboard --help)\n");
}

// A board written without --port, an option without its value: one line saying what to write.
TEST(LedboardCommandLine, ABoardWithoutItsOptionIsToldHowToWriteIt) {
  if (!LEDBOARD_WITH_FIRMATA) GTEST_SKIP() << "this ledboard is built without the Firmata board";
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } CASES[] = {
      {{"/dev/ttyACM0"},
       "ledboard: '/dev/ttyACM0' is a serial device: for an Arduino running StandardFirmata write "
       "ledboard --port firmata:/dev/ttyACM0\n"},
      {{"--port"},
       "ledboard: --port needs a value, such as --port=parport0 or --port virtual (ledboard --list-ports "
       "shows the boards here)\n"},
      {{"-p", "gpio", "--port=virtual"}, "ledboard: --port is given twice ('gpio' and 'virtual'); give it once\n"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.arguments.front());
    TempDir dir;
    PtySession s = startWith(c.arguments, {.stderrFile = dir.file("stderr")});
    ASSERT_EQ(s.waitExit(LONG), 2);
    EXPECT_EQ(s.output(), "");
    EXPECT_EQ(fileText(dir.file("stderr")), c.line);
  }
}

// The options win over the variables, and a message about an option's value names the option.
TEST(LedboardCommandLine, TheOptionsWinOverTheVariables) {
  if (!LEDBOARD_WITH_GPIO) GTEST_SKIP() << "this ledboard is built without the GPIO board";
  TempDir dir;
  const std::vector<std::string> environment = {"LEDBOARD_PORT=/dev/no-such-port",
                                                "LEDBOARD_TRACE=" + dir.file("unwanted")};
  {
    PtySession s = startWith({"--port", "gpoi"}, {.environment = environment, .stderrFile = dir.file("stderr")});
    ASSERT_EQ(s.waitExit(LONG), 2);
    EXPECT_EQ(fileText(dir.file("stderr")),
              "ledboard: --port=\"gpoi\" names no board; did you mean \"gpio\"? (ledboard --help lists the forms, "
              "ledboard --list-ports the boards here)\n");
  }
  {
    PtySession s = startWith({"--port=virtual", "--trace=" + dir.file("no-dir") + "/t"},
                             {.environment = environment, .stderrFile = dir.file("stderr")});
    ASSERT_EQ(s.waitExit(LONG), 1);
    const std::string message = fileText(dir.file("stderr"));
    EXPECT_NE(message.find("/no-dir/t' (--trace): No such file or directory"), std::string::npos) << message;
  }
  {
    // Told at the end too: the lines lost on the option's file.
    PtySession s = startWith({"--trace", "/dev/full"}, {.environment = {"LEDBOARD_PORT=virtual"}});
    s.send("c");
    ASSERT_TRUE(s.waitForText("COUNTER PROGRAM", LONG)) << s.screenText();
    s.waitQuiet(200ms, LONG);
    s.send("\x1b");
    ASSERT_EQ(s.waitExit(LONG), 0) << s.screenText();
    EXPECT_NE(s.output().find("could not be written to '/dev/full' (--trace)"), std::string::npos) << s.output();
  }
  PtySession s = startWith({"-t", dir.file("trace"), "-p", "Virtual"}, {.environment = environment});
  s.send("c");
  ASSERT_TRUE(s.waitForText("COUNTER PROGRAM", LONG)) << s.screenText();
  s.waitQuiet(200ms, LONG);
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0) << s.screenText();
  EXPECT_NE(fileText(dir.file("trace")).find("virtual"), std::string::npos) << fileText(dir.file("trace"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("unwanted")));
}

// A board's value that no kind of board reads is refused as a command line is, with status 2,
// whether the option or the variable gave it; a board that is read but cannot be opened is a
// failure to start, status 1. Both messages name where the value came from, and neither touches
// the terminal.
TEST(LedboardStartupMessages, AValueNoBoardReadsIsAUsageErrorABoardThatCannotOpenAFailure) {
  if (!LEDBOARD_WITH_GPIO) GTEST_SKIP() << "this ledboard is built without the GPIO board";
  if (!LEDBOARD_WITH_FIRMATA) GTEST_SKIP() << "this ledboard is built without the Firmata board";
  const struct {
    std::string value;
    int status;
    std::string line;  // for --port; for LEDBOARD_PORT the same with the variable named
  } CASES[] = {
      {"gpoi", 2,
       "--port=\"gpoi\" names no board; did you mean \"gpio\"? (ledboard --help lists the forms, ledboard "
       "--list-ports the boards here)"},
      {"firmata:/dev/ttyACM0:2,3", 2, "--port=\"firmata:/dev/ttyACM0:2,3\" names no pin for S2"},
      {"/dev/ttyS0", 2, "--port=\"/dev/ttyS0\" is a serial device, not a parallel port: for an Arduino running "
                        "StandardFirmata write firmata:/dev/ttyS0"},
      {"firmata:/tmp", 1,
       "/tmp is no serial device (--port=firmata:/tmp): name the Arduino's device, usually /dev/ttyACM0 or "
       "/dev/ttyUSB0"},
      {"firmata:/dev/null", 1,
       "/dev/null is no serial device (--port=firmata:/dev/null): name the Arduino's device, usually /dev/ttyACM0 "
       "or /dev/ttyUSB0"},
  };
  for (const auto& c : CASES) {
    for (const bool option : {true, false}) {
      SCOPED_TRACE(c.value + (option ? " as --port" : " as LEDBOARD_PORT"));
      TempDir dir;
      PtyOptions options{.stderrFile = dir.file("stderr"), .modes = unusualModes()};
      if (!option) options.environment.push_back("LEDBOARD_PORT=" + c.value);
      PtySession s = startWith(option ? std::vector<std::string>{"--port", c.value} : std::vector<std::string>{},
                               std::move(options));
      ASSERT_EQ(s.waitExit(LONG), c.status);
      const std::string message = fileText(dir.file("stderr"));
      std::string line = c.line;
      if (!option) {
        if (const std::size_t at = line.find("--port="); at != std::string::npos) line.replace(at, 7, "LEDBOARD_PORT=");
      }
      EXPECT_TRUE(message.starts_with("ledboard: ")) << message;
      EXPECT_NE(message.find(line), std::string::npos) << message;
      EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
      EXPECT_EQ(s.output(), "");
      EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
    }
  }
}

// A value the user gave, repeated in a start-up message, cannot act on the terminal.
TEST(LedboardStartupMessages, QuoteTheUsersValuesSafely) {
  const struct {
    std::string variable;
    std::string value;
    std::string shown;
    int status;  // 2: a board no kind reads; 1: a trace file that cannot be written
  } CASES[] = {
      {"LEDBOARD_PORT", "\x1b[2J", "\\e[2J", 2},
      {"LEDBOARD_PORT", "\x9b" "2J", "\\x9b2J", 2},
      {"LEDBOARD_TRACE", "/no/such/dir/\x1b]0;title\x07", "\\e]0;title\\x07", 1},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    PtySession s = startWith({}, {.environment = {c.variable + "=" + c.value},
                                  .stderrFile = dir.file("stderr")});
    ASSERT_EQ(s.waitExit(LONG), c.status);
    EXPECT_EQ(s.output(), "");
    const std::string message = fileText(dir.file("stderr"));
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
    EXPECT_EQ(message.find_first_of("\x1b\x07\x9b"), std::string::npos) << message;
  }
}

// A closed standard stream is opened on /dev/null before anything else takes its number.
TEST(LedboardClosedStreams, AClosedInputReadsAsEmpty) {
  TempDir dir;
  PtySession s = startWith({}, {.stderrFile = dir.file("stderr")}, "<&-");
  ASSERT_EQ(s.waitExit(LONG), 255) << s.screenText();
  EXPECT_NE(s.screenText().find("Input past end of file in module LEDBOARD"), std::string::npos)
      << s.screenText();
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  EXPECT_TRUE(s.cursorVisible());
}

// As with any redirected output, the terminal shows the screen's colours and the text is lost.
TEST(LedboardClosedStreams, AClosedOutputLosesThePrintedText) {
  PtySession s = startWith({}, {}, ">&- 2>&-");
  s.send("c");
  ASSERT_TRUE(s.waitUntil([&] { return s.cell(1, 1).bg == palette(BLUE); }, LONG)) << s.output();
  s.waitQuiet(200ms, LONG);
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0) << s.output();
  EXPECT_EQ(s.screenText().find("COUNTER"), std::string::npos);
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  EXPECT_TRUE(s.cursorVisible());
}

// Ctrl+C and Ctrl+\\ end nothing from the first moment, before any constructor has run.
TEST(LedboardInterruptKeys, RaisedBeforeTheProgramsConstructorsEndNothing) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanBefore = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  PtySession s(LEDBOARD_BINARY, {},
               {.environment = {"LEDBOARD_PORT=virtual", "LEDBOARD_TRACE",
                                std::string("LD_PRELOAD=") + EARLY_SIGNALS_LIBRARY,
                                "ASAN_OPTIONS=" + asanBefore + "verify_asan_link_order=0"}});
  ASSERT_TRUE(s.waitForText("PRESS THE C KEY", LONG)) << s.screenText();
  s.send("c");
  ASSERT_TRUE(s.waitForText("COUNTER PROGRAM", LONG)) << s.screenText();
  s.waitQuiet(200ms, LONG);
  s.send("\x1b");
  EXPECT_EQ(s.waitExit(LONG), 0) << s.screenText();
  EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
}

// A FIFO that no program reads would otherwise hold the start before anything is drawn.
TEST(LedboardTrace, AFifoWithoutAReaderIsAStartUpFailure) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PtySession s = startWith({}, {.environment = {"LEDBOARD_TRACE=" + fifo}, .stderrFile = dir.file("stderr")});
  ASSERT_EQ(s.waitExit(LONG), 1);
  EXPECT_EQ(s.output(), "");
  const std::string message = fileText(dir.file("stderr"));
  EXPECT_NE(message.find("FIFO that no program reads"), std::string::npos) << message;
}

// The terminal ledboard runs in, by any of its names, is neither a trace file nor an Arduino:
// refused with one line before a byte or a mode of it changes.
TEST(LedboardStartupMessages, TheTerminalItRunsInIsRefusedAsTraceAndAsArduinoByAnyName) {
  if (!LEDBOARD_WITH_FIRMATA) GTEST_SKIP() << "this ledboard is built without the Firmata board";
  const struct {
    std::string setting;  // a variable, or an option
    const char* prefix;
    const char* says;
  } USES[] = {
      {"LEDBOARD_TRACE", "", "(LEDBOARD_TRACE) is the terminal ledboard runs in"},
      {"--trace", "", "(--trace) is the terminal ledboard runs in"},
      {"LEDBOARD_PORT", "firmata:", "is the terminal ledboard runs in, not an Arduino"},
      {"--port", "firmata:", "is the terminal ledboard runs in, not an Arduino"},
  };
  for (const auto& use : USES) {
    // The link is made by the shell that becomes ledboard, to the terminal it runs on; for
    // /dev/stderr to be the terminal, the message goes there too, as the terminal's only bytes.
    for (const std::string name : {"/dev/tty", "/dev/stdin", "/dev/stderr", "/proc/self/fd/0", "link"}) {
      SCOPED_TRACE(use.setting + " " + name);
      TempDir dir;
      const std::string value = use.prefix + (name == "link" ? dir.file("link") : name);
      const bool option = use.setting.starts_with("--");
      PtyOptions options{.environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"}};
      if (!option) options.environment.push_back(use.setting + "=" + value);
      const bool messageOnTerminal = name == "/dev/stderr";
      if (!messageOnTerminal) options.stderrFile = dir.file("stderr");
      std::vector<std::string> shell = {"-c", "ln -s \"$(tty)\" \"$1\" && shift && exec \"$0\" \"$@\"",
                                        LEDBOARD_BINARY, dir.file("link")};
      if (option) shell.insert(shell.end(), {use.setting, value});
      PtySession s("/bin/sh", shell, std::move(options));
      ASSERT_EQ(s.waitExit(LONG), 1) << s.screenText();
      const std::string message = messageOnTerminal ? s.output() : fileText(dir.file("stderr"));
      EXPECT_TRUE(message.starts_with("ledboard: ")) << message;
      EXPECT_NE(message.find(use.says), std::string::npos) << message;
      EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
      EXPECT_TRUE(message.ends_with(messageOnTerminal ? "\r\n" : "\n")) << message;
      if (!messageOnTerminal) {
        EXPECT_EQ(s.output(), "");
      }
      EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
          << modesText(s.currentModes()) << "\nwas\n" << modesText(s.initialModes());
    }
  }
}

// The program runs as ever, and says once, after putting the terminal back, what was lost, on a
// line of its own: below the counter's digits, or where the cursor already stands at column 1.
TEST(LedboardTrace, LostLinesAreToldOnceAfterTheTerminalIsPutBack) {
  const struct {
    const char* presses;
    int messageRow;
    const char* above;  // the row above it, trimmed
  } CASES[] = {{"", 6, "               PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM"}, {" ", 7, "0"}};
  for (const auto& c : CASES) {
    SCOPED_TRACE(std::string("presses '") + c.presses + "'");
    PtySession s = startWith({}, {.environment = {"LEDBOARD_TRACE=/dev/full"}});
    s.send("c");
    ASSERT_TRUE(s.waitForText("COUNTER PROGRAM", LONG)) << s.screenText();
    s.waitQuiet(200ms, LONG);
    if (*c.presses != '\0') {
      s.send(c.presses);
      ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(6) == "0"; }, LONG)) << s.screenText();
    }
    s.send("\x1b");
    ASSERT_EQ(s.waitExit(LONG), 0);
    const std::string& output = s.output();
    const std::string said = "trace lines could not be written to '/dev/full' (LEDBOARD_TRACE): No space left on device";
    const std::size_t at = output.find(said);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(said, at + 1), std::string::npos) << "told more than once";
    EXPECT_LT(output.rfind("\x1b[?25h"), at) << "told before the cursor was shown again";
    EXPECT_EQ(s.rowText(c.messageRow).rfind("ledboard: ", 0), 0u) << s.screenText();
    EXPECT_EQ(s.rowTextTrimmed(c.messageRow - 1), c.above) << s.screenText();
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
  }
}

// An ending signal, or the terminal closed, tells them too, once the terminal is put back.
TEST(LedboardTrace, LostLinesAreToldWhenASignalEndsTheRun) {
  const struct {
    const char* name;
    int signal;  // 0: the terminal closed, which hangs up
    bool messageOnTerminal;
  } CASES[] = {{"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false},   {"SIGUSR1", SIGUSR1, false},
               {"SIGALRM", SIGALRM, false}, {"closed terminal", 0, false}, {"SIGTERM on the terminal", SIGTERM, true}};
  const std::regex said("ledboard: [1-9][0-9]* trace lines could not be written to '/dev/full' "
                        "\\(LEDBOARD_TRACE\\): No space left on device\r?\n");
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PtyOptions options{.environment = {"LEDBOARD_PORT=virtual", "LEDBOARD_TRACE=/dev/full"}};
    if (!c.messageOnTerminal) options.stderrFile = dir.file("stderr");
    PtySession s = startWith({}, std::move(options));
    s.send("c");
    ASSERT_TRUE(s.waitForText("COUNTER PROGRAM", LONG)) << s.screenText();
    s.waitQuiet(200ms, LONG);
    if (c.signal != 0) {
      s.signal(c.signal);
    } else {
      s.closeTerminal();
    }
    ASSERT_EQ(s.waitExit(LONG), 128 + (c.signal != 0 ? c.signal : SIGHUP));
    if (!c.messageOnTerminal) {
      EXPECT_TRUE(std::regex_match(fileText(dir.file("stderr")), said)) << fileText(dir.file("stderr"));
    } else {
      const std::size_t at = s.output().rfind("ledboard: ");
      ASSERT_NE(at, std::string::npos) << s.output();
      EXPECT_TRUE(std::regex_match(s.output().substr(at), said)) << s.output().substr(at);
      EXPECT_LT(s.output().rfind("\x1b[?25h"), at) << "told before the cursor was shown again";
      // Below the counter's prompt, where the restore leaves the cursor, on a row of its own.
      EXPECT_EQ(s.rowText(6).rfind("ledboard: ", 0), 0u) << s.screenText();
    }
    if (c.signal != 0) {
      EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()));
    }
  }
}

// With the printed text and the messages in one file, the notice starts its own line there too.
TEST(LedboardTrace, LostLinesAreToldOnALineOfTheirOwnInAFileThatHoldsThePrintedText) {
  TempDir dir;
  const std::string file = dir.file("out");
  PtySession s = startWith({}, {.environment = {"LEDBOARD_TRACE=/dev/full"}}, "> '" + file + "' 2>&1");
  s.send("c");
  ASSERT_TRUE(s.waitUntil([&] { return fileText(file).find("EXIT PROGRAM") != std::string::npos; }, LONG));
  s.waitQuiet(200ms, LONG);
  s.send(" ");
  ASSERT_TRUE(s.waitUntil([&] { return fileText(file).find("\r\n0 ") != std::string::npos; }, LONG))
      << fileText(file);
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  const std::string text = fileText(file);
  EXPECT_NE(text.find("\r\n0 \r\nledboard: "), std::string::npos) << text;
}

}  // namespace
}  // namespace e2e
