#include "machine/boards/firmata_board.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/boards/firmata_messages.h"
#include "machine/boards/node_group.h"
#include "machine/own_terminal.h"
#include "machine/run_time_error.h"
#include "machine/signals.h"
#include "machine/write_all.h"

namespace machine {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int LOWEST_PROTOCOL_MINOR = 5;  // 2.5: the pull-up input mode and single pin writes

// The ttyACM and ttyUSB nodes under /dev, sorted, for the "no such device" message.
std::vector<std::string> serialDevices() {
  std::vector<std::string> found;
  DIR* listing = ::opendir("/dev");
  if (listing == nullptr) return found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with("ttyACM") || name.starts_with("ttyUSB")) found.push_back("/dev/" + std::string(name));
  }
  ::closedir(listing);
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

int millisecondsUntil(SteadyClock::time_point moment) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Appends one command to a buffer of `N` bytes.
template <std::size_t N>
void append(std::array<std::uint8_t, N>& buffer, std::size_t& size, const firmata::Command& command) {
  std::copy_n(command.bytes.begin(), command.size, buffer.begin() + static_cast<std::ptrdiff_t>(size));
  size += command.size;
}

constexpr std::string_view FORMS[] = {
    "firmata:DEVICE for an Arduino running StandardFirmata, such as firmata:/dev/ttyACM0",
    "firmata:DEVICE:D0,D1,D2,D3,D4,D5,D6,D7:S2 for other Arduino pins",
};

std::variant<BoardOpener, std::string> parse(std::string_view value) {
  return openerFor(
      parseFirmataChoice(value), [](const FirmataChoice& choice) { return FirmataBoard::open(choice); },
      [](const FirmataBoard& board) {
        return "Arduino with Firmata " + board.protocolVersion() + " on " + board.device();
      });
}

}  // namespace

const BoardRow FIRMATA_ROW{FORMS, isFirmataValue, parse};

FirmataBoard::FirmataBoard(int fd, const termios& saved, FirmataChoice choice, Timing timing)
    : fd_(fd), saved_(saved), choice_(std::move(choice)), timing_(timing) {
  registerDeviceForSignals(fd_, saved_);
}

FirmataBoard::Opened FirmataBoard::open(const FirmataChoice& choice, const Timing& timing) {
  // Not blocking: an open that waits for a modem's carrier, or a read, must never hold us.
  const int fd = ::open(choice.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return openFailure(choice, errno);
  // Its modes, speed and input are the user's keys and screen: not a byte of them is changed.
  if (isOwnTerminal(fd)) {
    ::close(fd);
    return firmata::ownTerminal(choice);
  }
  // The serial tools' advisory lock, before anything touches the device: a second ledboard is
  // refused here, root or not, before it could flush or release the first one's device.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? firmata::busy(choice) : firmata::deviceFailed(choice, "locked", error);
  }
  termios found{};
  if (!::isatty(fd) || ::tcgetattr(fd, &found) != 0) {
    ::close(fd);
    return firmata::notATerminal(choice);
  }
  // Root opens a device that another program holds exclusively; it is that program's all the
  // same, and its hold is not ours to release.
  if (int held = 0; ::ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0) {
    ::close(fd);
    return firmata::busy(choice);
  }
  // From here on the board object owns the descriptor and puts the modes back on every path,
  // signals included; it is registered for them before the hold is taken.
  std::unique_ptr<FirmataBoard> board(new FirmataBoard(fd, found, choice, timing));
  ::ioctl(fd, TIOCEXCL);  // a second program opening it gets "busy", not half of the bytes
  const termios modes = boardModes(found);
  if (::tcsetattr(fd, TCSANOW, &modes) != 0) {
    return firmata::deviceFailed(choice, "set to 57600 baud, 8N1", errno);
  }
  ::tcflush(fd, TCIOFLUSH);  // what came before the Arduino's reset is nobody's answer

  if (std::string failure = board->waitForVersion(); !failure.empty()) return failure;
  const firmata::Message version = *board->version_;
  if (version.major < 2 || (version.major == 2 && version.minor < LOWEST_PROTOCOL_MINOR)) {
    return firmata::tooOld(choice, version.major, version.minor);
  }

  // The pins' modes, S2's reports, and 255 on the data pins, in one write.
  std::array<std::uint8_t, 64> setup{};
  std::size_t size = 0;
  for (const std::uint8_t pin : choice.dataPins) append(setup, size, firmata::setPinMode(pin, firmata::MODE_OUTPUT));
  append(setup, size, firmata::setPinMode(choice.switchPin, firmata::MODE_INPUT_PULLUP));
  append(setup, size, firmata::reportDigitalPort(choice.switchPin / firmata::PINS_PER_PORT, true));
  for (const std::uint8_t pin : choice.dataPins) append(setup, size, firmata::setPinValue(pin, true));
  switch (board->send(setup.data(), size)) {
    case Sent::ALL:
      break;
    case Sent::FAILED:
      return board->lost_ ? firmata::wentAway(choice) : firmata::deviceFailed(choice, "written", errno);
    case Sent::TIMED_OUT:
      return firmata::deviceFailed(choice, "written", ETIMEDOUT);
  }
  board->written_ = 0xFF;
  return board;
}

std::string FirmataBoard::waitForVersion() {
  const auto start = SteadyClock::now();
  const auto deadline = start + timing_.answerWait;
  auto nextAsk = start;
  while (!version_) {
    const auto now = SteadyClock::now();
    if (now >= deadline) return firmata::noAnswer(choice_, timing_.answerWait);
    // A board that did not reset on the open sends no report by itself: ask, and ask again in
    // case the request reached a boot loader still starting.
    if (now >= nextAsk) {
      const firmata::Command ask = firmata::askProtocolVersion();
      if (send(ask.bytes.data(), ask.size) == Sent::FAILED) {
        return lost_ ? firmata::wentAway(choice_) : firmata::deviceFailed(choice_, "written", errno);
      }
      nextAsk = now + timing_.askInterval;
    }
    pollfd ready{fd_, POLLIN, 0};
    const int result = ::poll(&ready, 1, millisecondsUntil(std::min(deadline, nextAsk)));
    if (result < 0 && errno != EINTR) return firmata::deviceFailed(choice_, "read", errno);
    if (result > 0 && !drain()) return firmata::wentAway(choice_);
  }
  return {};
}

FirmataBoard::~FirmataBoard() {
  unregisterDeviceForSignals();
  if (!lost_) {
    // Let the last write go out at the board's speed before the modes change, but never wait
    // long on a device that stopped taking bytes.
    const auto deadline = SteadyClock::now() + timing_.drainWait;
    int queued = 0;
    while (::ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && SteadyClock::now() < deadline) {
      ::usleep(1000);
    }
    // What is still queued then would only hold up the close.
    if (queued > 0) ::tcflush(fd_, TCOFLUSH);
  }
  // Unread reports would otherwise meet the modes put back, which may echo them to the Arduino.
  ::tcflush(fd_, TCIFLUSH);
  ::tcsetattr(fd_, TCSANOW, &saved_);
  // Where the device outlives our close, others may open it again; the hold is this run's own,
  // a device that another program held having been refused.
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

FirmataBoard::Sent FirmataBoard::send(const std::uint8_t* bytes, std::size_t size) {
  const int failure = writeAll(fd_, {reinterpret_cast<const char*>(bytes), size}, timing_.writeWait);
  if (failure == 0) return Sent::ALL;
  if (failure == EAGAIN) return Sent::TIMED_OUT;
  lost_ = failure == EIO || failure == ENXIO || failure == ENODEV;
  errno = failure;
  return Sent::FAILED;
}

bool FirmataBoard::drain() {
  std::uint8_t bytes[256];
  for (;;) {
    const ssize_t got = ::read(fd_, bytes, sizeof bytes);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) take(bytes[i]);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    lost_ = true;  // the end of the stream (a hang-up) or a failing device: it is gone
    return false;
  }
}

void FirmataBoard::take(std::uint8_t byte) {
  const auto message = parser_.push(byte);
  if (!message) return;
  switch (message->kind) {
    case firmata::Message::Kind::VERSION_REPORT:
      if (!version_) version_ = message;
      break;
    case firmata::Message::Kind::DIGITAL_PORT:
      if (message->port == choice_.switchPin / firmata::PINS_PER_PORT) {
        switchHigh_ = ((message->levels >> (choice_.switchPin % firmata::PINS_PER_PORT)) & 1) != 0;
      }
      break;
  }
}

std::string FirmataBoard::protocolVersion() const {
  return std::to_string(version_->major) + "." + std::to_string(version_->minor);
}

void FirmataBoard::lose() {
  lost_ = true;
  raiseRunTimeError(ERROR_DEVICE_UNAVAILABLE);
}

void FirmataBoard::writeData(std::uint8_t value) {
  if (lost_) lose();
  std::array<std::uint8_t, 24> commands{};
  std::size_t size = 0;
  for (std::size_t bit = 0; bit < choice_.dataPins.size(); ++bit) {
    const bool high = ((value >> bit) & 1) != 0;
    if (high != (((written_ >> bit) & 1) != 0)) append(commands, size, firmata::setPinValue(choice_.dataPins[bit], high));
  }
  if (size == 0) return;
  switch (send(commands.data(), size)) {
    case Sent::ALL:
      written_ = value;
      return;
    case Sent::FAILED:
      lose();
    case Sent::TIMED_OUT:
      raiseRunTimeError(ERROR_DEVICE_TIMEOUT);
  }
}

std::uint8_t FirmataBoard::readStatus() {
  if (lost_ || !drain()) lose();
  return switchHigh_ ? STATUS_RELEASED : STATUS_PRESSED;
}

}  // namespace machine
