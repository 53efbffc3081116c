// Whether a descriptor is the terminal the program runs in, whatever name it was opened by, and
// whether two descriptors write to the same place.
#pragma once

namespace platform {

// True when `fd` is a terminal and the same one as the controlling terminal, a standard stream's
// or `alsoFd`'s. The real devices are compared, so that /dev/tty (5:0 itself), /dev/console,
// /dev/stdin, /proc/self/fd/0 and a link to the terminal all count. Changes nothing on any of them.
bool isOwnTerminal(int fd, int alsoFd = -1);

// Whether what is written on `a` and on `b` lands in the same place: the same file or pipe, or
// the same terminal (the controlling terminal also when one of them is /dev/tty).
bool sameDestination(int a, int b);

}  // namespace platform
