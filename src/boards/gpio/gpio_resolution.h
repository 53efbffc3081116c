// Which chip and which of its lines a GPIO choice comes to, from what the chips say of
// themselves: a pure function, with no device touched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "boards/gpio/gpio_choice.h"
#include "boards/gpio/gpio_messages.h"

namespace boards {

// One chip as it was looked at.
struct GpioChipView {
  GpioChipFacts facts;
  std::optional<std::vector<std::string>> lineNames;  // by offset; none: no v2 interface
};

// A chip node that would not open.
struct GpioOpenFailure {
  std::string path;
  int error = 0;                  // the errno; ENOTTY for a node that opens but is no chip
  std::string group;              // EACCES, EPERM: the node's group, if known
  bool groupMayUse = false;
};

// What chip access found for a choice.
struct GpioChipViews {
  std::vector<GpioChipView> chips;       // the chips opened, in the order of their numbers; for a
                                         // chip named that opened, that chip alone
  std::optional<GpioOpenFailure> named;  // the chip named by its name or path did not open
  std::optional<GpioOpenFailure> denied;  // the first chip of /dev this user may not open
  std::string kernel;                     // the running kernel's release, for NoV2
};

struct GpioResolution {
  std::size_t chip = 0;  // into GpioChipViews::chips
  std::array<std::uint32_t, GPIO_BOARD_LINES> offsets{};  // D0 first, S2 last
};

// The chip and the nine offsets `choice` comes to among `views`, or why there are none.
std::variant<GpioResolution, GpioFailure> resolveGpioLines(const GpioChoice& choice, const GpioChipViews& views);

}  // namespace boards
