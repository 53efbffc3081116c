#include "machine/boards/gpio_board.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/boards/gpio_messages.h"
#include "machine/boards/node_group.h"
#include "machine/run_time_error.h"

namespace machine {
namespace {

// The GPIO character device's structs have one layout for 32- and 64-bit programs alike (the
// kernel translates none of them): a header whose sizes differ does not match the kernel.
static_assert(sizeof(gpiochip_info) == 68);
static_assert(sizeof(gpio_v2_line_attribute) == 16);
static_assert(sizeof(gpio_v2_line_config_attribute) == 24);
static_assert(sizeof(gpio_v2_line_config) == 272);
static_assert(sizeof(gpio_v2_line_request) == 592 && offsetof(gpio_v2_line_request, fd) == 588);
static_assert(sizeof(gpio_v2_line_info) == 256);
static_assert(sizeof(gpio_v2_line_values) == 16);
static_assert(sizeof(gpio_v2_line_event) == 48 && offsetof(gpio_v2_line_event, timestamp_ns) == 0);

constexpr const char* CONSUMER = "ledboard";
constexpr std::string_view CHIP_PREFIX = "gpiochip";
constexpr int KERNEL_ENOTSUPP = 524;  // what a driver without debounce may pass up
constexpr std::uint64_t DATA_MASK = (1U << GPIO_DATA_LINES) - 1;
constexpr std::uint64_t SWITCH_MASK = std::uint64_t{1} << GPIO_SWITCH_LINE;

bool isChipName(std::string_view text) {
  if (!text.starts_with(CHIP_PREFIX) || text.size() == CHIP_PREFIX.size()) return false;
  return std::all_of(text.begin() + CHIP_PREFIX.size(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The chip nodes in /dev, in the order of their numbers.
std::vector<std::string> chipPaths() {
  std::vector<std::pair<unsigned long, std::string>> found;
  if (DIR* listing = ::opendir("/dev")) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (!isChipName(name)) continue;
      const std::string path = "/dev/" + std::string(name);
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
      found.emplace_back(std::stoul(std::string(name.substr(CHIP_PREFIX.size()))), path);
    }
    ::closedir(listing);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& [number, path] : found) paths.push_back(std::move(path));
  return paths;
}

std::string kernelRelease() {
  utsname names{};
  return ::uname(&names) == 0 ? names.release : "";
}

bool isNotOffered(int error) {
  return error == EINVAL || error == ENOTTY || error == EOPNOTSUPP || error == KERNEL_ENOTSUPP;
}

// An open chip and what the kernel says of it.
struct OpenChip {
  UniqueFd fd;
  GpioChipFacts facts;
  std::optional<std::vector<gpio_v2_line_info>> lines;  // read on first need
};

// Opens the chip at `path` and reads its info. Gives the chip, or the errno of the open
// (ENOTTY when it opens but is no GPIO chip).
std::variant<OpenChip, int> openChip(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  gpiochip_info info{};
  if (::ioctl(fd.get(), GPIO_GET_CHIPINFO_IOCTL, &info) != 0) return ENOTTY;
  OpenChip chip;
  chip.fd = std::move(fd);
  chip.facts.name.assign(info.name, strnlen(info.name, sizeof info.name));
  chip.facts.label.assign(info.label, strnlen(info.label, sizeof info.label));
  chip.facts.path = path;
  chip.facts.lines = info.lines;
  return chip;
}

// Reads every line's info; false when the kernel lacks the v2 interface.
bool readLines(OpenChip& chip) {
  if (chip.lines) return true;
  std::vector<gpio_v2_line_info> lines(chip.facts.lines);
  for (std::uint32_t offset = 0; offset < chip.facts.lines; ++offset) {
    gpio_v2_line_info& info = lines[offset];
    info = {};
    info.offset = offset;
    if (::ioctl(chip.fd.get(), GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0) {
      if (isNotOffered(errno)) return false;
      info = {};  // a line the kernel will not describe has no name
    }
  }
  chip.lines = std::move(lines);
  return true;
}

std::string lineName(const gpio_v2_line_info& info) {
  return std::string(info.name, strnlen(info.name, sizeof info.name));
}

std::optional<std::uint32_t> offsetNamed(const OpenChip& chip, const std::string& name) {
  for (const gpio_v2_line_info& info : *chip.lines) {
    if (lineName(info) == name) return info.offset;
  }
  return std::nullopt;
}

// Everything gathered on the way, for the message of a failure.
class Search {
 public:
  explicit Search(const GpioChoice& choice) { failure_.value = choice.text; }

  GpioFailure& failure(GpioProblem problem) {
    failure_.problem = problem;
    return failure_;
  }

  // Opens every chip in /dev; remembers the first one this user may not open.
  std::vector<OpenChip> openAll() {
    std::vector<OpenChip> chips;
    for (const std::string& path : chipPaths()) {
      auto opened = openChip(path);
      if (auto* chip = std::get_if<OpenChip>(&opened)) {
        failure_.chips.push_back(chip->facts);
        chips.push_back(std::move(*chip));
      } else if (const int error = std::get<int>(opened); (error == EACCES || error == EPERM) &&
                                                         deniedPath_.empty()) {
        deniedPath_ = path;
      }
    }
    return chips;
  }

  // The chips found, for a chip named but missing.
  void listChips() {
    if (failure_.chips.empty()) openAll();
  }

  GpioFailure& noPermission(const std::string& path) {
    GpioFailure& f = failure(GpioProblem::NO_PERMISSION);
    f.path = path;
    f.chip.name = path.substr(path.rfind('/') + 1);
    if (const std::optional<NodeGroup> group = groupOf(path)) {
      f.group = group->name;
      f.groupMayUse = group->openToMembers;
    }
    return f;
  }

  // A search that came up empty because a chip could not be looked at says so instead.
  std::string unlessDenied(GpioFailure& f) {
    if (!deniedPath_.empty()) return gpioMessage(noPermission(deniedPath_));
    return gpioMessage(f);
  }

  std::string noV2(const GpioChipFacts& chip) {
    GpioFailure& f = failure(GpioProblem::NO_V2);
    f.chip = chip;
    f.kernel = kernelRelease();
    return gpioMessage(f);
  }

 private:
  GpioFailure failure_;
  std::string deniedPath_;
};

// The chip that `choice` names, open; or the message why there is none.
std::variant<OpenChip, std::string> namedChip(const GpioChoice& choice, Search& search) {
  const bool isPath = choice.chip.starts_with('/');
  if (isPath || isChipName(choice.chip)) {
    const std::string path = isPath ? choice.chip : "/dev/" + choice.chip;
    auto opened = openChip(path);
    if (auto* chip = std::get_if<OpenChip>(&opened)) return std::move(*chip);
    const int error = std::get<int>(opened);
    if (error == EACCES || error == EPERM) return gpioMessage(search.noPermission(path));
    if (error == ENOENT || error == ENOTDIR || error == ENOTTY || error == ENXIO || error == ENODEV) {
      search.listChips();
      GpioFailure& f = search.failure(error == ENOENT || error == ENOTDIR ? GpioProblem::NO_SUCH_CHIP
                                                                          : GpioProblem::NOT_A_CHIP);
      f.chip.name = choice.chip;
      f.path = path;
      return gpioMessage(f);
    }
    GpioFailure& f = search.failure(GpioProblem::CANNOT_OPEN);
    f.chip.name = choice.chip;
    f.path = path;
    f.error = error;
    return gpioMessage(f);
  }
  // A label.
  std::vector<OpenChip> chips = search.openAll();
  for (OpenChip& chip : chips) {
    if (chip.facts.label == choice.chip) return std::move(chip);
  }
  GpioFailure& f = search.failure(GpioProblem::NO_SUCH_CHIP);
  f.chip.name = choice.chip;
  return search.unlessDenied(f);
}

// The chip with every line `choice` names, open; or the message why there is none.
std::variant<OpenChip, std::string> chipWithAllNames(const GpioChoice& choice, Search& search) {
  std::vector<OpenChip> chips = search.openAll();
  if (chips.empty()) return search.unlessDenied(search.failure(GpioProblem::NO_CHIP));
  std::vector<std::string> found(GPIO_BOARD_LINES);  // the first chip with each name
  for (OpenChip& chip : chips) {
    if (!readLines(chip)) return search.noV2(chip.facts);
    bool all = true;
    for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
      const bool has = offsetNamed(chip, choice.lines[i].name).has_value();
      if (has && found[i].empty()) found[i] = chip.facts.name;
      all = all && has;
    }
    if (all) return std::move(chip);
  }
  for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
    if (!found[i].empty()) continue;
    GpioFailure& f = search.failure(GpioProblem::NO_SUCH_NAME);
    f.line = choice.lines[i].name;
    f.role = gpioRole(i);
    return search.unlessDenied(f);
  }
  GpioFailure& f = search.failure(GpioProblem::SEVERAL_CHIPS);
  for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
    f.spread += (i == 0 ? "" : ", ") + choice.lines[i].name + " on " + found[i];
  }
  return gpioMessage(f);
}

// The offsets of the nine lines on `chip`, or the message why they cannot all be had.
std::variant<std::array<std::uint32_t, GPIO_BOARD_LINES>, std::string> resolveLines(
    const GpioChoice& choice, OpenChip& chip, Search& search) {
  if (!readLines(chip)) return search.noV2(chip.facts);
  std::array<std::uint32_t, GPIO_BOARD_LINES> offsets{};
  for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
    const GpioLineRef& ref = choice.lines[i];
    const std::optional<std::uint32_t> offset = ref.offset ? ref.offset : offsetNamed(chip, ref.name);
    if (!offset || *offset >= chip.facts.lines) {
      GpioFailure& f = search.failure(offset ? GpioProblem::NO_SUCH_OFFSET : GpioProblem::NO_SUCH_NAME);
      f.chip = chip.facts;
      f.line = ref.offset ? std::to_string(*ref.offset) : ref.name;
      f.role = gpioRole(i);
      return gpioMessage(f);
    }
    offsets[i] = *offset;
    for (std::size_t j = 0; j < i; ++j) {
      if (offsets[j] != offsets[i]) continue;
      GpioFailure& f = search.failure(GpioProblem::SAME_LINE_TWICE);
      f.chip = chip.facts;
      const auto shown = [](const GpioLineRef& r) { return r.offset ? std::to_string(*r.offset) : r.name; };
      f.line = shown(choice.lines[j]);
      f.role = gpioRole(j);
      f.otherLine = shown(ref);
      f.otherRole = gpioRole(i);
      return gpioMessage(f);
    }
  }
  return offsets;
}

// How S2 is asked for: with both edges and a debounce period, with edges alone (a driver that
// refuses the period), or as a plain input whose level is looked at (a line without an interrupt).
enum class SwitchRequest { DEBOUNCED_EDGES, EDGES, LEVEL };

gpio_v2_line_request lineRequest(const std::array<std::uint32_t, GPIO_BOARD_LINES>& offsets,
                                 SwitchRequest how) {
  gpio_v2_line_request request{};
  std::copy(offsets.begin(), offsets.end(), request.offsets);
  std::strncpy(request.consumer, CONSUMER, sizeof request.consumer - 1);
  request.num_lines = GPIO_BOARD_LINES;
  gpio_v2_line_config& config = request.config;
  config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
  gpio_v2_line_config_attribute& input = config.attrs[config.num_attrs++];
  input.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
  input.attr.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
  if (how != SwitchRequest::LEVEL) {
    input.attr.flags |= GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
  }
  input.mask = SWITCH_MASK;
  gpio_v2_line_config_attribute& high = config.attrs[config.num_attrs++];
  high.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
  high.attr.values = DATA_MASK;  // 255, as the start screen writes
  high.mask = DATA_MASK;
  if (how == SwitchRequest::DEBOUNCED_EDGES) {
    gpio_v2_line_config_attribute& period = config.attrs[config.num_attrs++];
    period.attr.id = GPIO_V2_LINE_ATTR_ID_DEBOUNCE;
    period.attr.debounce_period_us = GpioBoard::DEBOUNCE_MICROSECONDS;
    period.mask = SWITCH_MASK;
  }
  return request;
}

struct Requested {
  int fd;
  bool edges;  // S2's edges are reported; without them its level is looked at
};

// Requests the lines; gives the request, or the message why it failed.
std::variant<Requested, std::string> requestLines(const GpioChoice& choice, OpenChip& chip,
                                                  const std::array<std::uint32_t, GPIO_BOARD_LINES>& offsets,
                                                  Search& search) {
  SwitchRequest how = SwitchRequest::DEBOUNCED_EDGES;
  gpio_v2_line_request request = lineRequest(offsets, how);
  int result = ::ioctl(chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request);
  if (result != 0 && isNotOffered(errno)) {
    // A driver that refuses the period (the kernel debounces in software only where it can):
    // the settle delay covers bounces.
    how = SwitchRequest::EDGES;
    request = lineRequest(offsets, how);
    result = ::ioctl(chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request);
  }
  if (result != 0 && errno == ENXIO) {
    // A line without an interrupt (an I2C expander, some USB adapters) can give neither edges
    // nor software debounce: S2 is then looked at as a parallel port's switch is.
    how = SwitchRequest::LEVEL;
    request = lineRequest(offsets, how);
    result = ::ioctl(chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request);
  }
  if (result == 0 && request.fd >= 0) return Requested{request.fd, how != SwitchRequest::LEVEL};
  const int error = result == 0 ? EIO : errno;
  if (error == EBUSY) {
    for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
      gpio_v2_line_info info{};
      info.offset = offsets[i];
      if (::ioctl(chip.fd.get(), GPIO_V2_GET_LINEINFO_IOCTL, &info) != 0 ||
          (info.flags & GPIO_V2_LINE_FLAG_USED) == 0) {
        continue;
      }
      GpioFailure& f = search.failure(GpioProblem::LINE_BUSY);
      f.chip = chip.facts;
      f.line = choice.lines[i].offset ? std::to_string(offsets[i]) : choice.lines[i].name;
      f.offset = offsets[i];
      f.role = gpioRole(i);
      f.consumer.assign(info.consumer, strnlen(info.consumer, sizeof info.consumer));
      return gpioMessage(f);
    }
  }
  GpioFailure& f = search.failure(GpioProblem::CANNOT_REQUEST);
  f.chip = chip.facts;
  f.error = error;
  return gpioMessage(f);
}

// A failed call on the line request ends the program: a chip that is gone with "device
// unavailable", any other failure with "device I/O error", so that none goes unnoticed.
[[noreturn]] void raiseDeviceError(int error, std::source_location where = std::source_location::current()) {
  raiseRunTimeError(error == ENODEV ? ERROR_DEVICE_UNAVAILABLE : ERROR_DEVICE_IO, where);
}

std::variant<BoardOpener, std::string> parse(std::string_view value) {
  return openerFor(parseGpioChoice(value), &GpioBoard::open, [](const GpioBoard& board) {
    const std::string name = "GPIO lines of " + board.chipName();
    return board.reportsSwitchChanges() ? name : name + ", S2 looked at every millisecond (its line has no interrupt)";
  });
}

}  // namespace

const BoardRow GPIO_BOARD_ROW{asksForGpio, parse};

GpioBoard::Opened GpioBoard::open(const GpioChoice& choice) {
  Search search(choice);
  auto found = choice.chip.empty() ? chipWithAllNames(choice, search) : namedChip(choice, search);
  if (auto* message = std::get_if<std::string>(&found)) return std::move(*message);
  OpenChip& chip = std::get<OpenChip>(found);

  auto resolved = resolveLines(choice, chip, search);
  if (auto* message = std::get_if<std::string>(&resolved)) return std::move(*message);
  const auto& offsets = std::get<std::array<std::uint32_t, GPIO_BOARD_LINES>>(resolved);

  auto requested = requestLines(choice, chip, offsets, search);
  if (auto* message = std::get_if<std::string>(&requested)) return std::move(*message);
  const Requested lines = std::get<Requested>(requested);
  UniqueFd request(lines.fd);
  // Draining the events must never block, whatever the kernel's default.
  const int flags = ::fcntl(request.get(), F_GETFL);
  if (flags >= 0) ::fcntl(request.get(), F_SETFL, flags | O_NONBLOCK);
  ::fcntl(request.get(), F_SETFD, FD_CLOEXEC);
  return std::unique_ptr<GpioBoard>(new GpioBoard(std::move(request), lines.edges, chip.facts.name, offsets));
}

GpioBoard::~GpioBoard() = default;

void GpioBoard::writeData(std::uint8_t value) {
  gpio_v2_line_values values{};
  values.bits = value;
  values.mask = DATA_MASK;
  if (::ioctl(requestFd_.get(), GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) raiseDeviceError(errno);
}

std::uint8_t GpioBoard::readStatus() {
  // The events only say that the switch may have changed; its level says how it is now.
  gpio_v2_line_event events[16];
  while (edges_) {
    const ssize_t length = ::read(requestFd_.get(), events, sizeof events);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0 && errno != EAGAIN) raiseDeviceError(errno);
    if (length < static_cast<ssize_t>(sizeof events)) break;
  }
  gpio_v2_line_values values{};
  values.mask = SWITCH_MASK;
  if (::ioctl(requestFd_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) raiseDeviceError(errno);
  return (values.bits & SWITCH_MASK) != 0 ? STATUS_RELEASED : STATUS_PRESSED;
}

}  // namespace machine
