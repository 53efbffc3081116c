#include "platform/terminal_restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/restore_hooks.h"
#include "platform/write_all.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal: the slave as the program's terminal, the master to see what reaches it.
class Pty {
 public:
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  // What has reached the master within `wait`.
  std::string received(std::chrono::milliseconds wait = 500ms) const {
    std::string bytes;
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, static_cast<int>(wait.count())) > 0) {
      char buffer[512];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
      wait = 50ms;
    }
    return bytes;
  }
  termios modes() const {
    termios now{};
    tcgetattr(slave, &now);
    return now;
  }

  int master = -1;
  int slave = -1;
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TerminalRestore, PutsBackTheModesAsFoundAndWritesTheLastBytesOnce) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  const termios found = pty.modes();
  TerminalRestore restore(pty.slave, pty.slave);
  EXPECT_TRUE(sameModes(pty.modes(), found)) << "nothing changes before the program's mode";
  restore.enterProgramMode();
  EXPECT_TRUE(sameModes(pty.modes(), programModeFrom(found)));
  EXPECT_EQ(pty.modes().c_lflag & (ICANON | ECHO | ISIG), 0u);
  restore.setBytes("an older picture");
  restore.setBytes("\x1b[0m\x1b[?25h");
  EXPECT_EQ(pty.received(50ms), "") << "nothing is written before the restore";
  restore.restore();
  restore.restore();
  EXPECT_TRUE(sameModes(pty.modes(), found));
  EXPECT_EQ(pty.received(), "\x1b[0m\x1b[?25h");
}

// SIGTERM while stopped runs when the continue comes, before the continue's own handler: the
// picture the stop undid is not undone again, but the next picture is.
TEST(TerminalRestore, AnEndingThatWaitedOutAStopUndoesThePictureOnce) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  const termios found = pty.modes();
  TerminalRestore restore(pty.slave, pty.slave);
  restore.enterProgramMode();
  restore.setBytes("\x1b]2;\x1b\\\x1b[23;0t");
  runRestoreHooks(RestoreMoment::stopping);
  EXPECT_EQ(pty.received(), "\x1b]2;\x1b\\\x1b[23;0t");
  runRestoreHooks(RestoreMoment::ending);
  EXPECT_EQ(pty.received(100ms), "") << "the title stack popped twice";
  EXPECT_TRUE(sameModes(pty.modes(), found));

  // Continued and drawn again: the new picture is undone on the next restore.
  runRestoreHooks(RestoreMoment::continuing);
  EXPECT_TRUE(sameModes(pty.modes(), programModeFrom(found)));
  runRestoreHooks(RestoreMoment::stopping);
  EXPECT_EQ(pty.received(100ms), "") << "nothing drawn since the last stop";
  runRestoreHooks(RestoreMoment::continuing);
  restore.setBytes("\x1b[?25h");
  restore.restore();
  EXPECT_EQ(pty.received(), "\x1b[?25h");
  EXPECT_TRUE(sameModes(pty.modes(), found));
}

// A message after the restore starts a line of its own, on that terminal only, and only where
// the last bytes left the cursor mid-line.
TEST(TerminalRestore, AMessageAfterTheRestoreStartsALineWhereTheCursorWasLeftMidLine) {
  const struct {
    const char* name;
    bool midLine;
    bool restored;
    bool sameTerminal;  // the message goes to the terminal (opened again), else to a pipe
    const char* expected;
  } CASES[] = {
      {"mid-line, same terminal", true, true, true, "\r\n"},
      {"at column 1", false, true, true, ""},
      {"another destination", true, true, false, ""},
      {"not yet put back", true, false, true, ""},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int again = ::open(ptsname(pty.master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    termios unprocessed = pty.modes();  // the bytes as written, no LF to CR LF
    unprocessed.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &unprocessed), 0);
    TerminalRestore restore(pty.slave, pty.slave);
    restore.setBytes("\x1b[7;3H", c.midLine);
    if (c.restored) {
      restore.restore();
      EXPECT_EQ(pty.received(), "\x1b[7;3H");
    }
    restore.beginMessageLine(c.sameTerminal ? again : pipeFds[1]);
    EXPECT_EQ(pty.received(50ms), c.expected);
    ::close(again);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  }
}

TEST(TerminalRestore, TheOwnerGoingAwayPutsTheTerminalBack) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  const termios found = pty.modes();
  {
    TerminalRestore restore(pty.slave, pty.slave);
    restore.enterProgramMode();
    restore.setBytes("bye");
  }
  EXPECT_TRUE(sameModes(pty.modes(), found));
  EXPECT_EQ(pty.received(), "bye");
}

TEST(TerminalRestore, KeepsAtMostItsLimitOfBytesAndNeedsNoTerminal) {
  TerminalRestore restore(-1, -1);
  EXPECT_EQ(restore.bytes(), "");
  restore.setBytes(std::string(TerminalRestore::BYTES_MAX + 44, 'x'));
  EXPECT_EQ(restore.bytes(), std::string(TerminalRestore::BYTES_MAX, 'x'));
  restore.enterProgramMode();
  restore.restore();
}

TEST(TerminalRestore, AStalledTerminalHoldsUpTheRestoreOnlyAMoment) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  // Nobody reads the master: fill the terminal until it takes no more.
  const int flags = ::fcntl(pty.slave, F_GETFL);
  ::fcntl(pty.slave, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, 'f');
  while (writeAll(pty.slave, block) == 0) {
  }
  ::fcntl(pty.slave, F_SETFL, flags);
  TerminalRestore restore(pty.slave, pty.slave);
  restore.enterProgramMode();
  restore.setBytes("\x1b[?25h");
  const auto start = std::chrono::steady_clock::now();
  restore.restore();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the restore waited on the stalled terminal";
  EXPECT_EQ(::fcntl(pty.slave, F_GETFL), flags) << "the descriptor's flags are shared with the shell";
}

TEST(WriteAll, WritesEverythingOrSaysWhyNot) {
  ::signal(SIGPIPE, SIG_IGN);  // as the program has it
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const std::string big(300'000, 'b');  // several times what a pipe holds
  std::string drained;
  std::thread reader([&] {
    char buffer[8192];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
      drained.append(buffer, static_cast<std::size_t>(got));
    }
  });
  EXPECT_EQ(writeAll(pipeFds[1], big), 0);
  ::close(pipeFds[1]);
  reader.join();
  EXPECT_EQ(drained.size(), big.size());

  // A full non-blocking pipe: EAGAIN at once, or once the wait for room has run out.
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
  while (writeAll(pipeFds[1], big) == 0) {
  }
  EXPECT_EQ(writeAll(pipeFds[1], "x"), EAGAIN);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(writeAll(pipeFds[1], "x", 30ms), EAGAIN);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // Waiting for room: a reader that comes late lets it finish.
  std::thread lateReader([&] {
    std::this_thread::sleep_for(20ms);
    char buffer[8192];
    for (int i = 0; i < 64; ++i) {
      (void)::read(pipeFds[0], buffer, sizeof buffer);
    }
  });
  EXPECT_EQ(writeAll(pipeFds[1], "late", WAIT_FOREVER), 0);
  lateReader.join();
  ::close(pipeFds[0]);
  EXPECT_EQ(writeAll(pipeFds[1], "x", WAIT_FOREVER), EPIPE) << "no reader at all";
  ::close(pipeFds[1]);
  EXPECT_EQ(writeAll(pipeFds[1], "x"), EBADF);
}

TEST(WriteAll, ATerminalThatHangsUpWhileFullEndsEvenAnEndlessWait) {
  Pty pty;
  ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
  ::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
  // The kernel moves bytes across a pseudo-terminal a moment after they are written, so room
  // can come back after the first full write: full means no room for a while.
  while (writeAll(pty.slave, std::string(4096, 'f'), 50ms) == 0) {
  }
  std::thread hangUp([&pty] {
    std::this_thread::sleep_for(30ms);
    ::close(pty.master);
    pty.master = -1;
  });
  EXPECT_EQ(writeAll(pty.slave, "x", WAIT_FOREVER), EIO);
  hangUp.join();
}

}  // namespace
}  // namespace platform
