#include "platform/restore_hooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

namespace platform {
namespace {

// Each hook writes its letter and the moment's initial into one log, so one string shows order.
struct Recorder {
  char letter;
  std::string* log;
  RestoreHook hook{&Recorder::record, this};

  static void record(const void* self, RestoreMoment moment) {
    const auto& recorder = *static_cast<const Recorder*>(self);
    recorder.log->push_back(recorder.letter);
    recorder.log->push_back(moment == RestoreMoment::ending     ? 'e'
                            : moment == RestoreMoment::stopping ? 's'
                                                                : 'c');
  }
};

TEST(RestoreHooks, RunNewestFirstAtEveryMomentAndNotOnceRemoved) {
  std::string log;
  Recorder terminal{'t', &log};
  Recorder device{'d', &log};
  ASSERT_TRUE(addRestoreHook(terminal.hook));
  ASSERT_TRUE(addRestoreHook(device.hook));
  ASSERT_TRUE(addRestoreHook(terminal.hook));  // again: keeps its place, runs once

  runRestoreHooks(RestoreMoment::ending);
  runRestoreHooks(RestoreMoment::stopping);
  runRestoreHooks(RestoreMoment::continuing);
  EXPECT_EQ(log, "detedsts" "dctc");

  log.clear();
  removeRestoreHook(device.hook);
  runRestoreHooks(RestoreMoment::ending);
  EXPECT_EQ(log, "te");

  removeRestoreHook(terminal.hook);
  log.clear();
  runRestoreHooks(RestoreMoment::ending);
  EXPECT_EQ(log, "");
}

TEST(RestoreHooks, OneAddedAfterAnEarlierOneWentStillRunsBeforeThoseAddedBeforeIt) {
  std::string log;
  Recorder first{'a', &log};
  Recorder second{'b', &log};
  Recorder third{'c', &log};
  ASSERT_TRUE(addRestoreHook(first.hook));
  ASSERT_TRUE(addRestoreHook(second.hook));
  removeRestoreHook(first.hook);  // a gap below the second
  ASSERT_TRUE(addRestoreHook(third.hook));
  runRestoreHooks(RestoreMoment::ending);
  EXPECT_EQ(log, "cebe");
  removeRestoreHook(second.hook);
  removeRestoreHook(third.hook);
}

TEST(RestoreHooks, AFullArrayRefusesOneMoreAndFreesItsPlaceOnRemoval) {
  std::array<RestoreHook, RESTORE_HOOKS_MAX + 1> hooks{};
  for (RestoreHook& hook : hooks) hook = RestoreHook{[](const void*, RestoreMoment) {}, nullptr};
  for (std::size_t i = 0; i < RESTORE_HOOKS_MAX; ++i) ASSERT_TRUE(addRestoreHook(hooks[i]));
  RestoreHook& extra = hooks.back();
  EXPECT_FALSE(addRestoreHook(extra));
  removeRestoreHook(hooks[RESTORE_HOOKS_MAX - 1]);
  EXPECT_TRUE(addRestoreHook(extra));
  for (const RestoreHook& hook : hooks) removeRestoreHook(hook);
}

}  // namespace
}  // namespace platform
