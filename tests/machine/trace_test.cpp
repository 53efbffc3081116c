#include "machine/trace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace machine {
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
}  // namespace machine
