// The process's exit statuses, for the frame, the signal-time endings and main alike.
#pragma once

#include <csignal>

namespace platform {

inline constexpr int EXIT_CODE_NORMAL = 0;
inline constexpr int EXIT_CODE_ERROR = 255;
// Exit status of a failure of the platform: at start-up (bad setting, missing device, no
// terminal), or a terminal that fails other than by hanging up.
inline constexpr int EXIT_CODE_SETUP_FAILURE = 1;
// After a bad argument.
inline constexpr int EXIT_CODE_USAGE = 2;
// Exit status of a start given up at Ctrl+C while the board opened, as a shell's command that
// Ctrl+C interrupted leaves it.
inline constexpr int EXIT_CODE_INTERRUPTED = 128 + SIGINT;
// Exit status after the terminal was lost, as a hang-up signal leaves it.
inline constexpr int EXIT_CODE_HANG_UP = 128 + SIGHUP;

}  // namespace platform
