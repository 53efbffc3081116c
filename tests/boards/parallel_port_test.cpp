// The real parallel-port backend, run against the fake ppdev device (fake_ppdev.c), which
// this binary preloads into itself at start.
#include "boards/parport/parallel_port.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/board_table.h"
#include "boards/parport/parport_choice.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "runtime/run_time_error.h"
#include "support/test_main.h"

namespace boards {
namespace {

const char* const FAKE_SETTINGS[] = {
    "FAKE_PPDEV_PORTS",      "FAKE_PPDEV_NO_PORTS",    "FAKE_PPDEV_STATUS",
    "FAKE_PPDEV_STATUS_FILE", "FAKE_PPDEV_OPEN_ERRNO", "FAKE_PPDEV_CLAIM_ERRNO",
    "FAKE_PPDEV_CLAIM_BLOCK", "FAKE_PPDEV_ACTIVE",     "FAKE_PPDEV_BLOCK_SECONDS",
    "FAKE_PPDEV_STATUS_ERRNO",
};

using Settings = std::vector<std::pair<const char*, const char*>>;

// Opens the port that the LEDBOARD_PORT value `value` names.
ParallelPort::Opened openPort(const char* value) {
  const auto choice = parseParportChoice(value);
  if (!std::holds_alternative<ParportChoice>(choice)) return std::get<std::string>(choice);
  platform::RealClock clock;
  platform::Wait wait(clock);
  return ParallelPort::open(std::get<ParportChoice>(choice), wait);
}

class ParallelPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/parallel_port_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    logPath_ = directory_ / "log";
    setenv("FAKE_PPDEV_LOG", logPath_.c_str(), 1);
    configure({});
  }

  void TearDown() override {
    unsetenv("FAKE_PPDEV_LOG");
    configure({});
    std::filesystem::remove_all(directory_);
  }

  // Sets the fake device up afresh: every setting back to its default, then `settings`.
  void configure(const Settings& settings) {
    for (const char* name : FAKE_SETTINGS) unsetenv(name);
    for (const auto& [name, value] : settings) setenv(name, value, 1);
    std::filesystem::remove(logPath_);
  }

  static std::unique_ptr<ParallelPort> openedPort(const char* value) {
    auto opened = openPort(value);
    if (auto* message = std::get_if<std::string>(&opened)) {
      ADD_FAILURE() << value << ": " << *message;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<ParallelPort>>(opened));
  }

  std::vector<std::string> events() const {
    std::vector<std::string> lines;
    std::ifstream log(logPath_);
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> eventsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : events()) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

  std::filesystem::path directory_;
  std::filesystem::path logPath_;
};

TEST_F(ParallelPortTest, StatusIsTheRegisterByteAsTheHardwareServesIt) {
  const auto port = openedPort("parport0");
  ASSERT_NE(port, nullptr);
  // Bit 7 is the one libieee1284 flips; bit 4 is the switch.
  for (const std::uint8_t served : std::initializer_list<std::uint8_t>{0x00, 0x7F, 0x80, 0xEF, 0xFF, 0x10, 0x6F}) {
    setenv("FAKE_PPDEV_STATUS", std::to_string(served).c_str(), 1);
    EXPECT_EQ(port->readStatus(), served) << "served " << int{served};
  }
}

TEST_F(ParallelPortTest, AStatusThatCannotBeReadEndsTheProgramWithDeviceIoError) {
  const auto port = openedPort("parport0");
  ASSERT_NE(port, nullptr);
  setenv("FAKE_PPDEV_STATUS_ERRNO", "EIO", 1);
  try {
    port->readStatus();
    ADD_FAILURE() << "a failed read passed as a status";
  } catch (const runtime::RunTimeError& error) {
    EXPECT_EQ(error.errorNumber, runtime::ERROR_DEVICE_IO);
  }
}

TEST_F(ParallelPortTest, StatusFollowsTheServedByteWhileThePortIsOpen) {
  const auto statusFile = directory_ / "status";
  setenv("FAKE_PPDEV_STATUS_FILE", statusFile.c_str(), 1);
  const auto port = openedPort("parport0");
  ASSERT_NE(port, nullptr);
  for (const char* served : {"0xff", "0xef", "0x7f"}) {
    std::ofstream(statusFile) << served << "\n";
    EXPECT_EQ(port->readStatus(), std::strtoul(served, nullptr, 16)) << served;
  }
}

TEST_F(ParallelPortTest, WritesReachTheClaimedPortInOrderAndTheEndReleasesIt) {
  const std::vector<std::uint8_t> written = {255, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 6, 6};
  {
    const auto port = openedPort("parport0");
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(events().back(), "claim");
    for (const std::uint8_t value : written) port->writeData(value);
  }
  std::vector<std::string> expected;
  for (const std::uint8_t value : written) expected.push_back("data " + std::to_string(value));
  EXPECT_EQ(eventsStartingWith("data "), expected);
  EXPECT_TRUE(eventsStartingWith("refused").empty());
  const auto all = events();
  ASSERT_GE(all.size(), 2U);
  EXPECT_EQ(all[all.size() - 2], "release");
  EXPECT_EQ(all.back(), "close");
}

struct FormCase {
  const char* value;
  const char* ports;  // how many the fake offers
  const char* name;   // the port that must open
};

TEST_F(ParallelPortTest, EveryFormOfChoiceOpensItsPort) {
  const FormCase CASES[] = {
      {"parport0", "1", "parport0"},        {"/dev/parport0", "1", "parport0"},
      {"0x378", "1", "parport0"},           {"888", "1", "parport0"},
      {"parport1", "2", "parport1"},        {"/dev/parport1", "2", "parport1"},
      {"/dev/parports/1", "2", "parport1"}, {"0x278", "2", "parport1"},
  };
  for (const FormCase& c : CASES) {
    configure({{"FAKE_PPDEV_PORTS", c.ports}});
    platform::RealClock clock;
    platform::Wait wait(clock);
    const BoardOpening opened = openBoard(c.value, BoardContext{clock, wait});
    ASSERT_TRUE(std::holds_alternative<OpenedBoard>(opened))
        << c.value << ": " << std::get<std::string>(opened);
    EXPECT_EQ(std::get<OpenedBoard>(opened).name, "parallel port " + std::string(c.name))
        << c.value;
    EXPECT_EQ(std::get<OpenedBoard>(opened).virtualBoard, nullptr) << c.value;
    EXPECT_EQ(eventsStartingWith("open ").back(), "open /dev/" + std::string(c.name)) << c.value;
  }
}

struct FailureCase {
  Settings settings;
  const char* value;
  std::vector<const char*> expected;  // parts of the message
};

void noteAlarm(int /*signal*/) {}

struct StartUp {
  bool opened = false;
  std::string message;       // when it failed
  bool signalsKept = false;  // SIGALRM's handler, flags and mask as they were before
};

constexpr const char* START_UP_OPTION = "--start-up-with";

// The claim wait of the start-ups below, short so that the cases of a busy port take little time.
constexpr ParportTiming SHORT_TIMING{.claimWait = std::chrono::milliseconds{300}};

// What a fresh process started with START_UP_OPTION VALUE does: opens the port once, the way
// the program starts but with SHORT_TIMING, and writes to standard output whether SIGALRM's
// handling came through unchanged, whether the port opened, and the message.
int reportStartUp(const char* value) {
  struct sigaction mine {};
  mine.sa_handler = noteAlarm;
  mine.sa_flags = SA_RESTART;
  sigemptyset(&mine.sa_mask);
  sigaction(SIGALRM, &mine, nullptr);
  sigset_t maskBefore;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);

  platform::RealClock clock;
  platform::Wait wait(clock);
  const auto choice = parseParportChoice(value);
  const ParallelPort::Opened opened = std::holds_alternative<ParportChoice>(choice)
                                          ? ParallelPort::open(std::get<ParportChoice>(choice), wait, SHORT_TIMING)
                                          : ParallelPort::Opened(std::get<std::string>(choice));

  struct sigaction after {};
  sigaction(SIGALRM, nullptr, &after);
  sigset_t maskAfter;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  const bool kept = after.sa_handler == noteAlarm && (after.sa_flags & SA_RESTART) != 0 &&
                    sigismember(&maskBefore, SIGALRM) == sigismember(&maskAfter, SIGALRM);
  const auto* message = std::get_if<std::string>(&opened);
  std::printf("%c%c%s", kept ? '1' : '0', message == nullptr ? '1' : '0',
              message != nullptr ? message->c_str() : "");
  return 0;
}

// Runs reportStartUp in a new process of this program. libieee1284 settles at its first search
// how it reaches ports and keeps to it, so each start-up needs a process of its own.
StartUp startUpWith(const char* value) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(channel[1], STDOUT_FILENO);
    close(channel[0]);
    close(channel[1]);
    char* const arguments[] = {const_cast<char*>("parallel_port_tests"),
                               const_cast<char*>(START_UP_OPTION), const_cast<char*>(value),
                               nullptr};
    execv("/proc/self/exe", arguments);
    _exit(127);
  }
  close(channel[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (report.size() < 2) return {};
  return {report[1] == '1', report.substr(2), report[0] == '1'};
}

TEST_F(ParallelPortTest, EachStartUpFailureSaysWhatToDoAndLeavesNothingOpen) {
  const FailureCase CASES[] = {
      {{{"FAKE_PPDEV_NO_PORTS", "1"}},
       "parport0",
       {"no parallel port found (LEDBOARD_PORT=parport0)", "sudo modprobe parport_pc ppdev"}},
      // With no port listed, libieee1284 offers guesses at 0x278, 0x378 and 0x3bc.
      {{{"FAKE_PPDEV_NO_PORTS", "1"}}, "0x378", {"no parallel port found (LEDBOARD_PORT=0x378)"}},
      {{{"FAKE_PPDEV_NO_PORTS", "1"}}, "/dev/parport0", {"no parallel port found"}},
      {{},
       "parport3",
       {"no parallel port parport3", "the ports are parport0 (/dev/parport0, base 0x378);"}},
      {{{"FAKE_PPDEV_PORTS", "2"}},
       "0x3bc",
       {"no parallel port at base 0x3bc",
        "parport0 (/dev/parport0, base 0x378), parport1 (/dev/parport1, base 0x278)"}},
      {{}, "/dev/parport5", {"no parallel port at /dev/parport5", "parport0 (/dev/parport0"}},
      {{{"FAKE_PPDEV_OPEN_ERRNO", "EACCES"}},
       "parport0",
       {"parallel port parport0: permission denied on /dev/parport0", "group lp",
        "\"sudo usermod -aG lp $USER\" and log in again"}},
      {{{"FAKE_PPDEV_OPEN_ERRNO", "EACCES"}},
       "/dev/parport0",
       {"permission denied on /dev/parport0", "usermod -aG lp"}},
      {{{"FAKE_PPDEV_OPEN_ERRNO", "ENODEV"}},
       "parport0",
       {"parallel port parport0 (/dev/parport0) cannot be opened: ", std::strerror(ENODEV)}},
      {{{"FAKE_PPDEV_CLAIM_ERRNO", "EBUSY"}, {"FAKE_PPDEV_ACTIVE", "lp"}},
       "parport0",
       {"parallel port parport0 is busy: lp has held it for ", "\"fuser -v /dev/lp*\""}},
      {{{"FAKE_PPDEV_CLAIM_ERRNO", "EBUSY"}, {"FAKE_PPDEV_ACTIVE", "ppdev0"}},
       "parport0",
       {"is busy: ppdev0 has held it for ", "another program"}},
      {{{"FAKE_PPDEV_CLAIM_ERRNO", "EBUSY"}},
       "parport0",
       {"is busy: another driver or program holds it", "modprobe -r lp"}},
      // The kernel would keep this claim waiting for ever; start-up gives up after a while.
      {{{"FAKE_PPDEV_CLAIM_BLOCK", "1"}, {"FAKE_PPDEV_ACTIVE", "lp"}},
       "parport0",
       {"parallel port parport0 is busy: lp has held it for ", "prints through it"}},
      {{{"FAKE_PPDEV_CLAIM_ERRNO", "EIO"}},
       "parport0",
       {"parallel port parport0 (/dev/parport0) cannot be claimed: ", std::strerror(EIO)}},
  };
  for (const FailureCase& c : CASES) {
    configure(c.settings);
    const std::string label = std::string("LEDBOARD_PORT=") + c.value +
                              (c.settings.empty() ? "" : std::string(" ") + c.settings[0].first);
    const StartUp result = startUpWith(c.value);

    EXPECT_FALSE(result.opened) << label;
    EXPECT_TRUE(result.signalsKept) << label;
    const std::string& message = result.message;
    for (const char* part : c.expected) {
      EXPECT_NE(message.find(part), std::string::npos) << label << "\n  message: " << message
                                                       << "\n  lacks: " << part;
    }
    EXPECT_EQ(message.find('\n'), std::string::npos) << label << ": " << message;
    // Every node opened along the way is closed again, none of them left claimed.
    const auto log = events();
    const auto opens = std::count_if(log.begin(), log.end(), [](const std::string& line) {
      return line.starts_with("open ") && line.find(" failed ") == std::string::npos;
    });
    EXPECT_EQ(opens, std::count(log.begin(), log.end(), "close")) << label;
    EXPECT_EQ(std::count(log.begin(), log.end(), "claim"),
              std::count(log.begin(), log.end(), "release"))
        << label;
    // An open device whose claim was cut short never asks again (the kernel's wait list would
    // keep it after it is closed): it is closed first.
    bool cutShort = false;
    for (const std::string& line : log) {
      if (line == "claim interrupted") cutShort = true;
      if (line == "close") cutShort = false;
      EXPECT_FALSE(cutShort && line == "claim waiting") << label << ": asked again on the same device";
    }
  }
}

}  // namespace
}  // namespace boards

// Loads the fake device into this process: starts itself again with it preloaded, unless it is
// there already (run through CTest or by hand, the tests always meet the fake, never a real port).
int main(int argc, char** argv) {
  return testsupport::runTests(argc, argv,
                               {.fakeLibrary = FAKE_PPDEV_LIBRARY,
                                .fakeSymbol = "fake_ppdev_loaded",
                                .asChild = [](int count, char** arguments) -> std::optional<int> {
                                  if (count == 3 && std::strcmp(arguments[1], boards::START_UP_OPTION) == 0) {
                                    return boards::reportStartUp(arguments[2]);
                                  }
                                  return std::nullopt;
                                }});
}
