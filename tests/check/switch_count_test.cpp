/*
 * Feeds SwitchCount hand-made switch changes with their times and checks the presses, the bounces
 * and the press length it derives. Changes go in by order of time, and in the table of cases a
 * last read then tells how long the final state has held.
 */
#include "check/switch_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace check {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

struct Change {
  bool pressed;
  milliseconds at;
};

struct Case {
  const char* what;
  std::vector<Change> changes;
  milliseconds lastRead;  // a last read, after the changes
  int presses;
  int bounces;
  std::optional<milliseconds> lastPress;
  bool pressed;
};

TEST(SwitchCount, PressesBouncesAndThePressLengthFollowTheChangesTimes) {
  const Case CASES[] = {
      {"a clean press", {{true, 100ms}, {false, 300ms}}, 400ms, 1, 0, 200ms, false},
      {"bounces at both ends count once as a press, timed from its first edge",
       {{true, 100ms}, {false, 108ms}, {true, 116ms}, {false, 400ms}, {true, 405ms}, {false, 412ms}},
       500ms, 1, 4, 300ms, false},
      {"still held: counted, no length yet", {{true, 100ms}}, 900ms, 1, 0, std::nullopt, true},
      {"two presses", {{true, 100ms}, {false, 200ms}, {true, 300ms}, {false, 700ms}}, 800ms, 2, 0, 400ms, false},
      // A bounce that leaves the switch let go ends the press where it left it, once it holds.
      {"a press that bounced open", {{true, 100ms}, {false, 110ms}}, 200ms, 1, 1, 10ms, false},
      {"the same change twice is no change", {{true, 100ms}, {true, 150ms}, {false, 250ms}}, 300ms, 1, 0, 150ms,
       false},
      {"changes at the gap apart are no bounce", {{true, 100ms}, {false, 140ms}}, 200ms, 1, 0, 40ms, false},
  };
  for (const Case& c : CASES) {
    SwitchCount count(false);
    for (const Change& change : c.changes) count.change(change.pressed, change.at);
    // Without this read nothing after the last change would show whether it held. In "a press that
    // bounced open" the release at 110 ms has held for 90 ms by 200 ms, so the press ends there,
    // 10 ms long.
    count.readAt(c.lastRead);
    EXPECT_EQ(count.presses(), c.presses) << c.what;
    EXPECT_EQ(count.bounces(), c.bounces) << c.what;
    EXPECT_EQ(count.lastPress(), c.lastPress) << c.what;
    EXPECT_EQ(count.pressed(), c.pressed) << c.what;
  }
}

TEST(SwitchCount, ASwitchHeldFromTheStartIsNoPressUntilItIsPressedAgain) {
  SwitchCount count(true);
  // The switch was down from the start, so this release ends no counted press; only 300 ms to 500
  // ms counts, which gives the 200 ms.
  count.change(false, 100ms);
  count.change(true, 300ms);
  count.change(false, 500ms);
  EXPECT_EQ(count.presses(), 1);
  EXPECT_EQ(count.lastPress(), std::optional<std::chrono::nanoseconds>(200ms));
}

}  // namespace
}  // namespace check
