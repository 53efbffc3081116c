// What the device fakes on a pseudo-terminal share: the master side, whose other side the
// program opens as its serial device; a pipe that wakes the device's thread out of its poll;
// and that thread, started by the device and stopped in order before the device goes.
// The master is the thread's to close (a hang-up); the owner guards it with its own lock.
#pragma once

#include <termios.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

class PtyDeviceThread {
 public:
  // Throws std::runtime_error when no pseudo-terminal or pipe can be had.
  PtyDeviceThread();
  // Stops the thread if it still runs, then closes the descriptors.
  ~PtyDeviceThread();
  PtyDeviceThread(const PtyDeviceThread&) = delete;
  PtyDeviceThread& operator=(const PtyDeviceThread&) = delete;

  // The serial device to open, such as /dev/pts/7.
  const std::string& devicePath() const { return devicePath_; }
  // The master, non-blocking; -1 once closed.
  int master() const { return master_; }
  void closeMaster();
  // Whether the program holds the device open: while nobody does, the master reports a hang-up.
  bool held() const;
  // The device's modes (a master's are its device's); zeros once the master is closed.
  termios modes() const;
  void setModes(const termios& modes);

  void start(std::function<void()> run);
  // Tells the thread to stop, wakes it and waits for it; the owner calls it before its own
  // parts go, which the thread uses.
  void stop();
  bool stopping() const { return stopping_.load(); }
  // Wakes the thread out of `wait`.
  void wake();
  // Waits up to `timeoutMs` for a wake or for `events` on `master` (left out when it is -1),
  // then empties the wake pipe; gives what the poll saw on `master`.
  short wait(int master, short events, int timeoutMs);

 private:
  std::string devicePath_;
  int master_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace testsupport
