/*
 * Settles the chip first, by one of three routes: a name or path, a label, or, when no chip is
 * given, a search for one chip that has all the line names. Each route yields an index into
 * `views.chips` or a failure, which `resolveGpioLines` hands straight back. Only then are the
 * lines turned into offsets on that chip, in role order, so the first bad line decides the
 * message. Nothing is kept between calls.
 */
#include "boards/gpio/gpio_resolution.h"

#include <cerrno>

namespace boards {
namespace {

using Chosen = std::variant<std::size_t, GpioFailure>;

std::vector<GpioChipFacts> factsOf(const GpioChipViews& views) {
  std::vector<GpioChipFacts> facts;
  for (const GpioChipView& chip : views.chips) facts.push_back(chip.facts);
  return facts;
}

gpio::NoPermission noPermission(const GpioOpenFailure& failure) {
  // The chip's name is the last part of the path: /dev/gpiochip0 gives gpiochip0. Without a slash,
  // `rfind` gives npos, npos + 1 wraps to 0 and the whole path is the name.
  return {failure.path.substr(failure.path.rfind('/') + 1), failure.path, failure.group, failure.groupMayUse};
}

// A search that came up empty because a chip could not be looked at says so instead.
GpioFailure unlessDenied(const GpioChipViews& views, GpioFailure failure) {
  if (views.denied) return noPermission(*views.denied);
  return failure;
}

gpio::NoV2 noV2(const GpioChipViews& views, const GpioChipView& chip) { return {chip.facts.name, views.kernel}; }

// The first offset wins when several lines share a name. `lineNames` must hold a value, so callers
// test it first.
std::optional<std::uint32_t> offsetNamed(const GpioChipView& chip, const std::string& name) {
  const std::vector<std::string>& names = *chip.lineNames;
  for (std::size_t offset = 0; offset < names.size(); ++offset) {
    if (names[offset] == name) return static_cast<std::uint32_t>(offset);
  }
  return std::nullopt;
}

Chosen namedChip(const GpioChoice& choice, const std::string& path, const GpioChipViews& views) {
  if (!views.named) {
    if (views.chips.empty()) return gpio::NoSuchChip{choice.text, choice.chip, {}};
    // A named chip that opened is the sole entry, hence index 0.
    return std::size_t{0};
  }
  const int error = views.named->error;
  if (error == EACCES || error == EPERM) return noPermission(*views.named);
  if (error == ENOENT || error == ENOTDIR) return gpio::NoSuchChip{choice.text, choice.chip, factsOf(views)};
  if (error == ENOTTY || error == ENXIO || error == ENODEV) return gpio::NotAChip{choice.text, path, factsOf(views)};
  return gpio::CannotOpen{choice.chip, path, error};
}

Chosen labelledChip(const GpioChoice& choice, const GpioChipViews& views) {
  for (std::size_t i = 0; i < views.chips.size(); ++i) {
    if (views.chips[i].facts.label == choice.chip) return i;
  }
  return unlessDenied(views, gpio::NoSuchChip{choice.text, choice.chip, factsOf(views)});
}

// The first chip with every line `choice` names.
Chosen chipWithAllNames(const GpioChoice& choice, const GpioChipViews& views) {
  if (views.chips.empty()) return unlessDenied(views, gpio::NoChip{choice.text});
  std::vector<std::string> found(GPIO_BOARD_LINES);  // the first chip with each name
  for (std::size_t c = 0; c < views.chips.size(); ++c) {
    const GpioChipView& chip = views.chips[c];
    // Without line names this chip can't be ruled out, so the search ends here; a full match on an
    // earlier chip has already returned.
    if (!chip.lineNames) return noV2(views, chip);
    bool all = true;
    for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
      const bool has = offsetNamed(chip, choice.lines[i].name).has_value();
      // An empty entry means "not found yet", so later chips don't overwrite the first.
      if (has && found[i].empty()) found[i] = chip.facts.name;
      all = all && has;
    }
    if (all) return c;
  }
  for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
    // A name found nowhere is reported before names spread over several chips.
    if (found[i].empty()) {
      return unlessDenied(views, gpio::NoSuchName{choice.text, choice.lines[i].name, gpioRole(i), {}, factsOf(views)});
    }
  }
  gpio::SeveralChips several;
  for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) several.found.emplace_back(choice.lines[i].name, found[i]);
  return several;
}

std::string shown(const GpioLineRef& ref) { return ref.offset ? std::to_string(*ref.offset) : ref.name; }

}  // namespace

std::variant<GpioResolution, GpioFailure> resolveGpioLines(const GpioChoice& choice, const GpioChipViews& views) {
  const std::optional<std::string> path = namedChipPath(choice);
  const Chosen chosen = path                  ? namedChip(choice, *path, views)
                        : !choice.chip.empty() ? labelledChip(choice, views)
                                               : chipWithAllNames(choice, views);
  if (const auto* failure = std::get_if<GpioFailure>(&chosen)) return *failure;
  GpioResolution resolution;
  resolution.chip = std::get<std::size_t>(chosen);
  const GpioChipView& chip = views.chips[resolution.chip];
  if (!chip.lineNames) return noV2(views, chip);
  auto& offsets = resolution.offsets;
  for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
    const GpioLineRef& ref = choice.lines[i];
    // A number given is used as it is; a name is looked up on the chosen chip alone.
    const std::optional<std::uint32_t> offset = ref.offset ? ref.offset : offsetNamed(chip, ref.name);
    if (!offset) return gpio::NoSuchName{choice.text, ref.name, gpioRole(i), chip.facts, {}};
    // Offsets count from 0, so a chip with 54 lines accepts 53 and refuses 54.
    if (*offset >= chip.facts.lines) return gpio::NoSuchOffset{choice.text, chip.facts, shown(ref), gpioRole(i)};
    offsets[i] = *offset;
    // Comparing offsets also catches one line given once by name and once by number. Only earlier
    // entries are compared, as later ones are still zero.
    for (std::size_t j = 0; j < i; ++j) {
      if (offsets[j] == offsets[i]) {
        return gpio::SameLineTwice{choice.text, chip.facts, shown(choice.lines[j]), gpioRole(j), shown(ref), gpioRole(i)};
      }
    }
  }
  return resolution;
}

}  // namespace boards
