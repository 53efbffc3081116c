// What the device fakes on a pseudo-terminal share: the master side, whose other side the
// program opens as its serial device; a pipe that wakes the device's thread out of its poll;
// and that thread, started by the device and stopped in order before the device goes.
// The master is the thread's to close (a hang-up); the owner guards it with its own lock.
// On TCP the device is a board on the network instead: a listener on a free loopback port, the
// master the connection it accepted, the device path the address to connect to.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// Makes this side's kernel drop every segment that arrives on `socket`: nothing is answered.
void dropEverythingArriving(int socket);

// A listener on a free loopback port that answers no connection: each connect to it hangs, as
// one to a board that is off does.
class UnansweredListener {
 public:
  UnansweredListener();  // throws std::runtime_error when no listener can be had
  ~UnansweredListener();
  UnansweredListener(const UnansweredListener&) = delete;
  UnansweredListener& operator=(const UnansweredListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The lock a device and its tests share, and the word that something the tests may wait for
// changed, which a test's wait sleeps on instead of looking again and again.
class DeviceChanges {
 public:
  std::mutex& mutex() const { return mutex_; }
  // Under the lock: something changed.
  void noteLocked() {
    ++count_;
    changed_.notify_all();
  }
  // Waits up to `timeout` for `predicate` (asked without the lock) to hold, asked again after
  // each change and once more at the end.
  bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const;
  // With the lock held by `lock`: sleeps until `predicate` holds after a change.
  void waitLocked(std::unique_lock<std::mutex>& lock, const std::function<bool()>& predicate) const {
    changed_.wait(lock, predicate);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

class PtyDeviceThread {
 public:
  enum class Kind { PSEUDO_TERMINAL, TCP };

  // Throws std::runtime_error when no pseudo-terminal, listener or pipe can be had.
  explicit PtyDeviceThread(Kind kind = Kind::PSEUDO_TERMINAL);
  // Stops the thread if it still runs, then closes the descriptors.
  ~PtyDeviceThread();
  PtyDeviceThread(const PtyDeviceThread&) = delete;
  PtyDeviceThread& operator=(const PtyDeviceThread&) = delete;

  // The serial device to open, such as /dev/pts/7; on TCP the address, socket://127.0.0.1:PORT.
  const std::string& devicePath() const { return devicePath_; }
  // On TCP: the listening port.
  int port() const { return port_; }
  // The master, non-blocking; -1 once closed.
  int master() const { return master_; }
  void closeMaster();
  // Writes to the master; on TCP a peer gone gives EPIPE, never SIGPIPE.
  ssize_t put(const void* bytes, std::size_t size);
  // Whether the program holds the device open: while nobody does, the master reports a hang-up.
  // On TCP: whether a connection was taken and its peer has not closed it.
  bool held() const;
  // On TCP: this side's kernel drops every segment that arrives, so that nothing is answered or
  // acknowledged any more, as a board that lost its power or its network.
  void dropEverythingArriving();
  // On TCP: ends the sending direction (FIN) and keeps reading, a half-closed connection.
  void shutDownSending();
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
  // then empties the wake pipe; gives what the poll saw on `master`. On TCP without a connection
  // it also takes the next one that comes, which is the master from then on.
  short wait(int master, short events, int timeoutMs);

 private:
  Kind kind_;
  std::string devicePath_;
  int master_ = -1;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace testsupport
