// The real ledboard with allocations made to fail, at every allocation a short terminal session
// makes (start, the counter, Esc): the one allocation alone, or it and every later one as when
// memory is used up. Whatever fails, the program neither crashes nor hangs, puts the terminal
// back, and ends with 0, 1 or 255 and what goes with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "pty_harness.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The allocations are shared out among this many tests of each kind, which CTest runs in parallel.
constexpr int SHARDS = 12;
// Allocations a session may make beyond the counted one (timing decides how often it draws).
constexpr unsigned long COUNT_MARGIN = 16;
// Generous: a loaded machine may be slow to start the program; a passing run never waits this.
constexpr std::chrono::milliseconds LONG = 10s;

const std::string START_PROMPT = "PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM";
const std::string COUNTER_PROMPT = "PRESS THE SWITCH (S2) TO COUNT";
const std::string ANY_KEY = "Press any key to return to system";
const std::string REPORT = " in module LEDBOARD at address ";
const std::string OUT_OF_MEMORY = "Out of memory";

enum class Failing { ALONE, FROM };

// The last match of `sequences` in `output`, or "" when there is none.
std::string lastOf(const std::string& output, const std::regex& sequences) {
  std::string last;
  for (auto it = std::sregex_iterator(output.begin(), output.end(), sequences); it != std::sregex_iterator();
       ++it) {
    last = it->str();
  }
  return last;
}

class AllocationFailures : public testing::TestWithParam<int> {
 protected:
  // One session with allocation `failAt` failing (0: none), checked for a clean ending.
  std::optional<int> run(unsigned long failAt, Failing failing, const std::string& countFile = "") {
    std::vector<std::string> environment = {std::string("LD_PRELOAD=") + FAILING_MALLOC_LIBRARY,
                                            "FAILING_MALLOC_AT=" + std::to_string(failAt),
                                            "FAILING_MALLOC_TRACE=" + dir_.file("trace", ""),
                                            "FAILING_MALLOC_COUNT", "FAILING_MALLOC_FROM",
                                            "LEDBOARD_PORT", "LEDBOARD_TRACE"};
    if (failing == Failing::FROM) {
      environment.push_back("FAILING_MALLOC_FROM=1");
    }
    if (!countFile.empty()) {
      environment.push_back("FAILING_MALLOC_COUNT=" + countFile);
    }
    const std::string errors = dir_.file("stderr");
    // 80 x 36: the panel below the screen, with mouse reporting on and the terminal's own scrolling.
    PtySession s(LEDBOARD_BINARY, {},
                 {.cols = 80, .rows = 36, .environment = environment, .stderrFile = errors,
                  .modes = unusualModes()});
    const auto shows = [&s](const std::string& text) { return s.screenText().find(text) != std::string::npos; };
    // Each step goes on once its screen is there, or a report waits for a key, or the program is gone.
    const auto reached = [&](const std::string& text) {
      return s.waitUntil([&] { return shows(text) || shows(ANY_KEY); }, LONG) && shows(text);
    };
    bool counterShown = false;
    if (reached(START_PROMPT)) {
      s.send("c");
      if (reached(COUNTER_PROMPT)) {
        counterShown = true;
        s.send("\x1b");
      }
    }
    // A report waits for a key, and ignores those typed in its first moments.
    std::optional<int> status;
    for (auto waited = 0ms; !status && waited < LONG; waited += 50ms) {
      if (shows(ANY_KEY)) {
        s.send("x");
      }
      status = s.waitExit(50ms);
    }
    const std::string at = "allocation " + std::to_string(failAt) + (failing == Failing::FROM ? " on" : "") + ": ";
    if (!status) {
      ADD_FAILURE() << at << "the program hangs";
      return {};
    }
    EXPECT_TRUE(sameModes(s.currentModes(), s.initialModes()))
        << at << "modes " << modesText(s.currentModes()) << " instead of " << modesText(s.initialModes());
    EXPECT_TRUE(s.cursorVisible()) << at << "cursor left hidden";
    const std::string mouse = lastOf(s.output(), std::regex("\x1b\\[\\?1000[hl]"));
    EXPECT_TRUE(mouse.empty() || mouse == "\x1b[?1000l") << at << "mouse reporting left on";
    const std::string region = lastOf(s.output(), std::regex("\x1b\\[[0-9;]*r"));
    EXPECT_TRUE(region.empty() || region == "\x1b[r") << at << "scroll region left set";

    const std::string standardError = fileText(errors);
    const std::string screen = s.screenText();
    switch (*status) {
      case 0:
        EXPECT_TRUE(counterShown) << at << "status 0 without the session";
        EXPECT_EQ(standardError, "") << at << "status 0";
        break;
      case 1:
        EXPECT_TRUE(std::regex_match(standardError, std::regex("ledboard: [^\n]+\n")))
            << at << "status 1 with " << testing::PrintToString(standardError);
        EXPECT_EQ(s.output(), "") << at << "status 1 after drawing";
        break;
      case 255:
        EXPECT_EQ(standardError, "") << at << "status 255";
        // With memory used up, the report may find none to be drawn with.
        if (failing == Failing::ALONE) {
          EXPECT_TRUE(screen.find(REPORT) != std::string::npos || s.output().find(OUT_OF_MEMORY) != std::string::npos)
              << at << "status 255 with neither a report nor \"Out of memory\":\n" << screen;
        }
        break;
      default:
        ADD_FAILURE() << at << "status " << *status
                      << (s.terminatingSignal() ? " (signal " + std::to_string(*s.terminatingSignal()) + ")" : "")
                      << ", standard error " << testing::PrintToString(standardError);
    }
    return status;
  }

  // Every allocation of this test's share failing in turn.
  void failEach(Failing failing) {
    if (LEDBOARD_SANITIZED) {
      GTEST_SKIP() << "the sanitizers' allocator comes first in a sanitized program; "
                      "a preloaded one cannot stand in for it";
    }
    const std::string countFile = dir_.file("count");
    ASSERT_EQ(run(0, Failing::ALONE, countFile), 0) << "the session itself does not end with Esc";
    const unsigned long count = std::stoul(fileText(countFile));
    ASSERT_GT(count, 0U) << "the failing allocator is not in the program";
    int runs = 0;
    for (unsigned long failAt = 1 + static_cast<unsigned long>(GetParam()); failAt <= count + COUNT_MARGIN && !HasFailure();
         failAt += SHARDS) {
      run(failAt, failing);
      ++runs;
    }
    RecordProperty("allocations", std::to_string(count));
    RecordProperty("runs", std::to_string(runs));
  }

  TempDir dir_;
};

TEST_P(AllocationFailures, EachAloneEndsCleanly) { failEach(Failing::ALONE); }

TEST_P(AllocationFailures, EachWithAllAfterItEndsCleanly) { failEach(Failing::FROM); }

INSTANTIATE_TEST_SUITE_P(Shards, AllocationFailures, testing::Range(0, SHARDS));

}  // namespace
}  // namespace e2e
