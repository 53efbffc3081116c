#include "boards/gpio/gpio_board.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "boards/gpio/gpio_chip.h"
#include "boards/gpio/gpio_listing.h"
#include "boards/gpio/gpio_messages.h"
#include "boards/gpio/gpio_resolution.h"
#include "runtime/run_time_error.h"

namespace boards {
namespace {

// The GPIO character device's structs have one layout for 32- and 64-bit programs alike (the
// kernel translates none of them): a header whose sizes differ does not match the kernel.
static_assert(sizeof(gpio_v2_line_attribute) == 16);
static_assert(sizeof(gpio_v2_line_config_attribute) == 24);
static_assert(sizeof(gpio_v2_line_config) == 272);
static_assert(sizeof(gpio_v2_line_request) == 592 && offsetof(gpio_v2_line_request, fd) == 588);
static_assert(sizeof(gpio_v2_line_values) == 16);
static_assert(sizeof(gpio_v2_line_event) == 48 && offsetof(gpio_v2_line_event, timestamp_ns) == 0);

constexpr const char* CONSUMER = "ledboard";
constexpr std::uint64_t DATA_MASK = (1U << GPIO_DATA_LINES) - 1;
constexpr std::uint64_t SWITCH_MASK = std::uint64_t{1} << GPIO_SWITCH_LINE;

// How S2 is asked for: with both edges and a debounce period, with edges alone (a driver that
// refuses the period), or as a plain input whose level is polled (a line without an interrupt).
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
  platform::UniqueFd fd;
  bool edges;  // S2's edges are reported; without them its level is polled
};

// Requests the lines; gives the request, or why it failed.
std::variant<Requested, GpioFailure> requestLines(const GpioChoice& choice, const GpioChip& chip,
                                                  const std::array<std::uint32_t, GPIO_BOARD_LINES>& offsets) {
  SwitchRequest how = SwitchRequest::DEBOUNCED_EDGES;
  gpio_v2_line_request request = lineRequest(offsets, how);
  int result = ::ioctl(chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request);
  if (result != 0 && isNotOfferedByGpio(errno)) {
    // A driver that refuses the period (the kernel debounces in software only where it can):
    // the settle delay covers bounces.
    how = SwitchRequest::EDGES;
    request = lineRequest(offsets, how);
    result = ::ioctl(chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request);
  }
  if (result != 0 && errno == ENXIO) {
    // A line without an interrupt (an I2C expander, some USB adapters) can give neither edges
    // nor software debounce: S2 is then polled as a parallel port's switch is.
    how = SwitchRequest::LEVEL;
    request = lineRequest(offsets, how);
    result = ::ioctl(chip.fd.get(), GPIO_V2_GET_LINE_IOCTL, &request);
  }
  if (result == 0 && request.fd >= 0) return Requested{platform::UniqueFd(request.fd), how != SwitchRequest::LEVEL};
  const int error = result == 0 ? EIO : errno;
  if (error == EBUSY) {
    for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
      std::optional<std::string> holder = gpioLineHolder(chip, offsets[i]);
      if (!holder) continue;
      const std::string line = choice.lines[i].offset ? std::to_string(offsets[i]) : choice.lines[i].name;
      return gpio::LineBusy{chip.facts, line, offsets[i], gpioRole(i), std::move(*holder)};
    }
  }
  return gpio::CannotRequest{chip.facts, error};
}

// A failed call on the line request ends the program: a chip that is gone with "device
// unavailable", any other failure with "device I/O error", so that none goes unnoticed.
[[noreturn]] void raiseDeviceError(int error, std::source_location where = std::source_location::current()) {
  runtime::raiseRunTimeError(error == ENODEV ? runtime::ERROR_DEVICE_UNAVAILABLE : runtime::ERROR_DEVICE_IO, where);
}

std::variant<BoardOpener, std::string> parse(std::string_view value) {
  return openerFor(
      parseGpioChoice(value), &GpioBoard::open,
      [](const GpioBoard& board) {
        const std::string name = "GPIO lines of " + board.chipName();
        return board.reportsSwitchChanges() ? name
                                            : name + ", S2 looked at every millisecond (its line has no interrupt)";
      },
      gpioBoardLines);
}

constexpr BoardForm HELP_FORMS[] = {{"gpio, gpio:CHIP:D0,...,D7:S2", "GPIO lines"}};

}  // namespace

const BoardRow GPIO_BOARD_ROW{.recognises = asksForGpio,
                              .parse = parse,
                              .formHint = gpioFormHint,
                              .keyword = "gpio",
                              .prefixed = true,
                              .nearest = gpioNearest,
                              .survey = listGpioChips,
                              .foundNowhere = "no GPIO chip: there is no /dev/gpiochip*",
                              .helpForms = HELP_FORMS};

GpioBoard::Opened GpioBoard::open(const GpioChoice& choice) {
  GpioChipsFound found = lookAtGpioChips(choice);
  const auto resolved = resolveGpioLines(choice, found.views);
  if (const auto* failure = std::get_if<GpioFailure>(&resolved)) return gpioMessage(*failure);
  const GpioResolution& resolution = std::get<GpioResolution>(resolved);
  const GpioChip& chip = found.chips[resolution.chip];
  const auto& offsets = resolution.offsets;

  auto requested = requestLines(choice, chip, offsets);
  if (const auto* failure = std::get_if<GpioFailure>(&requested)) return gpioMessage(*failure);
  Requested& lines = std::get<Requested>(requested);
  platform::UniqueFd& request = lines.fd;
  // Draining the events must never block, whatever the kernel's default.
  const int flags = ::fcntl(request.get(), F_GETFL);
  if (flags >= 0) ::fcntl(request.get(), F_SETFL, flags | O_NONBLOCK);
  ::fcntl(request.get(), F_SETFD, FD_CLOEXEC);
  std::array<std::string, GPIO_BOARD_LINES> names;
  bool piHeader = false;
  if (const auto& chipNames = found.views.chips[resolution.chip].lineNames) {
    for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
      if (offsets[i] < chipNames->size()) names[i] = (*chipNames)[offsets[i]];
    }
    piHeader = hasPiHeaderLines(*chipNames);
  }
  return std::unique_ptr<GpioBoard>(
      new GpioBoard(std::move(request), lines.edges, chip.facts.name, offsets, std::move(names), piHeader));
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
    if (switchListener_ && length > 0) {
      for (std::size_t i = 0; i < static_cast<std::size_t>(length) / sizeof events[0]; ++i) {
        // The switch pulls the line low: a falling edge is a press.
        switchListener_({events[i].id == GPIO_V2_LINE_EVENT_FALLING_EDGE,
                         std::chrono::nanoseconds(static_cast<std::int64_t>(events[i].timestamp_ns))});
      }
    }
    if (length < static_cast<ssize_t>(sizeof events)) break;
  }
  gpio_v2_line_values values{};
  values.mask = SWITCH_MASK;
  if (::ioctl(requestFd_.get(), GPIO_V2_LINE_GET_VALUES_IOCTL, &values) != 0) raiseDeviceError(errno);
  return (values.bits & SWITCH_MASK) != 0 ? platform::STATUS_RELEASED : platform::STATUS_PRESSED;
}

bool GpioBoard::listenToSwitch(std::function<void(const platform::SwitchChange&)> listener) {
  if (!edges_) return false;
  switchListener_ = std::move(listener);
  return true;
}

platform::BoardLines gpioBoardLines(const GpioBoard& board) {
  const auto named = [&board](std::size_t index) {
    const std::string& name = board.lineNames()[index];
    const std::string line = "line " + std::to_string(board.offsets()[index]) + " of " + board.chipName();
    if (name.empty()) return line;
    std::string text = name + " (" + line + ")";
    if (const auto pin = board.piHeader() ? piHeaderPin(name) : std::nullopt) text += ", header pin " + std::to_string(*pin);
    return text;
  };
  platform::BoardLines lines;
  lines.title = "GPIO " + board.chipName();
  for (std::size_t i = 0; i < GPIO_DATA_LINES; ++i) lines.data[i] = named(i);
  lines.switchLine = named(GPIO_SWITCH_LINE);
  lines.timing = board.reportsSwitchChanges() ? platform::SwitchTiming::EVENTS : platform::SwitchTiming::POLLED;
  lines.timingText = board.reportsSwitchChanges() ? "GPIO edge events" : "looked at every millisecond";
  return lines;
}

}  // namespace boards
