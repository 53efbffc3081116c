// What the signal handlers leave for the program to handle in its own time: a resize or a
// continue after a stop, noted in flags and told through a pipe that a wait can watch.
#pragma once

namespace platform {

// Makes the pipe, once; without it the flags still work, only nothing wakes a wait.
void openSignalWake();

// Readable while a resize or a continue after a stop waits to be handled.
int signalWakeFd();
struct PendingSignals {
  bool resized = false;
  bool continued = false;
};
// Takes what is pending and empties the wake descriptor.
PendingSignals takePendingSignals();

// For the signal handlers, async-signal-safe (errno kept): note one and wake the wait.
void noteResize();
void noteContinue();

}  // namespace platform
