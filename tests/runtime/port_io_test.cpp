/*
 * Tests port access from the program's call down to the board, with a fake board and a fake clock
 * in place of hardware and time. PortIo passes bytes to and from the board, stamps accesses into a
 * trace file, and tells a mirror what changed; the tests fix the order of these steps and where
 * errors are located. The later tests take single parts by themselves: opening a trace, the
 * virtual board's timed switch presses, and how failed writes turn into error numbers. Time moves
 * only when a test advances the clock, so stamps and press ends are exact.
 */
#include "runtime/port_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/virtual_board.h"
#include "runtime/board_mirror.h"
#include "runtime/output_stream.h"
#include "runtime/run_time_error.h"
#include "runtime/trace.h"
#include "support/fake_board.h"
#include "support/fake_clock.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Owns a temporary file for one test: the constructor creates it empty and closes it, so that
// Trace can open it by name, and the destructor deletes it.
class TraceFile {
 public:
  TraceFile() {
    // A writable array, not a pointer to a literal, because mkstemp replaces the X's in place with
    // the name it chose.
    char name[] = "/tmp/ledboard-trace-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    path = name;
  }
  ~TraceFile() { std::remove(path.c_str()); }
  std::string contents() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string path;
};

TEST(PortIo, WritesTheLowByteAndTracesEveryWriteButOnlyChangedReads) {
  TraceFile file;
  auto opened = Trace::open(file.path);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Trace>>(opened));
  auto& trace = *std::get<std::unique_ptr<Trace>>(opened);
  testsupport::FakeClock clock;
  testsupport::FakeBoard board;
  int status = 0xFF;
  // Captures by reference, so a later assignment to the local variable changes what the next read
  // returns.
  board.status = [&status] { return static_cast<std::uint8_t>(status); };
  PortIo ports(board, clock, &trace);

  clock.advance(1500us);
  // The clock stands at 1500 microseconds here, which the trace shows as 0.001500 seconds.
  ports.portOut(DATA_PORT, 255);
  ports.portOut(DATA_PORT, 0x105);  // only the low eight bits reach the lines
  EXPECT_EQ(ports.portIn(STATUS_PORT), 0xFF);
  // Equal to the read before it, so it adds no trace line; the next line in the file is the
  // changed read, 0xEF, after the two seconds.
  EXPECT_EQ(ports.portIn(STATUS_PORT), 0xFF);
  status = 0xEF;
  clock.advance(2s);
  EXPECT_EQ(ports.portIn(STATUS_PORT), 0xEF);
  // Repeats the byte already on the lines (0x105 was cut to 5), yet it must reach the board and
  // the trace again: only reads are dropped when unchanged.
  ports.portOut(DATA_PORT, 5);
  EXPECT_EQ(board.writes, (std::vector<std::uint8_t>{255, 5, 5}));
  // Read while the trace is still open, so the lines must have reached the file without waiting
  // for a close.
  EXPECT_EQ(file.contents(),
            "0.001500 out 888 255\n"
            "0.001500 out 888 5\n"
            "0.001500 in 889 255\n"
            "2.001500 in 889 239\n"
            "2.001500 out 888 5\n");
}

// A real board's mirror is told of an access only when what it shows changes (the millisecond
// reads of an unchanged S2 then cost a comparison), and only once the access's trace line is in,
// so that a drawing that fails (a lost terminal) cannot take the line with it.
TEST(PortIo, TheMirrorIsToldOfChangesOnlyAndAfterTheTraceLine) {
  TraceFile file;
  auto opened = Trace::open(file.path);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Trace>>(opened));
  auto& trace = *std::get<std::unique_ptr<Trace>>(opened);
  testsupport::FakeClock clock;
  testsupport::FakeBoard board;
  // The switch shows in bit 0x10, which is low while pressed: 0x7F has it set and 0x6F has it
  // clear.
  std::uint8_t status = 0x7F;
  board.status = [&status] { return status; };
  BoardMirror mirror;
  std::vector<std::string> told;  // what the mirror showed each time it told of a change
  bool drawingFails = false;
  // The listener reads the mirror back while being told, so each entry also proves that the new
  // state is in place before the call.
  mirror.setChangeListener([&] {
    const auto data = mirror.data();
    const auto pressed = mirror.switchPressed();
    told.push_back((data ? std::to_string(*data) : "-") + " " +
                   (pressed ? (*pressed ? "pressed" : "released") : "unread"));
    if (drawingFails) throw std::runtime_error("the terminal is gone");
  });
  PortIo ports(board, clock, &trace, &mirror);

  // The first read turns "unread" into "released" and is told; the other two change nothing. No
  // byte has been written yet, so the data part shows as "-".
  for (int read = 0; read < 3; ++read) (void)ports.portIn(STATUS_PORT);
  ports.portOut(DATA_PORT, 5);
  ports.portOut(DATA_PORT, 5);
  status = 0x6F;  // S2 pressed
  for (int read = 0; read < 3; ++read) (void)ports.portIn(STATUS_PORT);
  // Going from 0x6F to 0xEF changes only bit 0x80. The trace would count that as a changed read,
  // but the mirror shows just the switch and stays silent.
  status = 0xEF;  // another bit: S2 still pressed
  (void)ports.portIn(STATUS_PORT);
  ports.portOut(DATA_PORT, 0x106);
  EXPECT_EQ(told, (std::vector<std::string>{"- released", "5 released", "5 pressed", "6 pressed"}));

  // From here the listener throws after noting the change. Going back to 0x7F releases the switch,
  // so the next read must call it.
  drawingFails = true;
  status = 0x7F;
  EXPECT_THROW((void)ports.portIn(STATUS_PORT), std::runtime_error);
  const std::string lines = file.contents();
  // Searching from the end finds the last read line, and comparing through the end of the file
  // shows that it is complete and that nothing follows it.
  EXPECT_EQ(lines.substr(lines.rfind("in 889")), "in 889 127\n") << lines;
}

// A board lost while running raises its error where the board noticed; the report must name
// the program's statement that made the access instead.
TEST(PortIo, ALostBoardsErrorIsLocatedAtTheAccess) {
  testsupport::FakeClock clock;
  testsupport::FakeBoard board;
  // The return type has to be spelled out: the body has no return statement, so it would otherwise
  // be deduced as void.
  board.status = []() -> std::uint8_t { raiseRunTimeError(ERROR_DEVICE_UNAVAILABLE); };
  board.onWrite = [](std::uint8_t) { raiseRunTimeError(ERROR_DEVICE_TIMEOUT); };
  PortIo ports(board, clock, nullptr);
  // Runs one access, checks that the error carries the location handed in, and returns the error
  // number. It returns 0 when nothing was raised, which matches neither expected number.
  const auto located = [](const std::function<void(std::source_location)>& access, std::source_location where) {
    try {
      access(where);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.location, locationOf(where));
      return error.errorNumber;
    }
    return 0;
  };
  // The location is taken here, in the test body, while the error is raised inside the board's
  // callback; the two differ, so the check passes only if PortIo replaces the location.
  EXPECT_EQ(located([&](std::source_location where) { ports.portIn(STATUS_PORT, where); },
                    std::source_location::current()),
            ERROR_DEVICE_UNAVAILABLE);
  EXPECT_EQ(located([&](std::source_location where) { ports.portOut(DATA_PORT, 0, where); },
                    std::source_location::current()),
            ERROR_DEVICE_TIMEOUT);
}

TEST(PortIo, OtherPortsAreIllegalFunctionCalls) {
  testsupport::FakeClock clock;
  testsupport::FakeBoard board;
  PortIo ports(board, clock, nullptr);
  // Each direction has one legal port: 889 can be read but not written, and 888 in the loop below
  // can be written but not read.
  for (const std::uint16_t port : {std::uint16_t{889}, std::uint16_t{890}, std::uint16_t{0}}) {
    EXPECT_THROW(ports.portOut(port, 1), RunTimeError) << port;
  }
  for (const std::uint16_t port : {std::uint16_t{888}, std::uint16_t{890}}) {
    EXPECT_THROW((void)ports.portIn(port), RunTimeError) << port;
  }
  // A refused write must be stopped before the board sees its byte.
  EXPECT_TRUE(board.writes.empty());
}

TEST(Trace, AFileThatCannotBeOpenedIsAMessageNamingIt) {
  // The folder does not exist, so opening fails with ENOENT whatever the user's rights are.
  auto opened = Trace::open("/nonexistent-dir/trace");
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  const std::string& message = std::get<std::string>(opened);
  EXPECT_NE(message.find("/nonexistent-dir/trace"), std::string::npos) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
}

TEST(VirtualBoard, ATimedPressHoldsTheSwitchUntilItRunsOutAndEachPressRenewsIt) {
  constexpr auto PRESS = 300ms;
  testsupport::FakeClock clock;
  platform::VirtualBoard board(clock);
  int changes = 0;
  board.setChangeListener([&changes] { ++changes; });
  EXPECT_EQ(board.readStatus(), platform::STATUS_RELEASED);
  EXPECT_FALSE(board.data().has_value());
  // Without renewal this press would end at 300 ms. The second one, at 200 ms, moves the end to
  // 500 ms, so the switch is still down at 499 ms and up at exactly 500 ms.
  board.pressFor(PRESS);
  EXPECT_EQ(board.readStatus() & platform::SWITCH_BIT, 0);
  clock.advance(200ms);
  board.pressFor(PRESS);  // key repeat keeps it down
  clock.advance(299ms);
  EXPECT_EQ(board.readStatus() & platform::SWITCH_BIT, 0);
  clock.advance(1ms);
  EXPECT_EQ(board.readStatus(), platform::STATUS_RELEASED);
  // A hold has no end of its own: an hour later the switch is still down, until it is let go.
  board.setHeld(true);
  clock.advance(1h);
  EXPECT_EQ(board.readStatus(), platform::STATUS_PRESSED);
  board.setHeld(false);
  EXPECT_EQ(board.readStatus(), platform::STATUS_RELEASED);
  board.writeData(7);
  EXPECT_EQ(board.data(), 7);
  EXPECT_EQ(changes, 5) << "two presses, hold, let go, a write: a read of the switch tells no one, "
                           "not even of the end of a press";
}

TEST(VirtualBoard, ReportsItsChangesAndTheEndOfATimedPressIsItsOnlyTimedOne) {
  constexpr auto PRESS = 100ms;
  testsupport::FakeClock clock;
  platform::VirtualBoard board(clock);
  EXPECT_TRUE(board.reportsSwitchChanges());
  EXPECT_EQ(board.eventFd(), -1) << "its changes come through input the program waits on anyway";
  EXPECT_EQ(board.nextTimedChange(), std::nullopt);
  EXPECT_EQ(board.timedPressEnd(), std::nullopt);
  clock.advance(1s);
  board.pressFor(PRESS);
  // The end is a point on the clock, not a time left: pressed at 1 s for 100 ms gives 1.1 s.
  EXPECT_EQ(board.nextTimedChange(), 1s + PRESS);
  board.setHeld(true);
  EXPECT_EQ(board.nextTimedChange(), std::nullopt) << "held by the mouse, the press's end changes nothing";
  EXPECT_EQ(board.timedPressEnd(), std::nullopt);
  board.setHeld(false);
  // The hold only hid the timed press and did not cancel it; letting go before its end brings the
  // same end back.
  EXPECT_EQ(board.nextTimedChange(), 1s + PRESS);
  clock.advance(PRESS);
  EXPECT_EQ(board.nextTimedChange(), std::nullopt) << "once it has come, nothing is left to come";
  EXPECT_EQ(board.timedPressEnd(), 1s + PRESS) << "the end stays known for a picture still to draw it";
}

TEST(OutputStream, WriteFailuresMapToDeviceErrorsOrAreLost) {
  // No value means that the output is dropped without an error, as for a full disk or a closed
  // pipe; a number is the run-time error to raise.
  const std::pair<int, std::optional<int>> cases[] = {
      {ENOSPC, std::nullopt}, {EDQUOT, std::nullopt}, {EFBIG, std::nullopt}, {EPIPE, std::nullopt},
      {EACCES, 70},           {EPERM, 70},            {EROFS, 70},           {ENXIO, 68},
      {ENODEV, 68},           {EAGAIN, 24},           {ETIMEDOUT, 24},       {EIO, 57},
      {EBADF, 57},
  };
  for (const auto& [errnoValue, expected] : cases) {
    EXPECT_EQ(errorNumberForWriteFailure(errnoValue), expected) << errnoValue;
  }
}

TEST(OutputStream, AFullDeviceLosesTheOutputWithoutAnError) {
  // Linux fails every write to /dev/full with ENOSPC, so no disk has to be filled.
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  OutputStream stream(fd);
  EXPECT_EQ(stream.write("lost"), std::nullopt);
  close(fd);
}

}  // namespace
}  // namespace runtime
