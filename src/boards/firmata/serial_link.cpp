#include "boards/firmata/serial_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "boards/call_deadline.h"
#include "boards/firmata/firmata_messages.h"
#include "boards/node_group.h"
#include "boards/serial_device.h"
#include "platform/own_terminal.h"
#include "platform/write_all.h"

namespace boards {
namespace {

// The nodes under /dev of the kinds an Arduino shows up as, sorted as text, for the "no such
// device" message.
std::vector<std::string> serialDevices() {
  std::vector<std::string> found;
  for (const std::string& name : arduinoSerialNames("/dev")) found.push_back("/dev/" + name);
  std::sort(found.begin(), found.end());
  return found;
}

std::string openFailure(const FirmataChoice& choice, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return firmata::noSuchDevice(choice, serialDevices());
    case EACCES:
    case EPERM:
      return firmata::permissionDenied(choice, groupOf(choice.device));
    case EBUSY:
      return firmata::busy(choice);
    case EISDIR:
      return firmata::notATerminal(choice);
    default:
      return firmata::deviceFailed(choice, "opened", error);
  }
}

// Raw bytes at 57600 baud, eight data bits, no parity, one stop bit, no flow control.
termios boardModes(const termios& found) {
  termios modes = found;
  ::cfmakeraw(&modes);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
  modes.c_cflag |= CS8 | CLOCAL | CREAD;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::cfsetispeed(&modes, B57600);
  ::cfsetospeed(&modes, B57600);
  return modes;
}

}  // namespace

SerialLink::SerialLink(platform::UniqueFd fd, const termios& saved, std::chrono::milliseconds drainWait)
    : fd_(std::move(fd)), saved_(saved), drainWait_(drainWait) {
  platform::addRestoreHook(signalHook_);
}

void SerialLink::onSignal(const void* self, platform::RestoreMoment moment) {
  // Only at an ending: a stopped program keeps its device as it is, to go on with it.
  if (moment != platform::RestoreMoment::ending) return;
  const auto& link = *static_cast<const SerialLink*>(self);
  if (const int device = link.fd_.get(); device >= 0) {
    ::tcsetattr(device, TCSANOW, &link.saved_);
    // A device that outlives the process (a pseudo-terminal, one another program keeps open)
    // would otherwise stay closed to every later open but root's.
    ::ioctl(device, TIOCNXCL);
  }
}

SerialLink::Opened SerialLink::open(const FirmataChoice& choice, std::chrono::milliseconds drainWait) {
  // Not blocking: an open that waits for a modem's carrier, or a read, must never hold us.
  platform::UniqueFd owned(::open(choice.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!owned) return openFailure(choice, errno);
  const int fd = owned.get();
  // Its modes, speed and input are the user's keys and screen: not a byte of them is changed.
  if (platform::isOwnTerminal(fd)) {
    return firmata::ownTerminal(choice);
  }
  // Only reading its modes comes before the lock: a file that is no serial line is told as such,
  // never as busy because some other program locked it.
  termios found{};
  if (!::isatty(fd) || ::tcgetattr(fd, &found) != 0) {
    return firmata::notATerminal(choice);
  }
  // The serial tools' advisory lock, before anything changes the device: a second ledboard is
  // refused here, root or not, before it could flush or release the first one's device.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return error == EWOULDBLOCK ? firmata::busy(choice) : firmata::deviceFailed(choice, "locked", error);
  }
  // Root opens a device that another program holds exclusively; it is that program's all the
  // same, and its hold is not ours to release.
  if (int held = 0; ::ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0) {
    return firmata::busy(choice);
  }
  // From here on the link owns the descriptor and puts the modes back on every path, signals
  // included; it is registered for them before the hold is taken.
  std::unique_ptr<SerialLink> link(new SerialLink(std::move(owned), found, drainWait));
  ::ioctl(fd, TIOCEXCL);  // a second program opening it gets "busy", not half of the bytes
  const termios modes = boardModes(found);
  if (::tcsetattr(fd, TCSANOW, &modes) != 0) {
    return firmata::deviceFailed(choice, "set to 57600 baud, 8N1", errno);
  }
  ::tcflush(fd, TCIOFLUSH);  // what came before the Arduino's reset is nobody's answer
  return link;
}

SerialLink::~SerialLink() {
  platform::removeRestoreHook(signalHook_);
  if (!gone_) {
    // Let the last write go out at the board's speed before the modes change, but never wait
    // long on a device that stopped taking bytes.
    {
      const CallDeadline bound(drainWait_);
      // Another signal may cut the drain short before the bound does: it is taken up again.
      while (::tcdrain(fd_.get()) != 0 && errno == EINTR && !bound.expired()) {
      }
    }
    // What is still queued then would only hold up the close.
    int queued = 0;
    if (::ioctl(fd_.get(), TIOCOUTQ, &queued) == 0 && queued > 0) ::tcflush(fd_.get(), TCOFLUSH);
  }
  // Unread reports would otherwise meet the modes put back, which may echo them to the Arduino.
  ::tcflush(fd_.get(), TCIFLUSH);
  ::tcsetattr(fd_.get(), TCSANOW, &saved_);
  // Where the device outlives our close, others may open it again; the hold is this run's own,
  // a device that another program held having been refused.
  ::ioctl(fd_.get(), TIOCNXCL);
  fd_.reset();  // after the signal-time restore has forgotten it
}

ssize_t SerialLink::read(std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = ::read(fd_.get(), into.data(), into.size());
    if (got > 0) return got;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return 0;
    if (got == 0) errno = 0;
    gone_ = true;  // the end of the stream (a hang-up) or a failing device: it is gone
    return -1;
  }
}

int SerialLink::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound) {
  const int failure = platform::writeAll(fd_.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, bound);
  if (lostBy(failure)) gone_ = true;
  return failure;
}

bool SerialLink::lostBy(int error) const { return error == EIO || error == ENXIO || error == ENODEV; }

}  // namespace boards
