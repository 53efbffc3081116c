#include "machine/boards/parallel_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <ieee1284.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace machine {
namespace {

constexpr unsigned PPDEV_MAJOR = 99;  // the character-device major of /dev/parportN
// Once the wait has run out, blocked calls are interrupted again at this pace, so a signal
// that lands just before a call starts to block cannot leave it blocked.
constexpr std::chrono::milliseconds INTERRUPT_INTERVAL{50};
constexpr std::uint8_t ALL_LINES_HIGH = 0xFF;

// ---- the bounded wait ----

void ignoreAlarm(int /*signal*/) {}

timespec toTimespec(std::chrono::milliseconds duration) {
  return {static_cast<time_t>(duration.count() / 1000),
          static_cast<long>(duration.count() % 1000) * 1'000'000L};
}

// While it lives, a claim that the kernel keeps waiting on (another driver holds the port)
// comes back with EINTR once `bound` has passed: a timer sends this thread SIGALRM, handled
// without SA_RESTART. ppdev's claim sleeps interruptibly, so this needs no second thread, and
// the port is never touched from two threads. The signal's handling and mask come back as
// they were.
class WaitBound {
 public:
  explicit WaitBound(std::chrono::milliseconds bound)
      : deadline_(std::chrono::steady_clock::now() + bound) {
    struct sigaction quiet {};
    quiet.sa_handler = ignoreAlarm;
    sigemptyset(&quiet.sa_mask);
    quiet.sa_flags = 0;
    sigaction(SIGALRM, &quiet, &previousAction_);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, &previousMask_);

    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = gettid();  // glibc names no accessor for the thread id
    // Without a timer the claim still works; only a port held by another driver would block.
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0) {
      armed_ = true;
      itimerspec when{};
      when.it_value = toTimespec(bound);
      when.it_interval = toTimespec(INTERRUPT_INTERVAL);
      timer_settime(timer_, 0, &when, nullptr);
    }
  }

  ~WaitBound() {
    if (armed_) timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    sigaction(SIGALRM, &previousAction_, nullptr);
  }

  WaitBound(const WaitBound&) = delete;
  WaitBound& operator=(const WaitBound&) = delete;

  bool expired() const { return std::chrono::steady_clock::now() >= deadline_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
  struct sigaction previousAction_ {};
  sigset_t previousMask_{};
  timer_t timer_{};
  bool armed_ = false;
};

// ---- what the system offers ----

class PortList {
 public:
  PortList() : status_(ieee1284_find_ports(&list_, 0)) {}
  ~PortList() {
    if (status_ == E1284_OK) ieee1284_free_ports(&list_);
  }
  PortList(const PortList&) = delete;
  PortList& operator=(const PortList&) = delete;

  int status() const { return status_; }
  int size() const { return status_ == E1284_OK ? list_.portc : 0; }
  parport* operator[](int index) const { return list_.portv[index]; }

 private:
  parport_list list_{};
  int status_;
};

struct PortInfo {
  parport* port = nullptr;
  std::string name;
  unsigned long baseAddress = 0;
  std::vector<std::string> devicePaths;  // where its ppdev node may be, most likely first
  bool guessed = false;  // one of the addresses libieee1284 tries when the kernel lists none
};

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Whether the kernel lists any parallel port ("default" holds settings, not a port).
bool kernelListsPorts() {
  for (const char* directory : {"/proc/sys/dev/parport", "/proc/parport"}) {
    DIR* listing = ::opendir(directory);
    if (listing == nullptr) continue;
    bool any = false;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != ".." && name != "default") any = true;
    }
    ::closedir(listing);
    if (any) return true;
  }
  return false;
}

PortInfo describePort(parport* port, bool kernelLists) {
  PortInfo info;
  info.port = port;
  info.name = port->name != nullptr ? port->name : "";
  info.baseAddress = port->base_addr;
  const std::string filename = port->filename != nullptr ? port->filename : "";
  // libieee1284 reaches a port by direct I/O through /dev/port; that node is no port's own.
  const bool directIo = filename.empty() || filename == "/dev/port";
  info.guessed = !kernelLists && directIo;
  if (!directIo) info.devicePaths.push_back(filename);
  constexpr std::string_view PPDEV_NAME = "parport";
  if (std::string_view(info.name).starts_with(PPDEV_NAME)) {
    const std::string number = info.name.substr(PPDEV_NAME.size());
    for (const std::string& path : {"/dev/" + info.name, "/dev/parports/" + number}) {
      if (path != filename) info.devicePaths.push_back(path);
    }
  }
  return info;
}

// The ppdev node that exists, else the usual one; empty for a port reached by direct I/O.
std::string devicePathOf(const PortInfo& port) {
  for (const std::string& path : port.devicePaths) {
    if (pathExists(path)) return path;
  }
  return port.devicePaths.empty() ? std::string() : port.devicePaths.front();
}

bool matches(const PortChoice& choice, const PortInfo& port) {
  switch (choice.kind) {
    case PortChoice::Kind::NAME:
      return port.name == choice.text;
    case PortChoice::Kind::BASE_ADDRESS:
      return port.baseAddress == choice.baseAddress;
    case PortChoice::Kind::DEVICE_PATH: {
      for (const std::string& path : port.devicePaths) {
        if (path == choice.text) return true;
      }
      // Another name for the same node, such as a symbolic link.
      struct stat info {};
      return ::stat(choice.text.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
             major(info.st_rdev) == PPDEV_MAJOR &&
             port.name == "parport" + std::to_string(minor(info.st_rdev));
    }
  }
  return false;
}

// ---- messages ----

std::string hex(unsigned long number) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", number);
  return text;
}

std::string libraryText(int result, int error) {
  switch (result) {
    case E1284_NOTIMPL:
      return "not implemented in libieee1284";
    case E1284_NOTAVAIL:
      return "not available on this system";
    case E1284_TIMEDOUT:
      return "timed out";
    case E1284_NOMEM:
      return "out of memory";
    case E1284_INIT:
      return "the port could not be initialised";
    case E1284_SYS:
      return std::strerror(error);
    case E1284_INVALIDPORT:
      return "invalid port";
    default:
      return "libieee1284 error " + std::to_string(result);
  }
}

std::string listOf(const std::vector<PortInfo>& ports) {
  std::string text;
  for (const PortInfo& port : ports) {
    if (port.guessed) continue;
    if (!text.empty()) text += ", ";
    text += port.name + " (";
    const std::string path = devicePathOf(port);
    if (!path.empty()) text += path + ", ";
    text += "base " + hex(port.baseAddress) + ")";
  }
  return text;
}

std::string noPortFound(const PortChoice& choice) {
  return "no parallel port found (LEDBOARD_PORT=" + choice.text +
         "): the system lists none; if the computer has one, load its drivers with "
         "\"sudo modprobe parport_pc ppdev\", or unset LEDBOARD_PORT for the virtual board";
}

std::string noSuchPort(const PortChoice& choice, const std::vector<PortInfo>& ports) {
  const std::string known = listOf(ports);
  if (known.empty()) return noPortFound(choice);
  std::string what;
  switch (choice.kind) {
    case PortChoice::Kind::DEVICE_PATH:
      what = "at " + choice.text;
      break;
    case PortChoice::Kind::BASE_ADDRESS:
      what = "at base " + hex(choice.baseAddress);
      break;
    default:
      what = choice.text;
      break;
  }
  return "no parallel port " + what + " (LEDBOARD_PORT=" + choice.text +
         "): the ports are " + known + "; set LEDBOARD_PORT to one of them";
}

std::string groupName(gid_t gid) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(4096);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_name;
  }
  return std::to_string(gid);
}

std::string permissionDenied(const PortInfo& port, const std::string& path) {
  std::string text = "parallel port " + port.name + ": permission denied on " + path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return text + "; run as a user who may use it";
  const std::string group = groupName(info.st_gid);
  const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  if (groupMayUse && info.st_gid != 0) {
    return text + ", which belongs to group " + group + "; join it with \"sudo usermod -aG " +
           group + " $USER\" and log in again";
  }
  return text + " (group " + group +
         ") is closed to ordinary users; give group lp access with a udev rule such as "
         "KERNEL==\"parport[0-9]*\", GROUP=\"lp\", MODE=\"0660\", then join group lp";
}

// Who holds the port, as the kernel tells it; empty when it does not say.
std::string holderOf(const PortInfo& port) {
  const std::string path = "/proc/sys/dev/parport/" + port.name + "/devices/active";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[128] = {};
  const ssize_t length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  std::string holder(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
  return holder == "none" ? std::string() : holder;
}

std::string busy(const PortInfo& port, bool waited) {
  const std::string holder = holderOf(port);
  std::string text = "parallel port " + port.name + " is busy: ";
  text += holder.empty() ? "another driver or program" : holder;
  text += waited ? " has held it for " + std::to_string(ParallelPort::CLAIM_WAIT.count() / 1000) +
                       " seconds"
                 : " holds it";
  if (std::string_view(holder).starts_with("lp")) {
    return text + "; that is the printer driver: unload it with \"sudo modprobe -r lp\"";
  }
  if (std::string_view(holder).starts_with("ppdev")) {
    return text + "; another program uses the port (another ledboard?): end it first";
  }
  return text + "; end the program that uses it, or unload the printer driver with "
                "\"sudo modprobe -r lp\"";
}

std::string cannot(const char* what, const PortInfo& port, const std::string& path,
                   const std::string& cause) {
  std::string text = "parallel port " + port.name;
  if (!path.empty()) text += " (" + path + ")";
  return text + " cannot be " + what + ": " + cause;
}

// libieee1284 keeps the reason to itself when a ppdev node will not open (it lists the port
// without a device); opening the node once more tells it.
std::string openFailure(const PortInfo& port, int result, int error) {
  const std::string path = devicePathOf(port);
  if (path.empty()) return cannot("opened", port, path, libraryText(result, error));
  if (!pathExists(path)) {
    return "parallel port " + port.name + " has no device node " + path +
           ": load the ppdev module with \"sudo modprobe ppdev\"";
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    ::close(fd);
    return cannot("opened", port, path, libraryText(result, error));
  }
  const int openError = errno;
  if (openError == EACCES || openError == EPERM) return permissionDenied(port, path);
  if (openError == EBUSY) return busy(port, false);
  return cannot("opened", port, path, std::strerror(openError));
}

std::string claimFailure(const PortInfo& port, int result, int error, bool waited) {
  if (result == E1284_SYS && (error == EINTR || error == EBUSY)) return busy(port, waited);
  std::string cause = libraryText(result, error);
  if (result == E1284_SYS && error == ENXIO) {
    cause += " (another driver may have it for itself, or no port is behind the device)";
  }
  return cannot("claimed", port, devicePathOf(port), cause);
}

std::variant<BoardOpener, std::string> parse(std::string_view value) {
  auto parsed = parsePortChoice(value);
  if (auto* message = std::get_if<std::string>(&parsed)) return std::move(*message);
  return BoardOpener([choice = std::get<PortChoice>(parsed)](const BoardContext&) -> BoardOpening {
    auto opened = ParallelPort::open(choice);
    if (auto* message = std::get_if<std::string>(&opened)) return std::move(*message);
    auto& port = std::get<std::unique_ptr<ParallelPort>>(opened);
    std::string name = "parallel port " + port->name();
    return OpenedBoard{std::move(port), std::move(name)};
  });
}

}  // namespace

const BoardRow PARALLEL_PORT_ROW{portForms(), isPortValue, parse};

ParallelPort::Opened ParallelPort::open(const PortChoice& choice) {
  // Finding and opening a port also claim it for a moment, so the bound covers them too.
  const WaitBound bound(CLAIM_WAIT);
  const PortList list;
  if (list.status() != E1284_OK) {
    return "cannot look for parallel ports: " + libraryText(list.status(), errno);
  }
  const bool kernelLists = kernelListsPorts();
  std::vector<PortInfo> ports;
  for (int i = 0; i < list.size(); ++i) ports.push_back(describePort(list[i], kernelLists));

  const PortInfo* chosen = nullptr;
  for (const PortInfo& port : ports) {
    if (matches(choice, port)) {
      chosen = &port;
      break;
    }
  }
  if (chosen == nullptr) return noSuchPort(choice, ports);

  // Not exclusive: an idle printer driver on the same port does not stop the board.
  int capabilities = 0;
  errno = 0;
  const int opened = ieee1284_open(chosen->port, 0, &capabilities);
  if (opened != E1284_OK) {
    if (chosen->guessed) return noPortFound(choice);
    return openFailure(*chosen, opened, errno);
  }

  for (;;) {
    errno = 0;
    const int claimed = ieee1284_claim(chosen->port);
    const int error = errno;
    if (claimed == E1284_OK) break;
    // Another signal may cut the wait short before the bound has run out: wait on.
    if (claimed == E1284_SYS && error == EINTR && !bound.expired()) continue;
    ieee1284_close(chosen->port);
    return claimFailure(*chosen, claimed, error, error == EINTR);
  }
  return std::unique_ptr<ParallelPort>(new ParallelPort(chosen->port, chosen->name));
}

ParallelPort::~ParallelPort() {
  ieee1284_release(port_);
  ieee1284_close(port_);
}

void ParallelPort::writeData(std::uint8_t value) { ieee1284_write_data(port_, value); }

std::uint8_t ParallelPort::readStatus() {
  const int status = ieee1284_read_status(port_);
  if (status < 0) return ALL_LINES_HIGH;
  return static_cast<std::uint8_t>(status ^ S1284_INVERTED);
}

}  // namespace machine
