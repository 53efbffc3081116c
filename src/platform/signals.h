// Signals: the interrupt keys made harmless, and every signal that ends or stops the process
// running the restore hooks first, through async-signal-safe calls only.
#pragma once

namespace platform {

// Ignores SIGINT and SIGQUIT, keeping the dispositions found. For the very first moment of the
// process, before any constructor runs: Ctrl+C and Ctrl+\ are keys from the start.
void ignoreInterruptKeys();
// Gives SIGINT and SIGQUIT back the dispositions found, for the answers that do not run the board
// (help, version, the listing of boards), which the keys may stop as usual.
void restoreInterruptKeys();

// Ignores SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ; routes SIGTERM, SIGHUP, the fatal signals, SIGTSTP,
// SIGCONT and SIGWINCH through the restore hooks and the signal wake. Call once, first thing at
// start-up.
void installSignalHandlers();

// What an ending signal, or an ending out of memory, tells on standard error once everything is
// put back (the trace lines lost): `tell` is async-signal-safe, allocates nothing and waits at
// most a moment. One at a time; the notice must stay where it is until it is replaced or removed.
struct EndingNotice {
  void (*tell)(const void* context);
  const void* context;
};
// `notice`, nullptr for none, told from now on.
void setEndingNotice(const EndingNotice* notice);

// Ends the process as `sig` would without a handler, so that its parent sees the signal (128 +
// the signal, in a shell). For the exit once everything is put back.
[[noreturn]] void endBySignal(int sig);

// Memory ran out where not even the error can be made: restores what can be, writes
// "Out of memory" on standard output and ends with status 255, allocating nothing.
[[noreturn]] void endOutOfMemory();

}  // namespace platform
