/*
 * Holds the registered hooks in a fixed array of lock-free atomic pointers, so that a signal
 * handler can walk it while ordinary code adds or removes one.
 */
#include "platform/restore_hooks.h"

#include <array>
#include <atomic>

namespace platform {

namespace {

using Slot = std::atomic<const RestoreHook*>;
static_assert(Slot::is_always_lock_free, "a handler must read a slot without a lock");

std::array<Slot, RESTORE_HOOKS_MAX> hooks{};

}  // namespace

bool addRestoreHook(const RestoreHook& hook) {
  for (const Slot& slot : hooks) {
    if (slot.load() == &hook) return true;
  }
  // Above every hook still held, so that the running order stays the reverse of registration.
  std::size_t free = hooks.size();
  while (free > 0 && hooks[free - 1].load() == nullptr) --free;
  // Gaps below a held hook are not reused: with only slots 0 and 7 held, this still refuses.
  if (free == hooks.size()) return false;
  hooks[free] = &hook;
  return true;
}

void removeRestoreHook(const RestoreHook& hook) {
  for (Slot& slot : hooks) {
    const RestoreHook* expected = &hook;
    // Clears the slot only if it holds this hook.
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void runRestoreHooks(RestoreMoment moment) {
  for (std::size_t i = hooks.size(); i-- > 0;) {
    if (const RestoreHook* hook = hooks[i].load()) hook->run(hook->context, moment);
  }
}

}  // namespace platform
