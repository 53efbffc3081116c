// The hint in the window title: shown while the program runs on terminals that show titles, and
// taken away on the way out; on libvterm, and on a real tmux pane.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "e2e_support.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds LONG = 20s;
const std::string HINT = "ledboard: C, D or R to start; Space presses S2; Esc ends a mode";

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
    EXPECT_EQ(s.title(), c.shown ? HINT : "") << "the title is kept through the modes";
    s.send("\x1b");
    ASSERT_EQ(s.waitExit(LONG), 0);
    EXPECT_EQ(s.title(), "") << "libvterm keeps no stack: the way out leaves the title empty";
    if (!c.shown) {
      EXPECT_EQ(s.output().find("\x1b]"), std::string::npos) << "no title sequence at all";
      EXPECT_EQ(s.output().find("2;0t"), std::string::npos) << "no title stack sequence at all";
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

// In a tmux pane, whose terminal keeps a stack of titles: the pane's own title before, the hint
// while ledboard runs, the pane's own again once it ends.
TEST(WindowTitle, ATmuxPaneShowsTheHintAndGetsItsOwnTitleBack) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux is not installed (bash scripts/deps.sh --tests installs it)";
  }
  TempDir dir;
  Tmux tmux(dir.file("socket"));
  // The pane names itself, waits for the test to see that, runs ledboard and says how it ended.
  const std::string script = dir.file("pane.sh");
  std::ofstream(script) << "printf '\\033]2;my own title\\007'\n"
                        << "tmux -S '" << tmux.socket() << "' wait-for go\n"
                        << "env -u LEDBOARD_PORT -u LEDBOARD_TRACE '" << LEDBOARD_BINARY << "'\n"
                        << "echo \"ended $?\"\n"
                        << "sleep 60\n";
  (void)tmux.run("new-session -d -s t -x 100 -y 30 'sh " + script + "'");
  ASSERT_TRUE(tmux.waitFor([&] { return tmux.paneTitle() == "my own title"; })) << tmux.paneTitle();
  (void)tmux.run("wait-for -S go");
  ASSERT_TRUE(tmux.waitFor([&] { return tmux.paneShows("PRESS THE C KEY"); })) << tmux.run("capture-pane -p -t t");
  EXPECT_EQ(tmux.paneTitle(), HINT);
  (void)tmux.run("send-keys -t t c");
  ASSERT_TRUE(tmux.waitFor([&] { return tmux.paneShows("COUNTER PROGRAM"); }));
  (void)tmux.run("send-keys -t t Escape");
  ASSERT_TRUE(tmux.waitFor([&] { return tmux.paneShows("ended 0"); })) << tmux.run("capture-pane -p -t t");
  EXPECT_EQ(tmux.paneTitle(), "my own title");
}

}  // namespace
}  // namespace e2e
