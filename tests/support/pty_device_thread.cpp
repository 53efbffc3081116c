/*
 * Pairs a pseudo-terminal with a wake pipe, so that the device's thread can sleep in one poll on
 * both. Stopping sets a flag, writes to the pipe and joins; the destructor closes the descriptors
 * only after that.
 */
#include "pty_device_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace testsupport {

PtyDeviceThread::PtyDeviceThread() {
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  const char* name = ::ptsname(master_);
  devicePath_ = name != nullptr ? name : "";
  // Nobody holds the device until the program opens it: that is how the open is seen.
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // A constructor that throws runs no destructor, so the master is closed by hand.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(master_);
    throw std::runtime_error("pipe2 failed");
  }
}

PtyDeviceThread::~PtyDeviceThread() {
  stop();
  closeMaster();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void PtyDeviceThread::closeMaster() {
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
}

bool PtyDeviceThread::held() const {
  // Poll reports POLLHUP unasked; a closed master (-1) is skipped and so counts as held.
  pollfd check{master_, 0, 0};
  ::poll(&check, 1, 0);
  return (check.revents & POLLHUP) == 0;
}

termios PtyDeviceThread::modes() const {
  termios modes{};
  if (master_ >= 0) ::tcgetattr(master_, &modes);
  return modes;
}

void PtyDeviceThread::setModes(const termios& modes) {
  if (master_ >= 0) ::tcsetattr(master_, TCSANOW, &modes);
}

void PtyDeviceThread::start(std::function<void()> run) { thread_ = std::thread(std::move(run)); }

void PtyDeviceThread::stop() {
  if (!thread_.joinable()) return;
  // Set before the wake, so that the woken thread finds it.
  stopping_ = true;
  wake();
  thread_.join();
}

// A full pipe refuses the byte, but those already waiting end the poll anyway.
void PtyDeviceThread::wake() { [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "x", 1); }

short PtyDeviceThread::wait(int master, short events, int timeoutMs) {
  pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, events, 0}};
  ::poll(fds, master >= 0 ? 2 : 1, timeoutMs);
  char drain[64];
  // Several wakes merge into one; the non-blocking read fails once the pipe is empty.
  while (::read(wake_[0], drain, sizeof drain) > 0) {
  }
  return fds[1].revents;
}

}  // namespace testsupport
