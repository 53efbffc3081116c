// Whether a descriptor is the terminal the program runs in, whatever name it was opened by.
#pragma once

namespace machine {

// True when `fd` is a terminal and the same one as the controlling terminal, a standard stream's
// or `alsoFd`'s. The real devices are compared, so that /dev/tty (5:0 itself), /dev/console,
// /dev/stdin, /proc/self/fd/0 and a link to the terminal all count. Changes nothing on any of them.
bool isOwnTerminal(int fd, int alsoFd = -1);

}  // namespace machine
