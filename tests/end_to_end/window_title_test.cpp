// The hint in the window title: shown while the program runs on terminals that show titles, and
// taken away at exit; on libvterm, and on a real tmux pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "fake_firmata.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds LONG = 20s;
const std::string HINT = "ledboard: C, D or R to start; Space presses S2; Esc ends a mode";
const std::string MODE_HINT = "Space presses S2; Esc ends ledboard";

// A board that answers at once, for a title on a board other than the virtual one.
testsupport::FakeFirmata::Behaviour steady() {
  testsupport::FakeFirmata::Behaviour behaviour;
  behaviour.reportsAfterOpen = false;
  return behaviour;
}

TEST(WindowTitle, ShowsTheHintWhileItRunsWhereTheTerminalShowsTitles) {
  const struct {
    const char* term;
    bool shown;
  } CASES[] = {{"xterm-256color", true}, {"screen", true}, {"linux", false}, {"vt100", false}};
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.term);
    PtySession s(LEDBOARD_BINARY, {}, {.term = c.term, .environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"}});
    ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
    EXPECT_EQ(s.title(), c.shown ? HINT : "");
    s.send("c");
    ASSERT_TRUE(s.waitForText("COUNTER PROGRAM", LONG)) << s.screenText();
    s.waitQuiet(100ms, LONG);
    EXPECT_EQ(s.title(), c.shown ? MODE_HINT : "") << "the title follows the screen";
    s.send("\x1b");
    ASSERT_EQ(s.waitExit(LONG), 0);
    EXPECT_EQ(s.title(), "") << "libvterm keeps no stack: the restore leaves the title empty";
    if (!c.shown) {
      EXPECT_EQ(s.output().find("\x1b]"), std::string::npos) << "no title sequence at all";
      EXPECT_EQ(s.output().find("2;0t"), std::string::npos) << "no title stack sequence at all";
    }
  }
}

// The title at each screen, on the virtual board and on a real one: the key that matters there
// within its first 21 characters, all that tmux's status line shows of it.
TEST(WindowTitle, EachScreenAndBoardHasItsHintWithItsKeyFirst) {
  if (!LEDBOARD_WITH_FIRMATA) GTEST_SKIP() << "this ledboard is built without the Firmata board";
  testsupport::FakeFirmata arduino(steady());
  const std::string arduinoName = "board: Arduino with Firmata 2.5 on " + arduino.devicePath();
  const struct {
    const char* board;
    std::string port;
    std::string modeKey;  // the mode's first 21 characters
    std::string start;
    std::string mode;
  } CASES[] = {
      {"virtual", "virtual", "Space presses S2; Esc", HINT, MODE_HINT},
      {"an Arduino", "firmata:" + arduino.devicePath(), "press S2 on the board",
       "ledboard: C, D or R to start; press S2 on the board; Esc ends a mode; " + arduinoName,
       "press S2 on the board; Esc ends ledboard; " + arduinoName},
  };
  for (const auto& c : CASES) {
    for (const char* key : {"c", "d", "r"}) {
      SCOPED_TRACE(std::string(c.board) + ", " + key);
      PtySession s(LEDBOARD_BINARY, {}, {.environment = {"LEDBOARD_PORT=" + c.port, "LEDBOARD_TRACE"}});
      ASSERT_TRUE(waitForMenu(s, LONG)) << s.screenText();
      EXPECT_EQ(s.title(), c.start);
      EXPECT_EQ(s.title().substr(0, 21), "ledboard: C, D or R t");
      s.send(key);
      ASSERT_TRUE(s.waitForText("PRESS ESCAPE (Esc) KEY TO EXIT PROGRAM", LONG)) << s.screenText();
      s.waitQuiet(100ms, LONG);
      EXPECT_EQ(s.title(), c.mode);
      EXPECT_EQ(s.title().substr(0, 21), c.modeKey);
      s.send("\x1b");
      ASSERT_EQ(s.waitExit(LONG), 0);
    }
  }
}

// A tmux server of its own, on a socket in a scratch directory that no other test or user
// shares; the server is gone with this object, and the socket with the directory.
class Tmux {
 public:
  explicit Tmux(std::string socket) : socket_(std::move(socket)) {}
  ~Tmux() { run("kill-server 2>/dev/null"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  const std::string& socket() const { return socket_; }
  // The output of `tmux ARGUMENTS` on this server, without its last line end.
  std::string run(const std::string& arguments) const {
    const std::string command = "env -u TMUX tmux -S '" + socket_ + "' -f /dev/null " + arguments;
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
      ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string paneTitle() const { return run("display -p -t t '#{pane_title}'"); }
  bool paneShows(const std::string& text) const {
    return run("capture-pane -p -t t").find(text) != std::string::npos;
  }
  bool waitFor(const std::function<bool()>& predicate) const {
    for (auto end = std::chrono::steady_clock::now() + LONG; std::chrono::steady_clock::now() < end;) {
      if (predicate()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return predicate();
  }

 private:
  std::string socket_;
};

bool tmuxMissing() { return std::system("command -v tmux >/dev/null 2>&1") != 0; }

// A tmux pane that names itself "my own title", waits for the test to see that, runs ledboard
// with `environment` (its pid in a file) and then says how it ended.
class TitledPane {
 public:
  TitledPane(const TempDir& dir, const std::vector<std::string>& environment)
      : tmux_(dir.file("socket")), pidFile_(dir.file("pid")) {
    std::string settings = "-u LEDBOARD_PORT -u LEDBOARD_TRACE";
    for (const std::string& setting : environment) settings += " '" + setting + "'";
    const std::string script = dir.file("pane.sh");
    std::ofstream(script) << "printf '\\033]2;my own title\\007'\n"
                          << "tmux -S '" << tmux_.socket() << "' wait-for go\n"
                          << "sh -c 'echo $$ > \"$0\"; exec env " << settings << " \"$1\"' '" << pidFile_ << "' '"
                          << LEDBOARD_BINARY << "'\n"
                          << "echo \"ended $?\"\n"
                          << "sleep 60\n";
    (void)tmux_.run("new-session -d -s t -x 100 -y 30 'sh " + script + "'");
  }

  const Tmux& tmux() const { return tmux_; }
  // Waits until the pane shows its own title, then lets ledboard start.
  bool start() {
    if (!tmux_.waitFor([&] { return tmux_.paneTitle() == "my own title"; })) return false;
    (void)tmux_.run("wait-for -S go");
    return tmux_.waitFor([&] { return pid() > 0; });
  }
  pid_t pid() const {
    pid_t pid = 0;
    std::ifstream(pidFile_) >> pid;
    return pid;
  }
  bool shows(const std::string& text) const { return tmux_.waitFor([&] { return tmux_.paneShows(text); }); }
  std::string screen() const { return tmux_.run("capture-pane -p -t t"); }
  // The title as tmux's default status line shows it, cut at 21 characters.
  std::string statusTitle() const { return tmux_.run("display -p -t t '#{=21:pane_title}'"); }
  // Starts the counter and leaves it with Esc; true once ledboard ended with status 0.
  bool countAndLeave() {
    if (!shows("PRESS THE C KEY")) return false;
    (void)tmux_.run("send-keys -t t c");
    if (!shows("COUNTER PROGRAM")) return false;
    (void)tmux_.run("send-keys -t t Escape");
    return shows("ended 0");
  }

 private:
  Tmux tmux_;
  std::string pidFile_;
};

void signalTwice(pid_t pid, int first, int second) {
  ::kill(pid, first);
  std::this_thread::sleep_for(200ms);
  ::kill(pid, second);
}

// In a tmux pane, whose terminal keeps a stack of titles: the pane's own title before, the hint
// while ledboard runs, the pane's own again once it ends.
TEST(WindowTitle, ATmuxPaneShowsTheHintAndGetsItsOwnTitleBack) {
  if (tmuxMissing()) GTEST_SKIP() << "tmux is not installed (bash scripts/deps.sh --tests installs it)";
  TempDir dir;
  TitledPane pane(dir, {});
  ASSERT_TRUE(pane.start()) << pane.tmux().paneTitle();
  ASSERT_TRUE(pane.shows("PRESS THE C KEY")) << pane.screen();
  EXPECT_EQ(pane.tmux().paneTitle(), HINT);
  EXPECT_EQ(pane.statusTitle(), "ledboard: C, D or R t");
  (void)pane.tmux().run("send-keys -t t c");
  ASSERT_TRUE(pane.shows("COUNTER PROGRAM")) << pane.screen();
  EXPECT_TRUE(pane.tmux().waitFor([&] { return pane.tmux().paneTitle() == MODE_HINT; })) << pane.tmux().paneTitle();
  EXPECT_EQ(pane.statusTitle(), "Space presses S2; Esc");
  // A stop and a continue in the mode show the mode's hint again.
  signalTwice(pane.pid(), SIGTSTP, SIGCONT);
  EXPECT_TRUE(pane.tmux().waitFor([&] { return pane.tmux().paneTitle() == MODE_HINT; })) << pane.tmux().paneTitle();
  (void)pane.tmux().run("send-keys -t t Escape");
  ASSERT_TRUE(pane.shows("ended 0")) << pane.screen();
  EXPECT_EQ(pane.tmux().paneTitle(), "my own title");
}

// A stop and a continue, whichever sent them and whenever they come, leave the title stack as
// they found it: pushed once for each time the hint is shown, popped as often.
TEST(WindowTitle, ATmuxPaneGetsItsOwnTitleBackAfterEveryStopAndContinue) {
  if (!LEDBOARD_WITH_FIRMATA) GTEST_SKIP() << "this ledboard is built without the Firmata board";
  if (tmuxMissing()) GTEST_SKIP() << "tmux is not installed (bash scripts/deps.sh --tests installs it)";
  const struct {
    const char* name;
    bool duringHandshake;  // on an Arduino slow to start, before the first paint
    int first;
    int second;
  } CASES[] = {
      {"SIGSTOP and SIGCONT at the menu", false, SIGSTOP, SIGCONT},
      {"a lone SIGCONT at the menu", false, 0, SIGCONT},
      {"SIGTSTP and SIGCONT at the menu", false, SIGTSTP, SIGCONT},
      {"SIGTSTP and SIGCONT while the Arduino starts", true, SIGTSTP, SIGCONT},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    testsupport::FakeFirmata::Behaviour slow;
    slow.resetTime = 1500ms;
    testsupport::FakeFirmata arduino(slow);
    TempDir dir;
    TitledPane pane(dir, c.duringHandshake ? std::vector<std::string>{"LEDBOARD_PORT=firmata:" + arduino.devicePath()}
                                           : std::vector<std::string>{});
    ASSERT_TRUE(pane.start()) << pane.tmux().paneTitle();
    if (c.duringHandshake) {
      ASSERT_TRUE(arduino.waitFor([&] { return arduino.opens() > 0; }, LONG));
    } else {
      ASSERT_TRUE(pane.shows("PRESS THE C KEY")) << pane.screen();
    }
    signalTwice(pane.pid(), c.first, c.second);
    ASSERT_TRUE(pane.shows("PRESS THE C KEY")) << pane.screen();
    EXPECT_TRUE(pane.tmux().waitFor([&] { return pane.tmux().paneTitle().starts_with("ledboard"); }))
        << pane.tmux().paneTitle();
    ASSERT_TRUE(pane.countAndLeave()) << pane.screen();
    EXPECT_EQ(pane.tmux().paneTitle(), "my own title");
  }
}

}  // namespace
}  // namespace e2e
