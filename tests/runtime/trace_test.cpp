#include "runtime/trace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace runtime {
namespace {

std::unique_ptr<Trace> openOrFail(const std::string& path) {
  auto opened = Trace::open(path);
  if (auto* message = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *message;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<Trace>>(opened));
}

// A FIFO in a scratch directory of its own, and its reader, which never reads.
class Fifo {
 public:
  Fifo() {
    char name[] = "/tmp/ledboard-fifo-XXXXXX";
    dir_ = ::mkdtemp(name);
    path = dir_ + "/trace";
    if (::mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
  }
  ~Fifo() {
    closeReader();
    std::filesystem::remove_all(dir_);
  }
  bool openReader() {
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    return reader_ >= 0;
  }
  void closeReader() {
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
  }
  std::string path;

 private:
  std::string dir_;
  int reader_ = -1;
};

// A tmpfs of two pages, mounted in a mount namespace of this process's own, with a user namespace
// when not privileged; gone with the object.
class SmallTmpfs {
 public:
  SmallTmpfs() {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      problem = std::string("no mount namespace of its own: ") + std::strerror(errno);
      return;
    }
    char name[] = "/tmp/ledboard-tmpfs-XXXXXX";
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || ::mkdtemp(name) == nullptr) {
      problem = std::string("no private mounts: ") + std::strerror(errno);
      return;
    }
    dir = name;
    if (::mount("ledboard-test", name, "tmpfs", 0, "size=8k") != 0) {
      problem = std::string("no tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount(dir.c_str());
    if (!dir.empty()) ::rmdir(dir.c_str());
  }
  std::string problem;  // why it could not be made; empty once mounted
  std::string dir;

 private:
  bool mounted_ = false;
};

void writeFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())) << path;
  ::close(fd);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The count the loss report gives, 0 for none.
long lostCount(const Trace& trace) {
  const auto report = trace.lossReport();
  return report ? std::stol(*report) : 0;
}

// The text after `kept` as lines, each with its line end; a last part without one is a line too.
std::vector<std::string> linesAfter(const std::string& text, std::size_t kept) {
  std::vector<std::string> lines;
  for (std::size_t at = kept; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// Lines that the file takes in part only are cut off again: with the file system full a few
// bytes short of a line, and after room comes back, every line of the file is a whole line
// written, in order, and those missing are the ones counted lost.
TEST(Trace, OnANearlyFullFileSystemEveryLineGoesInWholeOrIsCountedLost) {
  SmallTmpfs tmpfs;
  if (!tmpfs.problem.empty()) GTEST_SKIP() << tmpfs.problem;
  for (const std::size_t shortBy : std::initializer_list<std::size_t>{7, 20, 83, 120, 200}) {
    SCOPED_TRACE("room for " + std::to_string(shortBy) + " bytes");
    const std::string path = tmpfs.dir + "/trace";
    const std::string filler = tmpfs.dir + "/filler";
    writeFile(filler, std::string(4096, 'x'));  // the other page
    const std::string padding = std::string(4096 - shortBy - 1, '#') + "\n";
    writeFile(path, padding);
    const std::unique_ptr<Trace> trace = openOrFail(path);
    ASSERT_NE(trace, nullptr);
    std::vector<std::string> recorded;
    for (int i = 0; i < 60; ++i) {
      if (i == 30) ::unlink(filler.c_str());  // room again
      const int value = i % 3 == 0 ? 255 : i;
      trace->recordOut(i / 1000.0, 888, value);
      recorded.push_back(Trace::line(i / 1000.0, "out", 888, value));
    }
    const std::string text = readFile(path);
    ASSERT_EQ(text.substr(0, padding.size()), padding);
    const std::vector<std::string> lines = linesAfter(text, padding.size());
    std::size_t next = 0;
    for (const std::string& line : lines) {
      while (next < recorded.size() && recorded[next] != line) ++next;
      ASSERT_LT(next, recorded.size()) << "a line that was not written: " << testing::PrintToString(line);
      ++next;
    }
    EXPECT_EQ(lostCount(*trace), static_cast<long>(recorded.size() - lines.size()));
    EXPECT_GT(lostCount(*trace), 0) << "the file system never ran full";
    EXPECT_GE(lines.size(), 30u) << "the room that came back was not used";
    ::unlink(path.c_str());
  }
}

// A terminal cannot take a part back: the rest follows before the next line once there is room.
TEST(Trace, OnATerminalThatStopsTakingLinesTheRestOfAHalfLineComesFirst) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string name = ptsname(master);
  const int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // held open: no hang-up
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  // Everything the terminal holds, until nothing more comes for a moment (its bytes reach this
  // side a little later than they are written).
  const auto drain = [master] {
    std::string got;
    char buffer[4096];
    for (pollfd ready{master, POLLIN, 0}; ::poll(&ready, 1, 100) > 0;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  };
  ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
  {
    const std::unique_ptr<Trace> trace = openOrFail(name);
    ASSERT_NE(trace, nullptr);
    std::vector<std::string> recorded;
    std::string received;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 20000 && lostCount(*trace) < 5; ++i) {
        const double at = round * 100 + i / 1000.0;
        trace->recordOut(at, 888, i & 0xFF);
        recorded.push_back(Trace::line(at, "out", 888, i & 0xFF));
      }
      received += drain();
    }
    trace->finish();
    received += drain();
    const std::vector<std::string> lines = linesAfter(received, 0);
    std::size_t next = 0;
    for (const std::string& line : lines) {
      while (next < recorded.size() && recorded[next] != line) ++next;
      ASSERT_LT(next, recorded.size()) << "a line that was not written: " << testing::PrintToString(line);
      ++next;
    }
    EXPECT_EQ(lostCount(*trace), static_cast<long>(recorded.size() - lines.size()));
    EXPECT_GT(lostCount(*trace), 0) << "the terminal never ran full";
  }
  ::close(slave);
  ::close(master);
}

TEST(Trace, TheHeaderNamesTheVersionTheBoardAndTheStartWithItsOffset) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  const struct {
    long offset;
    const char* board;
    std::string expected;
  } CASES[] = {
      {0, "virtual", "# ledboard 1.2.3, board virtual, started 2026-01-05T07:08:09+0000\n"},
      {3600, "parallel port parport0", "# ledboard 1.2.3, board parallel port parport0, started 2026-01-05T07:08:09+0100\n"},
      {-(5 * 3600 + 1800), "virtual", "# ledboard 1.2.3, board virtual, started 2026-01-05T07:08:09-0530\n"},
      // A device path of the user's stays on the header's line.
      {0, "Arduino on /dev/a\nb", "# ledboard 1.2.3, board Arduino on /dev/a\\nb, started 2026-01-05T07:08:09+0000\n"},
      // Nor can it turn the rest of the line around.
      {0, "Arduino on /dev/\xe2\x80\xae" "a",
       "# ledboard 1.2.3, board Arduino on /dev/\\xe2\\x80\\xae" "a, started 2026-01-05T07:08:09+0000\n"},
  };
  for (const auto& c : CASES) {
    local.tm_gmtoff = c.offset;
    EXPECT_EQ(Trace::header("1.2.3", c.board, local), c.expected);
  }
}

TEST(Trace, LinesThatCannotBeWrittenAreCountedAndToldOnce) {
  const std::unique_ptr<Trace> trace = openOrFail("/dev/full");
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->lossReport(), std::nullopt);
  trace->recordStart("virtual", std::time(nullptr));
  trace->recordOut(0.0, 888, 255);
  trace->recordIn(0.1, 889, 255);
  EXPECT_EQ(trace->lossReport(),
            "3 trace lines could not be written to '/dev/full' (LEDBOARD_TRACE): No space left on device");
}

TEST(Trace, AFileThatCannotBeOpenedIsNamedCutToFitALine) {
  auto opened = Trace::open("/no-such-folder/" + std::string(4000, 'x'));
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened),
            "cannot open the trace file '/no-such-folder/" + std::string(61, 'x') +
                "...' (LEDBOARD_TRACE): No such file or directory");
}

TEST(Trace, AFifoWithoutAReaderIsRefusedAtOnce) {
  Fifo fifo;
  const auto before = std::chrono::steady_clock::now();
  auto opened = Trace::open(fifo.path);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  const std::string& message = std::get<std::string>(opened);
  EXPECT_NE(message.find("'" + fifo.path + "'"), std::string::npos) << message;
  EXPECT_NE(message.find("FIFO that no program reads"), std::string::npos) << message;
}

// The trace never holds the program up: a reader that stops reading loses lines instead.
// The lines would break into the screen on its own terminal; another terminal may show them.
TEST(Trace, TheScreensTerminalIsRefusedAndAnotherTerminalTaken) {
  struct Pty {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string name = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : "";
    int slave = name.empty() ? -1 : ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ~Pty() {
      ::close(slave);
      ::close(master);
    }
  } screen, other;
  ASSERT_GE(screen.slave, 0);
  ASSERT_GE(other.slave, 0);

  auto refused = Trace::open(screen.name, screen.slave);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "the trace file '" + screen.name + "' (LEDBOARD_TRACE) is the terminal ledboard runs in, "
            "where its lines would break into the screen; name a file and follow it with \"tail -f FILE\" "
            "in another terminal");

  auto taken = Trace::open(other.name, screen.slave);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Trace>>(taken)) << std::get<std::string>(taken);
  std::get<std::unique_ptr<Trace>>(taken)->recordOut(0.5, 888, 3);
  char received[64] = {};
  EXPECT_GT(::read(other.master, received, sizeof received - 1), 0);
  EXPECT_NE(std::string(received).find("0.500000 out 888 3"), std::string::npos) << received;
}

TEST(Trace, AFifoWhoseReaderStopsReadingLosesLinesWithoutBlocking) {
  Fifo fifo;
  ASSERT_TRUE(fifo.openReader());
  const std::unique_ptr<Trace> trace = openOrFail(fifo.path);
  ASSERT_NE(trace, nullptr);
  for (int i = 0; i < 20000; ++i) trace->recordOut(i, 888, i & 0xFF);  // far past a pipe's room
  const auto report = trace->lossReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_NE(report->find("its reader did not keep up"), std::string::npos) << *report;
}

TEST(Trace, AFifoWhoseReaderLeftLosesLines) {
  Fifo fifo;
  ASSERT_TRUE(fifo.openReader());
  const std::unique_ptr<Trace> trace = openOrFail(fifo.path);
  ASSERT_NE(trace, nullptr);
  fifo.closeReader();
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);  // as the program ignores it
  trace->recordOut(0.0, 888, 255);
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(trace->lossReport(),
            "1 trace line could not be written to '" + fifo.path + "' (LEDBOARD_TRACE): Broken pipe");
}

}  // namespace
}  // namespace runtime
