/*
 * Gives a fake device its descriptors and its thread: a pseudo-terminal's master, or a loopback
 * listener and the connection taken from it. The device's loop sleeps in wait, which traffic or a
 * byte in the wake pipe ends; on TCP that same call accepts the connection and so sets master_. To
 * end the loop, stop raises stopping_ first and wakes it second, so the loop must look at the flag
 * after a wait.
 */
#include "pty_device_thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace testsupport {

bool DeviceChanges::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Taken before the predicate is asked: seen as 4 and raised to 5 while the predicate runs, it
    // ends the wait below without a sleep.
    std::uint64_t seen = 0;
    {
      std::lock_guard lock(mutex_);
      seen = count_;
    }
    if (predicate()) return true;
    std::unique_lock lock(mutex_);
    // A change between the look and this lock is not missed: the count has moved.
    if (!changed_.wait_until(lock, deadline, [&] { return count_ != seen; })) {
      // The predicate may take this same mutex, which is not recursive, so it is let go before the
      // last look.
      lock.unlock();
      return predicate();
    }
  }
}

namespace {

// A listener on 127.0.0.1 at a port the kernel picks; its port.
int listenOnLoopback(int& port) {
  // Non-blocking, since wait calls accept4 even after a timeout or a mere wake and must get -1
  // then instead of hanging.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("no loopback listener");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

void dropEverythingArriving(int socket) {
  // A socket filter that keeps no byte of any packet: TCP discards the segment before it is
  // acknowledged.
  sock_filter dropAll[] = {{BPF_RET | BPF_K, 0, 0, 0}};
  const sock_fprog program{1, dropAll};
  ::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

UnansweredListener::UnansweredListener() {
  fd_ = listenOnLoopback(port_);
  // The handshake's first segment is dropped too, so a connect gets neither an acceptance nor a
  // refusal.
  dropEverythingArriving(fd_);
}

UnansweredListener::~UnansweredListener() { ::close(fd_); }

PtyDeviceThread::PtyDeviceThread(Kind kind) : kind_(kind) {
  if (kind_ == Kind::TCP) {
    listener_ = listenOnLoopback(port_);
    devicePath_ = "socket://127.0.0.1:" + std::to_string(port_);
    // A constructor that throws runs no destructor, so the listener is closed by hand on failure.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      ::close(listener_);
      throw std::runtime_error("pipe2 failed");
    }
    return;
  }
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  const char* name = ::ptsname(master_);
  devicePath_ = name != nullptr ? name : "";
  // Nobody holds the device until the program opens it: that is how the open is seen.
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(master_);
    throw std::runtime_error("pipe2 failed");
  }
}

PtyDeviceThread::~PtyDeviceThread() {
  stop();
  closeMaster();
  if (listener_ >= 0) ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void PtyDeviceThread::closeMaster() {
  if (master_ < 0) return;
  ::close(master_);
  master_ = -1;
}

ssize_t PtyDeviceThread::put(const void* bytes, std::size_t size) {
  if (kind_ == Kind::TCP) return ::send(master_, bytes, size, MSG_NOSIGNAL);
  return ::write(master_, bytes, size);
}

bool PtyDeviceThread::held() const {
  if (kind_ == Kind::TCP) {
    if (master_ < 0) return false;
    // POLLRDHUP must be asked for, whereas poll reports POLLHUP and POLLERR unasked; hence the
    // terminal's check below names no events.
    pollfd check{master_, POLLRDHUP, 0};
    ::poll(&check, 1, 0);
    return (check.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
  }
  pollfd check{master_, 0, 0};
  ::poll(&check, 1, 0);
  return (check.revents & POLLHUP) == 0;
}

void PtyDeviceThread::dropEverythingArriving() {
  if (master_ < 0) return;
  // Once what this side sent is acknowledged: else its retransmissions would go on arriving at
  // the program, as no board that is gone sends them.
  int unacknowledged = 0;
  // At most 1000 sleeps of a millisecond, so a peer that acknowledges nothing delays this by about
  // a second; a failing ioctl ends the loop.
  for (int wait = 0; wait < 1000 && ::ioctl(master_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0; ++wait) {
    ::usleep(1000);
  }
  testsupport::dropEverythingArriving(master_);
}

void PtyDeviceThread::shutDownSending() {
  if (master_ >= 0) ::shutdown(master_, SHUT_WR);
}

termios PtyDeviceThread::modes() const {
  termios modes{};
  if (master_ >= 0 && kind_ == Kind::PSEUDO_TERMINAL) ::tcgetattr(master_, &modes);
  return modes;
}

void PtyDeviceThread::setModes(const termios& modes) {
  if (master_ >= 0 && kind_ == Kind::PSEUDO_TERMINAL) ::tcsetattr(master_, TCSANOW, &modes);
}

void PtyDeviceThread::start(std::function<void()> run) { thread_ = std::thread(std::move(run)); }

void PtyDeviceThread::stop() {
  // Nothing to join before start or after an earlier stop, so the owner and the destructor can
  // both call this.
  if (!thread_.joinable()) return;
  stopping_ = true;
  wake();
  thread_.join();
}

// The pipe is non-blocking: when it is full this byte is lost, but those already in it end the
// poll just as well.
void PtyDeviceThread::wake() { [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "x", 1); }

short PtyDeviceThread::wait(int master, short events, int timeoutMs) {
  pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master, events, 0}};
  // Without a connection the listener takes the master's place in the poll; a terminal given -1
  // polls the wake pipe alone.
  const bool accepting = kind_ == Kind::TCP && master_ < 0;
  if (accepting) fds[1] = {listener_, POLLIN, 0};
  ::poll(fds, master >= 0 || accepting ? 2 : 1, timeoutMs);
  if (accepting) {
    master_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Readiness of the listener is no event on the new connection, whose data a later call
    // reports.
    fds[1].revents = 0;
  }
  char drain[64];
  // Several wakes merge into one; a byte left behind would end the next poll at once.
  while (::read(wake_[0], drain, sizeof drain) > 0) {
  }
  return fds[1].revents;
}

}  // namespace testsupport
