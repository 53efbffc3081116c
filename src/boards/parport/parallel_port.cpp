#include "boards/parport/parallel_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <ieee1284.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "boards/call_deadline.h"
#include "boards/parport/parport_listing.h"
#include "boards/parport/parport_messages.h"
#include "platform/unique_fd.h"
#include "platform/wait.h"
#include "runtime/run_time_error.h"

namespace boards {
namespace {

constexpr unsigned PPDEV_MAJOR = 99;  // the character-device major of /dev/parportN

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

bool matches(const ParportChoice& choice, const PortInfo& port) {
  switch (choice.kind) {
    case ParportChoice::Kind::NAME:
      return port.name == choice.text;
    case ParportChoice::Kind::BASE_ADDRESS:
      return port.baseAddress == choice.baseAddress;
    case ParportChoice::Kind::DEVICE_PATH: {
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

// Whether `path` leads to a USB printer adapter's node.
bool isUsbPrinter(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  char* real = ::realpath(path.c_str(), nullptr);
  const std::string resolved = real != nullptr ? real : path;
  std::free(real);
  return isUsbPrinterNode(resolved, S_ISCHR(info.st_mode), major(info.st_rdev), minor(info.st_rdev));
}

// ---- what start-up learnt ----

ListedPort listed(const PortInfo& port) {
  return {port.name, devicePathOf(port), port.baseAddress};
}

ParportFacts factsOf(ParportFacts::Step failed, const ParportChoice& choice, const std::vector<PortInfo>& ports) {
  ParportFacts facts;
  facts.failed = failed;
  facts.asked = choice;
  for (const PortInfo& port : ports) {
    if (!port.guessed) facts.ports.push_back(listed(port));
  }
  return facts;
}

// Who holds the port, as the kernel tells it; empty when it does not say.
std::string holderOf(const std::string& portName) {
  const std::string path = "/proc/sys/dev/parport/" + portName + "/devices/active";
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  char text[128] = {};
  const ssize_t length = ::read(fd.get(), text, sizeof text - 1);
  std::string holder(text, length > 0 ? static_cast<std::size_t>(length) : 0);
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
  return holder == "none" ? std::string() : holder;
}

// The facts of a chosen port that failed at `failed` with (`result`, `error`).
ParportFacts factsOf(ParportFacts::Step failed, const ParportChoice& choice, const std::vector<PortInfo>& ports,
                     const PortInfo& chosen, int result, int error) {
  ParportFacts facts = factsOf(failed, choice, ports);
  facts.result = result;
  facts.error = error;
  facts.port = listed(chosen);
  facts.guessed = chosen.guessed;
  facts.holder = holderOf(chosen.name);
  const std::string& path = facts.port.devicePath;
  if (failed != ParportFacts::Step::OPEN || path.empty() || chosen.guessed) return facts;
  // libieee1284 keeps the reason to itself when a ppdev node will not open; opening the node
  // once more tells it.
  facts.nodeExists = pathExists(path);
  if (!facts.nodeExists) return facts;
  if (const platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY)); !fd) {
    facts.reopenError = errno;
    facts.group = groupOf(path);
  }
  return facts;
}

// The connector's pins: D0-D7 on pins 2 to 9, S2 on Select, whose level is polled.
platform::BoardLines connectorLines(const ParallelPort& port) {
  platform::BoardLines lines;
  lines.title = "parallel port " + port.name();
  for (std::size_t line = 0; line < platform::BOARD_DATA_LINES; ++line)
    lines.data[line] = "DB-25 pin " + std::to_string(line + 2);
  lines.switchLine = "DB-25 pin 13 (Select)";
  lines.timing = platform::SwitchTiming::POLLED;
  lines.timingText = "looked at every millisecond";
  return lines;
}

std::variant<BoardOpener, std::string> parse(std::string_view value) {
  return openerFor(
      parseParportChoice(value),
      [](const ParportChoice& choice, platform::Wait& wait) { return ParallelPort::open(choice, wait); },
      [](const ParallelPort& port) { return "parallel port " + port.name(); }, connectorLines);
}

constexpr BoardForm HELP_FORMS[] = {{"parport0, /dev/parport0, 0x378", "a parallel port"}};

}  // namespace

const BoardRow PARALLEL_PORT_ROW{
    .recognises = isParportValue,
    .parse = parse,
    .formHint = parportFormHint,
    .nearest = parportNearest,
    .survey = listParallelPorts,
    .foundNowhere =
        "no parallel port: the system lists none; if the computer has one, load its drivers with "
        "\"sudo modprobe parport_pc ppdev\"",
    .helpForms = HELP_FORMS};

namespace {

// How often the kernel's list is read again while another device holds the port.
constexpr std::chrono::milliseconds HOLDER_POLL_INTERVAL{20};

}  // namespace

ParallelPort::Opened ParallelPort::open(const ParportChoice& choice, platform::Wait& wait, const Timing& timing) {
  // Finding and opening a port also claim it for a moment, so the bound covers them too.
  const CallDeadline deadline(timing.claimWait);
  const PortList list;
  if (list.status() != E1284_OK) {
    ParportFacts facts;
    facts.failed = ParportFacts::Step::LIST;
    facts.result = list.status();
    facts.error = errno;
    return parportMessage(facts);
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
  if (chosen == nullptr) {
    ParportFacts facts = factsOf(ParportFacts::Step::FIND, choice, ports);
    facts.usbPrinter = choice.kind == ParportChoice::Kind::DEVICE_PATH && isUsbPrinter(choice.text);
    return parportMessage(facts);
  }

  const auto claimFailed = [&](int result, int error) {
    ParportFacts facts = factsOf(ParportFacts::Step::CLAIM, choice, ports, *chosen, result, error);
    facts.claimWait = timing.claimWait;
    return parportMessage(facts);
  };
  // Linux (6.1 at least) corrupts a port's wait list when one open device asks for the port
  // again after a claim that a signal cut short: the device stays listed once it is closed, and
  // the holder's next release calls into freed memory. So no claim is made while the kernel says
  // another device holds the port, and a device whose claim (or whose opening's own claim) may
  // have been cut short is closed and opened anew before it asks again.
  for (;;) {
    while (!holderOf(chosen->name).empty() && !deadline.expired()) {
      platform::WaitSources nap;
      nap.add({-1, wait.clock().monotonic() + HOLDER_POLL_INTERVAL});
      wait.until(nap);
    }
    if (deadline.expired() && !holderOf(chosen->name).empty()) {
      return claimFailed(E1284_SYS, EINTR);
    }
    // Not exclusive: an idle printer driver on the same port does not stop the board.
    int capabilities = 0;
    const bool expiredBefore = deadline.expired();
    errno = 0;
    const int opened = ieee1284_open(chosen->port, 0, &capabilities);
    if (opened != E1284_OK) {
      const int error = errno;
      return parportMessage(factsOf(ParportFacts::Step::OPEN, choice, ports, *chosen, opened, error));
    }
    int claimed = E1284_SYS;
    int error = EINTR;
    // The opening's own claim was cut short if the opening ran into the bound.
    if (holderOf(chosen->name).empty() && (expiredBefore || !deadline.expired())) {
      errno = 0;
      claimed = ieee1284_claim(chosen->port);
      error = errno;
    }
    if (claimed == E1284_OK) break;
    ieee1284_close(chosen->port);
    // Another signal may cut the wait short before the bound has run out: wait on.
    if (claimed == E1284_SYS && error == EINTR && !deadline.expired()) continue;
    return claimFailed(claimed, error);
  }
  // A PC's port reads back the value latched on its data lines; a failed read tells nothing.
  const int found = ieee1284_read_data(chosen->port);
  return std::unique_ptr<ParallelPort>(new ParallelPort(
      chosen->port, chosen->name, found >= 0 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(found)) : std::nullopt));
}

ParallelPort::~ParallelPort() {
  ieee1284_release(port_);
  ieee1284_close(port_);
}

void ParallelPort::writeData(std::uint8_t value) { ieee1284_write_data(port_, value); }

std::uint8_t ParallelPort::readStatus() {
  const int status = ieee1284_read_status(port_);
  // A failed read is no status: it ends the program rather than pass as a switch let go.
  if (status < 0) runtime::raiseRunTimeError(runtime::ERROR_DEVICE_IO);
  return static_cast<std::uint8_t>(status ^ S1284_INVERTED);
}

}  // namespace boards
