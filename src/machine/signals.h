// Signals: the interrupt keys made harmless, and every signal that ends or stops the process
// restoring the terminal first, through async-signal-safe calls only.
#pragma once

#include <termios.h>

#include <string_view>

namespace machine {

// Ignores SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ; routes SIGTERM, SIGHUP, the fatal signals, SIGTSTP,
// SIGCONT and SIGWINCH through the terminal restore. Call once, first thing at start-up.
void installSignalHandlers();

// The terminal whose modes a signal must put back (`saved`) and re-enter on continue (`running`).
void registerTerminalForSignals(int fd, const termios& saved, const termios& running);
void unregisterTerminalForSignals();

// Bytes written to the terminal before its modes are restored (cursor shown, colours reset...).
// May be called after every screen operation; at most RESTORE_BYTES_MAX bytes are kept.
inline constexpr std::size_t RESTORE_BYTES_MAX = 256;
void publishRestoreBytes(std::string_view bytes);

// Readable while a resize or a continue after a stop waits to be handled.
int signalWakeFd();
struct PendingSignals {
  bool resized = false;
  bool continued = false;
};
// Takes what is pending and empties the wake descriptor.
PendingSignals takePendingSignals();

// The terminal went away (reads at end or failing): restore what can be and end as a hang-up.
[[noreturn]] void hangUp();

}  // namespace machine
