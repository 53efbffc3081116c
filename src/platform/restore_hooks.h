// What the ending and stopping signals, and an ending out of memory, put back before the process
// goes: hooks that the parts changing something outside the program (the terminal's modes, a
// serial device's modes and hold) register while they hold it. A fixed array, so that running
// the hooks never allocates.
#pragma once

#include <cstddef>

namespace platform {

enum class RestoreMoment {
  ending,      // the process ends: put everything back
  stopping,    // the process stops and may go on: put back what the shell needs
  continuing,  // it goes on after a stop: take up again what stopping put back
};

struct RestoreHook {
  // Called from signal handlers: async-signal-safe, never allocating, never waiting for long.
  void (*run)(const void* context, RestoreMoment moment);
  const void* context;
};

inline constexpr std::size_t RESTORE_HOOKS_MAX = 8;

// Registers `hook`, which must stay where it is until removed; one already registered keeps its
// place. The hooks run newest first, so that what was taken later is put back first. False: the
// array is full and the hook does not run.
bool addRestoreHook(const RestoreHook& hook);
void removeRestoreHook(const RestoreHook& hook);

// Runs every registered hook, newest first. Async-signal-safe.
void runRestoreHooks(RestoreMoment moment);

}  // namespace platform
