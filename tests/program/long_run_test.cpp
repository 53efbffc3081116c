// Each mode for 24 hours of fake time across midnight, with the switch held and released in
// patterns: every write comes when the settle delay says, none is missing or extra over the
// day, and the program allocates nothing for good once it runs.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen/text_screen.h"
#include "platform/board.h"
#include "program/program.h"
#include "runtime/port_io.h"
#include "runtime/random_generator.h"
#include "runtime/run_time_error.h"
#include "support/fake_clock.h"
#include "support/fake_keyboard.h"
#include "support/replaced_new.h"

// Every allocation through operator new is counted, with its size kept in a header, so that
// the bytes in use can be read at any moment. Replaced here only: this binary holds no other test.
namespace {

constexpr std::size_t HEADER = alignof(std::max_align_t);
std::atomic<long long> allocationsMade{0};
std::atomic<long long> bytesInUse{0};

void* allocate(std::size_t size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
  if (block == nullptr) {
    return nullptr;
  }
  *reinterpret_cast<std::size_t*>(block) = size;
  ++allocationsMade;
  bytesInUse += static_cast<long long>(size);
  return block + HEADER;
}

void release(void* pointer) noexcept {
  if (pointer == nullptr) {
    return;
  }
  auto* block = static_cast<unsigned char*>(pointer) - HEADER;
  bytesInUse -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

namespace testsupport {
void* allocateForNew(std::size_t size) noexcept { return allocate(size); }
void releaseForDelete(void* pointer) noexcept { release(pointer); }
}  // namespace testsupport

namespace program {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr nanoseconds DAY = 24h;
constexpr nanoseconds HUNDREDTH = 10ms;
constexpr nanoseconds WARM_UP = 1h;
constexpr nanoseconds POLL_GAP = 1ms;  // the switch wait's nap between two reads

// Start a little after 13:00 so that midnight falls in the middle of the run.
constexpr std::int32_t START_HUNDREDTHS = ((13 * 60 + 0) * 60 + 0) * 100 + 37;

// One stretch of the pattern: S2 held for `held`, then released for `released`.
struct Stretch {
  nanoseconds held;
  nanoseconds released;
};

// Taps as Space gives them, holds shorter and longer than a settle delay, releases shorter
// than a settle delay (the next press waits for its end) and long pauses. Every boundary lies
// 5 ms after a hundredth, so that no write falls within a millisecond of one.
const std::vector<Stretch>& pattern() {
  static const std::vector<Stretch> stretches = {
      {250ms, 2s},  {1s + 500ms, 1s + 200ms}, {10s, 300ms}, {50ms, 5s},    {7s, 700ms},
      {600s, 60s},  {3s, 100ms},              {100ms, 900ms}, {1800s, 20s}, {250ms, 250ms},
      {4s, 2s + 10ms}, {120s, 1s},
  };
  return stretches;
}

// When S2 is down: the pattern repeated from the start of the run, each stretch beginning
// 5 ms after a hundredth.
class SwitchPattern {
 public:
  explicit SwitchPattern(nanoseconds start) {
    nanoseconds at = start;
    while (at < start + DAY + 1h) {
      for (const Stretch& stretch : pattern()) {
        holds_.push_back({at, at + stretch.held});
        at += stretch.held + stretch.released;
      }
    }
  }
  bool held(nanoseconds now) const {
    const auto after = std::upper_bound(holds_.begin(), holds_.end(), now,
                                        [](nanoseconds t, const Hold& hold) { return t < hold.until; });
    return after != holds_.end() && after->from <= now;
  }
  // The first moment at or after `now` at which S2 is down.
  nanoseconds nextHeld(nanoseconds now) const {
    const auto after = std::upper_bound(holds_.begin(), holds_.end(), now,
                                        [](nanoseconds t, const Hold& hold) { return t < hold.until; });
    return std::max(now, after->from);
  }
  // The end of the hold that contains `now`.
  nanoseconds holdEnd(nanoseconds now) const {
    return std::upper_bound(holds_.begin(), holds_.end(), now,
                            [](nanoseconds t, const Hold& hold) { return t < hold.until; })
        ->until;
  }

 private:
  struct Hold {
    nanoseconds from;
    nanoseconds until;
  };
  std::vector<Hold> holds_;
};

// The time-of-day reading the program sees at monotonic time `t`, as a single.
float readingAt(nanoseconds t) {
  const long long hundredths = (START_HUNDREDTHS + t / HUNDREDTH) % 8'640'000;
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

// The rule of the settle delay, written out on its own: it ends at the first hundredth whose
// reading is above the starting reading plus one second, a reading past midnight counting on
// from the day before.
nanoseconds settleEnd(nanoseconds start) {
  const float startReading = readingAt(start);
  nanoseconds tick = (start / HUNDREDTH + 1) * HUNDREDTH;
  for (;; tick += HUNDREDTH) {
    const float reading = readingAt(tick);
    const double counted = reading < startReading ? double{reading} + 86400.0 : double{reading};
    if (counted > double{startReading} + 1.0) {
      return tick;
    }
  }
}

enum class Mode { COUNTER, DICE, RANDOM };

// The writes the program must make after its mode screen, with the switch following `held`:
// a write when the program finds S2 down at a read, the settle delay after each write, and,
// in the dice and random modes, a settle delay before the first read too.
std::vector<nanoseconds> expectedWrites(Mode mode, const SwitchPattern& pattern, nanoseconds end) {
  std::vector<nanoseconds> writes;
  nanoseconds readsFrom = mode == Mode::COUNTER ? nanoseconds{0} : settleEnd(0ns);
  while (true) {
    // Reads come every POLL_GAP from `readsFrom`; the first that finds S2 down writes.
    const nanoseconds down = pattern.nextHeld(readsFrom);
    const nanoseconds write = readsFrom + (down - readsFrom + POLL_GAP - 1ns) / POLL_GAP * POLL_GAP;
    if (write >= end) {
      return writes;
    }
    writes.push_back(write);
    readsFrom = settleEnd(write);
  }
}

class CountingBoard final : public platform::Board {
 public:
  explicit CountingBoard(testsupport::FakeClock& clock, const SwitchPattern& pattern)
      : clock_(clock), pattern_(pattern) {}
  void writeData(std::uint8_t value) override {
    if (first_) {
      first_ = false;  // the start screen's 255
      return;
    }
    const nanoseconds now = clock_.monotonic();
    if (count < static_cast<long>(expected.size())) {
      const nanoseconds due = expected[static_cast<std::size_t>(count)];
      // The program finds the end of the settle delay within a fraction of a millisecond.
      if (now < due || now > due + 1ms) {
        ++misplaced;
      }
    }
    if (!pattern_.held(now)) {
      ++writesWhileReleased;
    }
    if (count > 0 && pattern_.held(last_) && pattern_.holdEnd(last_) == pattern_.holdEnd(now)) {
      const double gap = std::chrono::duration<double>(now - last_).count();
      shortestGap = std::min(shortestGap, gap);
      longestGap = std::max(longestGap, gap);
    }
    if (value > 9) {
      ++outOfRange;
    }
    last_ = now;
    ++count;
  }
  std::uint8_t readStatus() override {
    return pattern_.held(clock_.monotonic()) ? static_cast<std::uint8_t>(0xFF & ~platform::SWITCH_BIT) : 0xFF;
  }

  std::vector<nanoseconds> expected;
  long count = 0;
  long misplaced = 0;
  long writesWhileReleased = 0;
  long outOfRange = 0;
  double shortestGap = 1e9;
  double longestGap = 0;

 private:
  testsupport::FakeClock& clock_;
  const SwitchPattern& pattern_;
  bool first_ = true;
  nanoseconds last_{0};
};

struct Figures {
  long long allocationsAfterWarmUp = -1;
  long long bytesAfterWarmUp = 0;
  long long allocationsAtEnd = -1;
  long long bytesAtEnd = 0;
  std::size_t heapAfterWarmUp = 0;
  std::size_t heapAtEnd = 0;
};

struct ModeCase {
  Mode mode;
  const char* key;
  const char* name;
};

class LongRun : public testing::TestWithParam<ModeCase> {};

TEST_P(LongRun, TwentyFourHoursAcrossMidnight) {
  const ModeCase& c = GetParam();
  testsupport::FakeClock clock(START_HUNDREDTHS);
  const SwitchPattern pattern(5ms);
  CountingBoard board(clock, pattern);
  board.expected = expectedWrites(c.mode, pattern, DAY);
  testsupport::FakeKeyboard keyboard(clock);
  keyboard.type(c.key);
  keyboard.type("\x1b", DAY);  // Esc after 24 hours ends the run
  console::TextScreen screen;
  platform::Wait wait(clock);
  console::Console console(screen, keyboard, wait);
  runtime::PortIo ports(board, clock, nullptr);
  runtime::RandomGenerator random;
  Program program(console, ports, clock, random);

  Figures figures;
  clock.onNap = [&](nanoseconds) {
    const nanoseconds now = clock.monotonic();
    if (figures.allocationsAfterWarmUp < 0 && now >= WARM_UP) {
      figures.allocationsAfterWarmUp = allocationsMade;
      figures.bytesAfterWarmUp = bytesInUse;
      figures.heapAfterWarmUp = mallinfo2().uordblks;
    }
    if (figures.allocationsAtEnd < 0 && now >= DAY - 1s) {
      figures.allocationsAtEnd = allocationsMade;
      figures.bytesAtEnd = bytesInUse;
      figures.heapAtEnd = mallinfo2().uordblks;
    }
    if (now > DAY + 1h) {
      throw std::runtime_error("the program never ended");
    }
  };

  const auto started = std::chrono::steady_clock::now();
  int ending = -1;
  try {
    program.run();
  } catch (const runtime::NormalEnd&) {
    ending = 0;
  } catch (const runtime::RunTimeError& error) {
    ending = error.errorNumber;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  EXPECT_EQ(ending, 0);
  EXPECT_EQ(board.count, static_cast<long>(board.expected.size())) << "writes over the day";
  EXPECT_EQ(board.misplaced, 0) << "writes away from where the settle delay puts them";
  EXPECT_EQ(board.writesWhileReleased, 0);
  EXPECT_EQ(board.outOfRange, 0);
  EXPECT_GT(board.shortestGap, 0.99);
  EXPECT_LT(board.longestGap, 1.02);
  ASSERT_GE(figures.allocationsAtEnd, 0);
  EXPECT_LE(figures.bytesAtEnd, figures.bytesAfterWarmUp) << "memory in use grew";
  std::printf("[ figures  ] %s: %ld writes (%zu expected), gaps while held %.4f..%.4f s, "
              "%lld allocations and %+lld bytes in use from hour 1 to hour 24, heap %zu -> %zu bytes, "
              "%.2f s of real time\n",
              c.name, board.count, board.expected.size(), board.shortestGap, board.longestGap,
              figures.allocationsAtEnd - figures.allocationsAfterWarmUp,
              figures.bytesAtEnd - figures.bytesAfterWarmUp, figures.heapAfterWarmUp, figures.heapAtEnd,
              seconds);
}

INSTANTIATE_TEST_SUITE_P(EachMode, LongRun,
                         testing::Values(ModeCase{Mode::COUNTER, "c", "Counter"},
                                         ModeCase{Mode::DICE, "d", "Dice"},
                                         ModeCase{Mode::RANDOM, "r", "Random"}),
                         [](const testing::TestParamInfo<ModeCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace program
