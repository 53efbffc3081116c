// The test's side of the fake GPIO character device (fake_gpio.c): its settings,
// its log, the switch's level and edges, and chip nodes in /dev for the program to find.
#pragma once

#include <fcntl.h>
#include <linux/gpio.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline constexpr unsigned GPIO_CHIP_MAJOR = 254;  // what the kernel usually gives GPIO chips; fake_gpio.c names it too
inline constexpr long OVERLAY_MAGIC = 0x794c7630;

// Whether privateDevices() succeeded in this process: only then may chip nodes be made.
inline bool& devicesArePrivate() {
  static bool isPrivate = false;
  return isPrivate;
}

// Why chip nodes cannot be made here; empty once privateDevices() has succeeded.
inline std::string& whyNoChipNodes() {
  static std::string why = "no private /dev was asked for";
  return why;
}

// Skips a test that needs its chips found in /dev where no nodes can be made.
#define NEEDS_CHIP_NODES()                                                                     \
  if (!testsupport::whyNoChipNodes().empty()) {                                                \
    GTEST_SKIP() << "chip nodes cannot be made in a private /dev: " << testsupport::whyNoChipNodes(); \
  }

// Moves this process (and the children it starts later) into a mount namespace of its own
// whose /dev is an overlay of the real one, so that chip nodes can be made and removed there
// without touching the machine's /dev. Needs root; gives an empty string, or why it failed.
inline std::string privateDevicesOnce();

inline std::string privateDevices() {
  if (!devicesArePrivate()) whyNoChipNodes() = privateDevicesOnce();
  return whyNoChipNodes();
}

inline std::string privateDevicesOnce() {
  const auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
  if (::unshare(CLONE_NEWNS) != 0) return failed("a private mount namespace (unshare)");
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making mounts private");
  char base[] = "/tmp/ledboard-dev.XXXXXX";
  if (::mkdtemp(base) == nullptr) return failed("mkdtemp");
  const std::string root = base;
  if (::mount("none", base, "tmpfs", 0, "mode=0700") != 0) return failed("a tmpfs for the overlay");
  for (const char* dir : {"/upper", "/work", "/keep"}) ::mkdir((root + dir).c_str(), 0700);
  // The overlay shows the real /dev's files but not the file systems mounted inside it: those
  // are kept aside and moved back on top.
  struct stat devInfo {};
  ::stat("/dev", &devInfo);
  std::vector<std::string> submounts;
  for (const char* inner : {"/dev/pts", "/dev/shm", "/dev/mqueue", "/dev/hugepages"}) {
    struct stat info {};
    if (::stat(inner, &info) != 0 || info.st_dev == devInfo.st_dev) continue;
    const std::string kept = root + "/keep/" + std::to_string(submounts.size());
    ::mkdir(kept.c_str(), 0700);
    if (::mount(inner, kept.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return failed(inner);
    submounts.push_back(inner);
  }
  const std::string options = "lowerdir=/dev,upperdir=" + root + "/upper,workdir=" + root + "/work";
  if (::mount("overlay", "/dev", "overlay", 0, options.c_str()) != 0) return failed("an overlay over /dev");
  for (std::size_t i = 0; i < submounts.size(); ++i) {
    const std::string kept = root + "/keep/" + std::to_string(i);
    if (::mount(kept.c_str(), submounts[i].c_str(), nullptr, MS_MOVE, nullptr) != 0) {
      return failed("moving " + submounts[i] + " back");
    }
  }
  struct statfs devFs {};
  if (::statfs("/dev", &devFs) != 0 || devFs.f_type != OVERLAY_MAGIC) return "/dev is not the overlay";
  ::umount2(base, MNT_DETACH);
  ::rmdir(base);
  devicesArePrivate() = true;
  return {};
}

// Leaves exactly the nodes /dev/gpiochip0 to /dev/gpiochip<count - 1> in the private /dev,
// owned by group `gid` with `mode`. Throws unless privateDevices() succeeded.
inline void makeChipNodes(int count, gid_t gid = 0, mode_t mode = 0600) {
  if (!devicesArePrivate()) throw std::logic_error("chip nodes outside a private /dev");
  struct statfs devFs {};
  if (::statfs("/dev", &devFs) != 0 || devFs.f_type != OVERLAY_MAGIC) {
    throw std::logic_error("/dev is not the private overlay");
  }
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    if (entry.path().filename().string().starts_with("gpiochip")) ::unlink(entry.path().c_str());
  }
  for (int chip = 0; chip < count; ++chip) {
    const std::string path = "/dev/gpiochip" + std::to_string(chip);
    if (::mknod(path.c_str(), S_IFCHR | mode, makedev(GPIO_CHIP_MAJOR, static_cast<unsigned>(chip))) != 0 ||
        ::chown(path.c_str(), 0, gid) != 0 || ::chmod(path.c_str(), mode) != 0) {
      throw std::runtime_error("mknod " + path + ": " + std::strerror(errno));
    }
  }
}

// One test's fake device: a directory for its FIFOs, level files and log, removed afterwards.
class FakeGpioDevice {
 public:
  FakeGpioDevice() {
    char pattern[] = "/tmp/lbgpio.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
  }
  ~FakeGpioDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  FakeGpioDevice(const FakeGpioDevice&) = delete;
  FakeGpioDevice& operator=(const FakeGpioDevice&) = delete;

  // Every setting the fake reads, so that none leaks in from outside.
  static std::vector<std::string> settingNames() {
    return {"FAKE_GPIO_CHIPS",         "FAKE_GPIO_DIR",         "FAKE_GPIO_LOG",
            "FAKE_GPIO_USED",          "FAKE_GPIO_OPEN_ERRNO",  "FAKE_GPIO_NO_V2",
            "FAKE_GPIO_NO_DEBOUNCE",   "FAKE_GPIO_NO_IRQ",      "FAKE_GPIO_REQUEST_ERRNO",
            "FAKE_GPIO_VALUES_ERRNO"};
  }

  std::string file(const std::string& name) const { return (directory_ / name).string(); }
  std::string logPath() const { return file("log"); }

  // The fake's own two settings, "NAME=VALUE".
  std::vector<std::string> settings() const {
    return {"FAKE_GPIO_DIR=" + directory_.string(), "FAKE_GPIO_LOG=" + logPath()};
  }

  // The fake's log, line by line.
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The lines of the log that start with `prefix`.
  std::vector<std::string> logStartingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : log()) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

  // Whether a line request on `chip` is open, in this process or another.
  bool requested(int chip = 0) const {
    const int fd = ::open(eventsPath(chip).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  // Sets the level of input line `offset` on `chip` and, as the kernel does, queues the edge
  // on the line's request when the level changes. False when no request is there to see it.
  bool setInput(unsigned offset, bool high, int chip = 0) {
    setLevel(offset, high, chip);
    return queueEdge(offset, high, chip);
  }

  // Sets the level alone, in one rename so that a read never finds it half written.
  void setLevel(unsigned offset, bool high, int chip = 0) {
    const std::string level = file("gpiochip" + std::to_string(chip) + ".line-" + std::to_string(offset));
    const std::string next = level + ".next";
    std::ofstream(next) << (high ? "1" : "0");
    std::filesystem::rename(next, level);
  }

  // Queues one edge event on `chip`'s request without changing a level (a bounce).
  bool queueEdge(unsigned offset, bool rising, int chip = 0) {
    const int fd = ::open(eventsPath(chip).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    gpio_v2_line_event event{};
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    event.timestamp_ns = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U +
                         static_cast<std::uint64_t>(now.tv_nsec);
    event.id = rising ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
    event.offset = offset;
    event.seqno = ++sequence_;
    event.line_seqno = sequence_;
    const bool written = ::write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
    ::close(fd);
    return written;
  }

 private:
  std::string eventsPath(int chip) const { return file("gpiochip" + std::to_string(chip) + ".events"); }

  std::filesystem::path directory_;
  std::uint32_t sequence_ = 0;
};

// The byte on the data lines as the last "set" line of the fake's log shows it, taking D0 to
// D7 from `offsets`; -1 when a line is missing.
inline int byteOnLines(const std::string& setLine, const std::vector<unsigned>& offsets) {
  int byte = 0;
  for (std::size_t bit = 0; bit < offsets.size(); ++bit) {
    const std::string key = " " + std::to_string(offsets[bit]) + "=";
    const std::size_t at = setLine.find(key);
    if (at == std::string::npos) return -1;
    if (setLine[at + key.size()] == '1') byte |= 1 << bit;
  }
  return byte;
}

}  // namespace testsupport
