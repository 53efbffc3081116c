// The real ledboard on the kernel's own GPIO driver stack: gpio-sim chips made through configfs
// (one whose 28 lines are named GPIO0 to GPIO27 as on a Raspberry Pi, and a second one), the
// switch pressed by pulling its line down through gpio-sim's sysfs attributes, and what the
// program asked for read back from the kernel through the GPIO character device.
#include <grp.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "e2e_support.h"
#include "machine_support.h"
#include "panel_view.h"
#include "pty_harness.h"

namespace kernelcheck {
namespace {

using namespace std::chrono_literals;
using e2e::PtyOptions;
using e2e::PtySession;

constexpr std::chrono::milliseconds LONG = 30s;
constexpr unsigned DATA_LINES[] = {17, 27, 22, 23, 24, 25, 5, 6};
constexpr unsigned SWITCH = 26;
constexpr const char* CONFIGFS = "/sys/kernel/config/gpio-sim/ledboard";
constexpr uid_t NOBODY = 65534;

struct Hog {
  unsigned offset;
  std::string name;
};

// A gpio-sim device with two chips, live while the object lives (unless removed before).
class SimChips {
 public:
  explicit SimChips(std::optional<Hog> hog = std::nullopt) : hog_(std::move(hog)) {
    const std::string root = CONFIGFS;
    bool made = ::mkdir(CONFIGFS, 0755) == 0 && ::mkdir((root + "/bank0").c_str(), 0755) == 0 &&
                writeAttribute(root + "/bank0/num_lines", "28") &&
                writeAttribute(root + "/bank0/label", "ledboard-pi") &&
                ::mkdir((root + "/bank1").c_str(), 0755) == 0 &&
                writeAttribute(root + "/bank1/num_lines", "8") &&
                writeAttribute(root + "/bank1/label", "ledboard-other");
    for (unsigned line = 0; made && line < 28; ++line) {
      const std::string dir = root + "/bank0/line" + std::to_string(line);
      made = ::mkdir(dir.c_str(), 0755) == 0 && writeAttribute(dir + "/name", "GPIO" + std::to_string(line));
    }
    if (made && hog_) {
      const std::string dir = root + "/bank0/line" + std::to_string(hog_->offset) + "/hog";
      made = ::mkdir(dir.c_str(), 0755) == 0 && writeAttribute(dir + "/name", hog_->name) &&
             writeAttribute(dir + "/direction", "output-high");
    }
    made = made && writeAttribute(root + "/live", "1");
    if (!made) {
      failure_ = std::string("gpio-sim device not made: ") + std::strerror(errno);
      return;
    }
    chips_[0] = firstLine(root + "/bank0/chip_name");
    chips_[1] = firstLine(root + "/bank1/chip_name");
    sysfs_ = "/sys/devices/platform/" + firstLine(root + "/dev_name") + "/" + chips_[0];
  }

  ~SimChips() {
    const std::string root = CONFIGFS;
    remove();
    if (hog_) ::rmdir((root + "/bank0/line" + std::to_string(hog_->offset) + "/hog").c_str());
    for (unsigned line = 0; line < 28; ++line) ::rmdir((root + "/bank0/line" + std::to_string(line)).c_str());
    ::rmdir((root + "/bank0").c_str());
    ::rmdir((root + "/bank1").c_str());
    ::rmdir(CONFIGFS);
  }
  SimChips(const SimChips&) = delete;
  SimChips& operator=(const SimChips&) = delete;

  const std::string& failure() const { return failure_; }
  // gpiochipN of the Pi-like chip (0) or the other one (1).
  const std::string& chip(int index = 0) const { return chips_[index]; }
  std::string node(int index = 0) const { return "/dev/" + chips_[index]; }

  // Takes the chips away, as unplugging an adapter does.
  bool remove() { return writeAttribute(std::string(CONFIGFS) + "/live", "0"); }

  // The switch: pulled down is pressed, pulled up released.
  bool press(bool down) {
    return writeAttribute(sysfs_ + "/sim_gpio" + std::to_string(SWITCH) + "/pull", down ? "pull-down" : "pull-up");
  }
  // A line's level as the simulator has it: what an output drives, what an input reads.
  int level(unsigned offset) const {
    const std::string text = firstLine(sysfs_ + "/sim_gpio" + std::to_string(offset) + "/value");
    return text.empty() ? -1 : std::stoi(text);
  }
  // The byte on the eight data lines, D0 from bit 0; -1 if a line cannot be read.
  int dataByte() const {
    int byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const int value = level(DATA_LINES[bit]);
      if (value < 0) return -1;
      byte |= value << bit;
    }
    return byte;
  }

  // What the kernel says of a line of the Pi-like chip.
  gpio_v2_line_info info(unsigned offset) const {
    gpio_v2_line_info info{};
    info.offset = offset;
    const int fd = ::open(node().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (::ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) info = {};
      ::close(fd);
    }
    return info;
  }
  bool used(unsigned offset) const { return (info(offset).flags & GPIO_V2_LINE_FLAG_USED) != 0; }
  bool anyOfTheNineUsed() const {
    for (unsigned offset : DATA_LINES) {
      if (used(offset)) return true;
    }
    return used(SWITCH);
  }

 private:
  std::optional<Hog> hog_;
  std::string failure_;
  std::string chips_[2];
  std::string sysfs_;
};

std::string consumer(const gpio_v2_line_info& info) {
  return std::string(info.consumer, strnlen(info.consumer, sizeof info.consumer));
}

std::optional<std::uint32_t> debounceOf(const gpio_v2_line_info& info) {
  for (std::uint32_t i = 0; i < info.num_attrs; ++i) {
    if (info.attrs[i].id == GPIO_V2_LINE_ATTR_ID_DEBOUNCE) return info.attrs[i].debounce_period_us;
  }
  return std::nullopt;
}

// Each check on chips of its own, made before it and taken away after it: skipped outside the
// test machine, and with the reason when the chips cannot be made. Its files go in `dir`.
template <typename Base>
class OnSimChips : public Base {
 protected:
  void SetUp() override { makeChips(); }

  // Makes the chips, anew when they were made before (a hog is set before they go live).
  void makeChips(std::optional<Hog> hog = std::nullopt) {
    NEEDS_TEST_MACHINE();
    chips_.emplace(std::move(hog));
    if (!chips_->failure().empty()) GTEST_SKIP() << chips_->failure();
  }
  SimChips& sim() { return *chips_; }

  // ledboard on the chips, its port accesses traced to `trace`.
  PtySession startTraced(PtyOptions options = {}) {
    options.environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE", "LEDBOARD_PORT=gpio", "LEDBOARD_TRACE=" + trace};
    return PtySession(LEDBOARD_BINARY, {}, std::move(options));
  }
  // From the start screen into the counter, which waits for the switch.
  void startCounter(PtySession& s) {
    ASSERT_TRUE(e2e::waitForMenu(s, LONG)) << s.screenText();
    s.send("c");
    ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(5) == e2e::COUNTER_ESCAPE_LINE; }, LONG)) << s.screenText();
    ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= 2; }, LONG));
  }

  // Runs ledboard to its start-up failure; gives its standard error, "" and a failure if it ran.
  std::string startupFailure(const std::vector<std::string>& environment, const std::string& program = LEDBOARD_BINARY,
                             std::vector<std::string> args = {}) {
    const std::string errors = dir.file("stderr");
    ::chmod(errors.substr(0, errors.rfind('/')).c_str(), 0777);
    std::vector<std::string> changes = {"LEDBOARD_PORT", "LEDBOARD_TRACE"};
    changes.insert(changes.end(), environment.begin(), environment.end());
    PtySession s(program, std::move(args), {.environment = changes, .stderrFile = errors});
    const std::optional<int> status = s.waitExit(LONG);
    EXPECT_EQ(status, 1) << s.screenText();
    EXPECT_EQ(s.output(), "") << "nothing drawn before the failure";
    return e2e::fileText(errors);
  }

  e2e::TempDir dir;
  const std::string trace = dir.file("trace");

 private:
  std::optional<SimChips> chips_;
};

using GpioSim = OnSimChips<::testing::Test>;

// --- the lines as the kernel has them -------------------------------------------------------

TEST_F(GpioSim, TheNineLinesAreRequestedAsDescribedAndFreedAtTheEnd) {
  PtySession s = startTraced();
  startCounter(s);

  for (unsigned offset : DATA_LINES) {
    SCOPED_TRACE("GPIO" + std::to_string(offset));
    const gpio_v2_line_info info = sim().info(offset);
    EXPECT_EQ(consumer(info), "ledboard");
    EXPECT_EQ(info.flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT);
    EXPECT_EQ(sim().level(offset), 1) << "the start screen's 255";
  }
  const gpio_v2_line_info info = sim().info(SWITCH);
  EXPECT_EQ(consumer(info), "ledboard");
  EXPECT_EQ(info.flags, GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                            GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING);
  // The kernel debounces in software where the chip cannot, so the period is taken.
  EXPECT_EQ(debounceOf(info), 5000U);
  EXPECT_EQ(sim().level(SWITCH), 1) << "the pull-up asked for";
  EXPECT_FALSE(sim().used(0)) << "a line ledboard does not use";

  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_FALSE(sim().anyOfTheNineUsed());
  // Released, the outputs fall back to the simulator's pull at once.
  EXPECT_EQ(sim().dataByte(), 0);
}

// The listing knows a chip by what sysfs says of its device number, and opens it for its lines.
TEST_F(GpioSim, TheListingNamesTheChipsTheKernelMade) {
  PtySession s(LEDBOARD_BINARY, {"--list-ports"}, {.environment = {"LEDBOARD_PORT", "LEDBOARD_TRACE"}});
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_NE(s.output().find("gpio  "), std::string::npos) << s.output();
  EXPECT_NE(s.output().find("GPIO chip " + sim().chip()), std::string::npos) << s.output();
  EXPECT_NE(s.output().find("the Raspberry Pi header's"), std::string::npos) << s.output();
  EXPECT_EQ(s.output().find("left unopened"), std::string::npos) << s.output();
}

// --- a counter session ----------------------------------------------------------------------

TEST_F(GpioSim, EachPressStepsTheCounterAndTheLinesTraceAndScreenAgree) {
  PtySession s = startTraced();
  startCounter(s);
  std::string shown;
  std::vector<std::string> expected = {"out 888 255", "in 889 255"};
  for (int digit = 0; digit < 4; ++digit) {
    SCOPED_TRACE("digit " + std::to_string(digit));
    ASSERT_TRUE(sim().press(true));
    expected.insert(expected.end(), {"in 889 239", "out 888 " + std::to_string(digit)});
    ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= expected.size(); }, LONG));
    shown += std::to_string(digit) + " ";
    ASSERT_TRUE(s.waitUntil([&] { return s.rowText(6).starts_with(shown); }, LONG)) << s.screenText();
    EXPECT_EQ(sim().dataByte(), digit);
    ASSERT_TRUE(sim().press(false));  // within the settle delay: seen when the next wait begins
    expected.push_back("in 889 255");
    ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= expected.size(); }, LONG));
  }
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_EQ(e2e::traceAccesses(trace), expected);
  EXPECT_FALSE(sim().anyOfTheNineUsed());
}

// Beside the screen, the lines as the program set them and S2 as the kernel's edges told it, the
// lines themselves showing the same digit.
TEST_F(GpioSim, TheMirrorShowsEachDigitWrittenAndS2AsRead) {
  PtySession s = startTraced({.cols = 120, .rows = 30});
  int digit = 0;
  e2e::expectTheMirrorFollowsTheBoard(s, "GPIO " + sim().chip(), [this, &digit](bool pressed) {
    // Let go once the panel showed the digit: the lines carry it too.
    if (!pressed) {
      EXPECT_EQ(sim().dataByte(), digit++);
    }
    ASSERT_TRUE(sim().press(pressed));
  });
  EXPECT_FALSE(sim().anyOfTheNineUsed());
}

// Waiting for the switch, the program sleeps on the line request: about one wake a second.
TEST_F(GpioSim, TheSwitchWaitSleeps) {
  PtySession s = startTraced();
  startCounter(s);
  ASSERT_TRUE(s.waitQuiet(300ms));
  const long before = contextSwitches(s.pid());
  std::this_thread::sleep_for(4s);
  const long wakes = contextSwitches(s.pid()) - before;
  std::cout << "wakes in 4 s of the switch wait: " << wakes << "\n";
  EXPECT_LE(wakes, 12);
  EXPECT_EQ(e2e::traceAccesses(trace).size(), 2U) << "a read that finds nothing new is not traced";
  s.send("\x1b");
  EXPECT_EQ(s.waitExit(LONG), 0);
}

// --- every ending frees the lines -----------------------------------------------------------

class GpioSimEndings : public OnSimChips<::testing::TestWithParam<e2e::BoardEndingCase>> {};

TEST_P(GpioSimEndings, FreeTheLines) {
  const e2e::BoardEndingSteps board{
      .start = [this](PtyOptions options) { return startTraced(std::move(options)); },
      .startCounter = [this](PtySession& s) { startCounter(s); },
      .whileUp = [this](PtySession&) { EXPECT_TRUE(sim().used(SWITCH)); },
      .givenBack = [this](const PtySession&) { EXPECT_FALSE(sim().anyOfTheNineUsed()); },
      .pressSwitch =
          [this](PtySession& s) {
            ASSERT_TRUE(sim().press(true));
            ASSERT_TRUE(s.waitUntil([&] { return e2e::traceAccesses(trace).size() >= 4; }, LONG));
            ASSERT_TRUE(sim().press(false));
          },
      .trace = trace};
  e2e::expectTheEndingGivesTheBoardBack(GetParam(), {}, dir.file("input"), board);
}

INSTANTIATE_TEST_SUITE_P(Every, GpioSimEndings, ::testing::ValuesIn(e2e::BOARD_ENDINGS),
                         [](const auto& testCase) { return std::string(testCase.param.name); });
INSTANTIATE_TEST_SUITE_P(EveryMoment, GpioSimEndings, ::testing::ValuesIn(e2e::ENDINGS_AT_EVERY_MOMENT),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- the wiring check ------------------------------------------------------------------------

// ledboard --check on the chips, with `environment` added.
PtySession startCheck(std::vector<std::string> environment, PtyOptions options = {}) {
  environment.insert(environment.begin(), {"LEDBOARD_PORT", "LEDBOARD_TRACE", "LEDBOARD_CHECK_PACE", "LEDBOARD_PORT=gpio"});
  options.environment = std::move(environment);
  return PtySession(LEDBOARD_BINARY, {"--check"}, std::move(options));
}

std::chrono::nanoseconds sinceBoot() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Each step's value on the simulator's lines as the check's keys reach it; the switch pulled
// through a press that bounces at both ends, counted on the screen as the kernel's edges tell it.
TEST_F(GpioSim, TheCheckLightsEachStepOnTheLinesAndCountsTheBouncesOfAPulledSwitch) {
  PtySession s = startCheck({});
  ASSERT_TRUE(e2e::waitForCheckScreen(s, LONG)) << s.screenText();
  EXPECT_EQ(s.rowTextTrimmed(4).substr(0, 51), " D0    GPIO17 (line 17 of " + sim().chip() + "), header pin 11");
  EXPECT_EQ(s.rowTextTrimmed(12).substr(0, 51), " S2    GPIO26 (line 26 of " + sim().chip() + "), header pin 37");
  EXPECT_EQ(e2e::walkByKeys(s, [&] { return sim().dataByte(); }, LONG), e2e::CHECK_WALK);

  // Changes 20 ms apart outlast the kernel's debounce (5 ms, which its work queue rounds up to
  // whole ticks) and come closer than a press can.
  constexpr auto GAP = 20ms;
  constexpr auto HELD = 300ms;
  const bool levels[] = {true, false, true, /* held */ false, true, false};
  std::vector<std::chrono::nanoseconds> at;
  for (std::size_t i = 0; i < std::size(levels); ++i) {
    ASSERT_TRUE(sim().press(levels[i]));
    at.push_back(sinceBoot());
    std::this_thread::sleep_for(i == 2 ? HELD : GAP);
  }
  // A slow machine may stretch a gap past what counts as a bounce: the count is the rule's on the
  // gaps as they were.
  int bounces = 0;
  for (std::size_t i = 1; i < at.size(); ++i) {
    const auto gap = at[i] - at[i - 1];
    if (gap > 32ms && gap < 50ms) GTEST_SKIP() << "a gap of " << gap.count() / 1000 << " us is too near the bounce limit";
    if (gap < 40ms) ++bounces;
  }
  const std::string counted =
      " S2 released, 1 press, " + std::to_string(bounces) + (bounces == 1 ? " bounce" : " bounces") + ", last press 0.";
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(20).starts_with(counted); }, LONG))
      << counted << "\n" << s.screenText();
  const std::string row = s.rowTextTrimmed(20);
  const double length = std::stod(row.substr(row.find("last press ") + 11));
  const double made = std::chrono::duration<double>(at[3] - at[0]).count();
  EXPECT_NEAR(length, made, 0.03) << row;
  s.send("\x1b");
  ASSERT_EQ(s.waitExit(LONG), 0);
  EXPECT_FALSE(sim().anyOfTheNineUsed());
}

TEST_F(GpioSim, TheCheckForAScriptWritesALinePerStepWithS2AsPulled) {
  const std::string out = dir.file("out");
  PtySession s = startCheck({"LEDBOARD_CHECK_PACE=300", "LEDBOARD_TRACE=" + trace}, {.stdoutFile = out});
  // Pressed while D4 is lit, let go while D6 is; each step's value seen on the lines.
  // The values from the walk's first on: before it, the pull of released lines and the request's 255.
  std::vector<int> seen;
  const auto follow = [&](int until) {
    return s.waitUntil(
        [&] {
          const int value = sim().dataByte();
          if (seen.empty() && value != 1) return false;
          if (value >= 0 && (seen.empty() || seen.back() != value)) seen.push_back(value);
          return value == until;
        },
        LONG);
  };
  ASSERT_TRUE(follow(16));
  ASSERT_TRUE(sim().press(true));
  ASSERT_TRUE(follow(64));
  ASSERT_TRUE(sim().press(false));
  ASSERT_TRUE(follow(9));
  ASSERT_EQ(s.waitExit(LONG), 0);
  // Released at the end, the lines fall back to the simulator's pull: the last write is traced.
  std::vector<int> walk;
  for (const int value : e2e::CHECK_WALK) {
    if (walk.empty() || walk.back() != value) walk.push_back(value);
  }
  EXPECT_EQ(seen, walk);
  EXPECT_EQ(e2e::traceAccesses(trace).back(), "out 888 255");

  const std::vector<std::string> printed = e2e::crlfLines(e2e::fileText(out));
  ASSERT_EQ(printed.size(), 22U) << e2e::fileText(out);
  EXPECT_EQ(printed[0], "check of GPIO lines of " + sim().chip() + ": 20 steps of 0.300 s; S2 on GPIO26 (line 26 of " +
                            sim().chip() + "), header pin 37, GPIO edge events");
  EXPECT_TRUE(printed[4].starts_with("step  4 of 20: D3          8 0x08 00001000; S2 released, 0 presses, 0 bounces; D3: "
                                     "GPIO23 (line 23 of " + sim().chip() + "), header pin 16; LED D3 lit"))
      << printed[4];
  EXPECT_TRUE(printed[5].starts_with("step  5 of 20: D4         16 0x10 00010000; S2 pressed, 1 press, 0 bounces; "))
      << printed[5];
  EXPECT_TRUE(printed[7].starts_with("step  7 of 20: D6         64 0x40 01000000; S2 released, 1 press, 0 bounces, "
                                     "last press 0."))
      << printed[7];
  EXPECT_TRUE(printed[21].starts_with("end: data lines left at 255 0xFF 11111111; S2 released, 1 press")) << printed[21];
}

class GpioSimCheckEndings : public OnSimChips<::testing::TestWithParam<e2e::BoardEndingCase>> {};

TEST_P(GpioSimCheckEndings, FreeTheLinesAndRestoreTheTerminal) {
  const e2e::BoardEndingCase& c = GetParam();
  PtyOptions options{.modes = e2e::unusualModes()};
  e2e::setBoardEndingInput(c, options, dir.file("input"));
  PtySession s = startCheck({"LEDBOARD_CHECK_PACE=20", "LEDBOARD_TRACE=" + trace}, std::move(options));
  if (!c.input) {
    ASSERT_TRUE(e2e::waitForCheckScreen(s, LONG)) << s.screenText();
    EXPECT_TRUE(sim().used(SWITCH));
  }
  if (c.escape) s.send(c.endKeys);
  if (c.signal != 0) s.signal(c.signal);
  ASSERT_EQ(s.waitExit(LONG), c.status) << s.screenText();
  EXPECT_FALSE(sim().anyOfTheNineUsed());
  EXPECT_TRUE(e2e::sameModes(s.currentModes(), s.initialModes()));
  EXPECT_TRUE(s.cursorVisible());
  if (c.signal == 0) {
    EXPECT_EQ(e2e::traceAccesses(trace).back(), "out 888 255");
  }
}

INSTANTIATE_TEST_SUITE_P(Every, GpioSimCheckEndings, ::testing::ValuesIn(e2e::CHECK_ENDINGS),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- start-up failures against real holders -------------------------------------------------

void expectSaying(const std::string& message, const std::vector<std::string>& parts) {
  EXPECT_TRUE(message.starts_with("ledboard: ")) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  for (const std::string& part : parts) EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in " << message;
}

struct HolderCase {
  const char* name;
  std::vector<std::string> holder;  // the program that holds a line; {} for another ledboard
  std::vector<std::string> saying;
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }

class GpioSimHolders : public OnSimChips<::testing::TestWithParam<HolderCase>> {};

TEST_P(GpioSimHolders, NameTheLineAndItsHolder) {
  const HolderCase& c = GetParam();
  std::optional<Helper> helper;
  std::optional<PtySession> first;
  if (c.holder.empty()) {
    first.emplace(LEDBOARD_BINARY, std::vector<std::string>{}, PtyOptions{.environment = {"LEDBOARD_PORT=gpio"}});
    ASSERT_TRUE(e2e::waitForMenu(*first, LONG)) << first->screenText();
  } else {
    std::vector<std::string> argv = c.holder;
    for (std::string& arg : argv) {
      if (arg == "CHIP") arg = sim().chip();
    }
    helper.emplace(argv);
    ASSERT_TRUE(eventually([&] { return sim().used(static_cast<unsigned>(std::stoul(argv.back().substr(0, argv.back().find('='))))); }, 10s));
  }
  expectSaying(startupFailure({"LEDBOARD_PORT=gpio"}), c.saying);
  if (first) first->signal(SIGTERM);
  helper.reset();
  EXPECT_TRUE(eventually([&] { return !sim().anyOfTheNineUsed(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(
    Real, GpioSimHolders,
    ::testing::Values(HolderCase{"gpioset", {"gpioset", "--mode=signal", "CHIP", "22=0"},
                                 {"GPIO line GPIO22 (D2, line 22 of gpiochip", "\"gpioset\" holds it", "stop the program"}},
                      HolderCase{"gpiomon", {"gpiomon", "CHIP", "26"},
                                 {"GPIO line GPIO26 (S2, line 26 of gpiochip", "\"gpiomon\" holds it"}},
                      HolderCase{"AnotherLedboard", {}, {"GPIO line GPIO17 (D0", "another ledboard uses it"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A line hogged by the kernel itself (as a device tree can do) shows its hog's name.
TEST_F(GpioSim, AKernelHogIsNamed) {
  makeChips(Hog{23, "led-heartbeat"});
  if (IsSkipped()) return;
  ASSERT_TRUE(sim().used(23));
  expectSaying(startupFailure({"LEDBOARD_PORT=gpio"}),
               {"GPIO line GPIO23 (D3, line 23 of gpiochip", "\"led-heartbeat\" holds it"});
  EXPECT_FALSE(sim().used(17)) << "nothing requested is kept after the failure";
}

// --- permissions ----------------------------------------------------------------------------

// A group of the machine that the unprivileged user is not in.
std::optional<std::pair<gid_t, std::string>> someGroup() {
  for (const char* name : {"gpio", "dialout", "plugdev", "users"}) {
    if (const group* g = ::getgrnam(name)) return std::make_pair(g->gr_gid, std::string(name));
  }
  return std::nullopt;
}

// The chip's node owned by root and `gid` with `mode`, put back as devtmpfs made it afterwards.
class NodeMode {
 public:
  NodeMode(std::string path, gid_t gid, mode_t mode) : path_(std::move(path)) {
    made_ = ::chown(path_.c_str(), 0, gid) == 0 && ::chmod(path_.c_str(), mode) == 0;
  }
  ~NodeMode() {
    ::chown(path_.c_str(), 0, 0);
    ::chmod(path_.c_str(), 0600);
  }
  NodeMode(const NodeMode&) = delete;
  NodeMode& operator=(const NodeMode&) = delete;
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_;
};

std::vector<std::string> asNobody(const std::vector<std::string>& groups) {
  std::vector<std::string> args = {"--reuid=" + std::to_string(NOBODY), "--regid=" + std::to_string(NOBODY)};
  if (groups.empty()) {
    args.push_back("--clear-groups");
  } else {
    std::string list;
    for (const std::string& g : groups) list += (list.empty() ? "" : ",") + g;
    args.push_back("--groups=" + list);
  }
  args.insert(args.end(), {"--", LEDBOARD_BINARY});
  return args;
}

TEST_F(GpioSim, AChipOnlyRootMayOpenIsRefusedWithTheWayToOpenIt) {
  NodeMode mode(sim().node(), 0, 0600);
  ASSERT_TRUE(mode.made());
  const std::string port = "LEDBOARD_PORT=gpio:" + sim().chip() + ":17,27,22,23,24,25,5,6:26";
  expectSaying(startupFailure({port}, "/usr/bin/setpriv", asNobody({})),
               {"GPIO chip " + sim().chip() + ": permission denied on " + sim().node(), "udev rule",
                "usermod -aG gpio"});
}

TEST_F(GpioSim, AGroupChipTellsTheUserToJoinTheGroupAndOpensForItsMembers) {
  const auto group = someGroup();
  if (!group) GTEST_SKIP() << "no group to give the chip to";
  NodeMode mode(sim().node(), group->first, 0660);
  ASSERT_TRUE(mode.made());
  expectSaying(startupFailure({"LEDBOARD_PORT=gpio"}, "/usr/bin/setpriv", asNobody({})),
               {"permission denied on " + sim().node() + ", which belongs to group " + group->second,
                "usermod -aG " + group->second});

  PtySession s("/usr/bin/setpriv", asNobody({std::to_string(group->first)}),
               {.environment = {"LEDBOARD_PORT=gpio", "LEDBOARD_TRACE"}});
  ASSERT_TRUE(e2e::waitForMenu(s, LONG)) << s.screenText();
  EXPECT_TRUE(sim().used(SWITCH));
  s.send("c");
  ASSERT_TRUE(s.waitUntil([&] { return s.rowTextTrimmed(5) == e2e::COUNTER_ESCAPE_LINE; }, LONG)) << s.screenText();
  s.send("\x1b");
  EXPECT_EQ(s.waitExit(LONG), 0);
  EXPECT_FALSE(sim().anyOfTheNineUsed());
}

// --- the chip taken away while the program waits for the switch ------------------------------

TEST_F(GpioSim, AChipRemovedDuringTheSwitchWaitEndsWithDeviceUnavailable) {
  PtySession s = startTraced();
  startCounter(s);
  ASSERT_TRUE(s.waitQuiet(300ms));
  const auto removed = std::chrono::steady_clock::now();
  ASSERT_TRUE(sim().remove());
  const std::string report = "Device unavailable in module LEDBOARD at address ";
  ASSERT_TRUE(s.waitUntil([&] { return s.screenText().find(report) != std::string::npos; }, LONG)) << s.screenText();
  const auto noticed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - removed);
  std::cout << "removal noticed after " << noticed.count() << " ms\n";
  // Removing a chip does not wake a poll() on its line request: the wait's bound finds it.
  EXPECT_LT(noticed, 3s);
  EXPECT_FALSE(s.waitExit(300ms)) << "the report waits for a key";
  s.send("x");
  EXPECT_EQ(s.waitExit(LONG), 255);
  EXPECT_TRUE(e2e::sameModes(s.currentModes(), s.initialModes()));
  EXPECT_EQ(kernelFaults(), "");
}

}  // namespace
}  // namespace kernelcheck
