#include "console/input/opening_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "console/input/keyboard.h"
#include "support/fake_clock.h"

namespace console {
namespace {

using GiveUp = OpeningKeys::GiveUp;

// A terminal's input as a pipe: what the test writes, the keys read.
class KeysPipe {
 public:
  KeysPipe() { EXPECT_EQ(::pipe2(fds_.data(), O_CLOEXEC), 0); }
  ~KeysPipe() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  KeysPipe(const KeysPipe&) = delete;
  KeysPipe& operator=(const KeysPipe&) = delete;
  int readEnd() const { return fds_[0]; }
  void type(const std::string& bytes) const {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  std::array<int, 2> fds_{-1, -1};
};

// A terminal that has nothing more to give: the keyboard's keys are the typed-ahead bytes alone.
class QuietTerminal final : public TerminalIo {
 public:
  void write(std::string_view) override {}
  std::string readAvailable() override { return {}; }
  std::optional<TerminalSize> size() override { return TerminalSize{}; }
  int inputFd() const override { return -1; }
};

// Typed in pieces while the board opens, each piece a read of its own: Ctrl+C or a complete lone
// Esc gives up, whatever came before; keys that are no such thing, an Esc that starts a longer
// key among them, are kept as typed and reach the keyboard in order.
TEST(OpeningKeys, CtrlCOrALoneEscGivesUpAndEveryOtherKeyIsKeptAsTyped) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<GiveUp> gaveUp;
    std::vector<KeyString> keys;  // the keyboard's, when none gave up
  } CASES[] = {
      {"keys alone", {"c", "d\x1a"}, std::nullopt, {"c", "d", "\x1a"}},
      {"Ctrl+C after keys, in one read", {"cd\x03"}, GiveUp::CTRL_C, {}},
      {"a lone Esc, once its wait is over", {"c", "\x1b"}, GiveUp::ESC, {}},
      {"an arrow key, cut across reads", {"\x1b", "[A", "c"}, std::nullopt, {{'\0', 'H'}, "c"}},
      {"Alt+C", {"\x1b" "c"}, std::nullopt, {{'\0', '.'}}},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    testsupport::FakeClock clock;
    KeysPipe pipe;
    OpeningKeys keys(pipe.readEnd(), clock, TerminalInput());
    std::optional<GiveUp> gaveUp;
    std::string typed;
    for (const std::string& piece : c.pieces) {
      pipe.type(piece);
      typed += piece;
      EXPECT_EQ(keys.source().fd, pipe.readEnd());
      gaveUp = keys.poll();
      if (gaveUp) break;
    }
    if (!gaveUp && keys.source().due) {
      clock.advance(ESCAPE_WAIT_TIME);  // nothing more came: the wait the source asked for is over
      EXPECT_GE(clock.monotonic(), *keys.source().due);
      gaveUp = keys.poll();
    }
    EXPECT_EQ(gaveUp, c.gaveUp);
    if (gaveUp) continue;
    const std::string kept = keys.takeBytes();
    EXPECT_EQ(kept, typed);
    QuietTerminal terminal;
    TerminalKeyboard keyboard(terminal, clock, TerminalInput(), {}, kept);
    keyboard.pump();
    std::vector<KeyString> taken;
    for (KeyString key = keyboard.take(); !key.empty(); key = keyboard.take()) taken.push_back(key);
    EXPECT_EQ(taken, c.keys);
  }
}

// A terminal that hung up is watched no more; the keyboard finds it so later.
TEST(OpeningKeys, AnEndedTerminalIsNoLongerWatched) {
  testsupport::FakeClock clock;
  std::array<int, 2> fds{};
  ASSERT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
  ::close(fds[1]);
  OpeningKeys keys(fds[0], clock, TerminalInput());
  EXPECT_EQ(keys.poll(), std::nullopt);
  EXPECT_EQ(keys.source().fd, -1);
  ::close(fds[0]);
}

}  // namespace
}  // namespace console
