#include "console/screen/redirected_display.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen/printed_bytes.h"
#include "runtime/run_time_error.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"

namespace console {
namespace {

TEST(PrintedBytes, LineEndsBecomeCrLfAndTheItemWrapCountsTheBytesWritten) {
  PrintedBytes bytes;
  bytes.printLine("ab");
  bytes.printLine("\n");
  bytes.printLine("\r");
  bytes.printText("\x07\x1b\x0c");
  EXPECT_EQ(bytes.take(), "ab\r\n\r\n\r\n\r\n\r\n\x07\x1b\x0c");
  EXPECT_EQ(bytes.column(), 1) << "12 starts the count afresh";
  bytes.printText(std::string(75, 'x'));
  bytes.printNumber(123456);  // 8 bytes: does not fit into 5
  EXPECT_EQ(bytes.take(), std::string(75, 'x') + "\r\n 123456 ");
  EXPECT_EQ(bytes.take(), "");
  bytes.printLine("");
  bytes.printText("a\tb");
  EXPECT_EQ(bytes.column(), 10);
}

// A view that records what reaches it.
class RecordingView final : public Display {
 public:
  void printText(TextScreen& screen, std::string_view text) override { screen.printText(text); }
  void printLine(TextScreen& screen, std::string_view text) override { screen.printLine(text); }
  void show(TextScreen& screen, std::source_location) override {
    ++shows;
    screen.takeDamage();
  }
  void writeReport(TextScreen&, std::string_view bytes) override { reports += bytes; }
  void refreshOverlay(const TextScreen&) override {}
  void repaint(TextScreen&, bool) override {}
  std::optional<std::chrono::nanoseconds> nextChange() override { return std::nullopt; }
  void restore() override { ++restores; }

  int shows = 0;
  int restores = 0;
  std::string reports;
};

// The console printing to a redirected output held in memory.
class RedirectedRig {
 public:
  RedirectedRig() : fd(::memfd_create("stdout", 0)), output(fd) {}
  ~RedirectedRig() { ::close(fd); }
  std::string written() const {
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR)), '\0');
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
  }

  int fd;
  runtime::OutputStream output;
  testsupport::FakeClock clock;
  testsupport::FakeKeyboard keyboard{clock};
  TextScreen screen;
  RecordingView view;
  RedirectedDisplay display{output, view};
  platform::Wait wait{clock};
  Console console{screen, keyboard, wait, display};
};

TEST(RedirectedDisplay, PrintingGoesToTheStreamAndTheOtherOperationsToTheScreen) {
  RedirectedRig rig;
  rig.console.setColors(12, 1);
  rig.console.moveCursor(5, 7);
  rig.console.printText("ab");
  rig.console.printLine("cd");
  rig.console.printNumber(-3);
  EXPECT_EQ(rig.written(), "abcd\r\n-3 ");
  EXPECT_EQ(rig.screen.cell(5, 7).character, ' ') << "printing leaves the cells alone";
  EXPECT_EQ(rig.screen.cursorRow(), 5);
  EXPECT_EQ(rig.screen.cursorColumn(), 7);
  rig.console.clearScreen();
  EXPECT_EQ(rig.screen.cell(25, 80).attribute, 28);
  EXPECT_EQ(rig.view.shows, 6) << "the screen is still shown after every operation";
  // The report goes to the stream alone; the restore is the view's.
  rig.console.writeReport("\r\nOverflow\r\n");
  rig.console.restore();
  rig.console.restore();
  EXPECT_EQ(rig.written(), "abcd\r\n-3 \r\nOverflow\r\n");
  EXPECT_EQ(rig.view.reports, "");
  EXPECT_EQ(rig.view.restores, 1);
}

TEST(RedirectedDisplay, AWriteThatFailsForGoodIsARunTimeErrorOfTheStatement) {
  RedirectedRig rig;
  ::close(rig.fd);
  rig.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  rig.output = runtime::OutputStream(rig.fd);
  const auto where = std::source_location::current();
  try {
    rig.console.printText("x", where);
    FAIL() << "the write failed without an error";
  } catch (const runtime::RunTimeError& error) {
    EXPECT_EQ(error.errorNumber, runtime::ERROR_DEVICE_IO);
    EXPECT_EQ(error.location, runtime::locationOf(where));
  }
  EXPECT_EQ(rig.view.shows, 0) << "nothing is shown after the failed write";
  // The report of that failure cannot go where it struck: the view shows it.
  rig.console.writeReport("\r\nDevice I/O error\r\n");
  EXPECT_EQ(rig.view.reports, "\r\nDevice I/O error\r\n");
}

// With no terminal, the report of a failing output goes where the unseen view sends reports.
TEST(RedirectedDisplay, WithNoTerminalTheReportOfAFailingOutputGoesToTheReportDescriptor) {
  const int failing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int errors = ::memfd_create("stderr", 0);
  runtime::OutputStream output(failing);
  UnseenDisplay unseen(errors);
  RedirectedDisplay display(output, unseen);
  TextScreen screen;
  display.writeReport(screen, "\r\nDevice I/O error\r\n");
  std::string written(64, '\0');
  written.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::pread(errors, written.data(), written.size(), 0))));
  EXPECT_EQ(written, "\r\nDevice I/O error\r\n");
  ::close(errors);
  ::close(failing);
}

}  // namespace
}  // namespace console
