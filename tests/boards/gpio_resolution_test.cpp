// Which chip and lines a GPIO choice comes to, from chip views made up here: no device, no fake.
#include "boards/gpio/gpio_resolution.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// GCC 12 for 32-bit ARM takes the moved views' engaged optionals for uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace boards {
namespace {

using Offsets = std::array<std::uint32_t, GPIO_BOARD_LINES>;

const Offsets PI_OFFSETS = {17, 27, 22, 23, 24, 25, 5, 6, 26};

// A chip of `lines` lines, line N named by `names` where it lists N.
GpioChipView chip(unsigned number, const std::string& label, unsigned lines,
                  std::initializer_list<std::pair<unsigned, std::string>> names = {}) {
  const std::string name = "gpiochip" + std::to_string(number);
  GpioChipView view{{name, label, "/dev/" + name, lines}, std::vector<std::string>(lines)};
  for (const auto& [offset, line] : names) (*view.lineNames)[offset] = line;
  return view;
}

// The Raspberry Pi's chip, its lines named GPIO0 to GPIO57.
GpioChipView piChip(unsigned number) {
  GpioChipView view = chip(number, "pinctrl-bcm2711", 58);
  for (unsigned offset = 0; offset < 58; ++offset) (*view.lineNames)[offset] = "GPIO" + std::to_string(offset);
  return view;
}

GpioChipView withoutV2(GpioChipView view) {
  view.lineNames.reset();
  return view;
}

GpioOpenFailure openFailure(const std::string& path, int error) { return {path, error, "gpio", true}; }

GpioChipViews views(std::vector<GpioChipView> chips, std::optional<GpioOpenFailure> named = {},
                    std::optional<GpioOpenFailure> denied = {}) {
  return {std::move(chips), std::move(named), std::move(denied), "6.1.0"};
}

GpioChoice choiceOf(const char* value) {
  auto parsed = parseGpioChoice(value);
  EXPECT_TRUE(std::holds_alternative<GpioChoice>(parsed)) << value;
  return std::get<GpioChoice>(parsed);
}

template <typename Problem>
std::size_t kind() {
  return GpioFailure(Problem{}).index();
}

TEST(GpioResolution, TheChoiceComesToOneChipAndItsNineOffsets) {
  const struct {
    const char* name;
    const char* value;
    GpioChipViews views;
    std::size_t chip;
    Offsets offsets;
  } cases[] = {
      {"the header's names, on the first chip that has them all", "gpio",
       views({chip(0, "brcmvirt-gpio", 2, {{0, "GPIO17"}}), piChip(1), piChip(2)}), 1, PI_OFFSETS},
      {"a chip named by its name, lines by offset", "gpio:gpiochip0:17,27,22,23,24,25,5,6:26",
       views({chip(0, "", 30)}), 0, PI_OFFSETS},
      {"a chip named by its label, lines by name and offset mixed", "gpio:exp:a,b,2,3,4,5,6,7:s",
       views({piChip(0), chip(1, "exp", 9, {{0, "a"}, {1, "b"}, {8, "s"}})}), 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"a name that two lines have is the first of them", "gpio:gpiochip0:d,1,2,3,4,5,6,7:8",
       views({chip(0, "", 20, {{12, "d"}, {15, "d"}})}), 0, {12, 1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    const auto result = resolveGpioLines(choiceOf(c.value), c.views);
    const auto* resolution = std::get_if<GpioResolution>(&result);
    if (resolution == nullptr) {
      ADD_FAILURE() << c.name << ": " << gpioMessage(std::get<GpioFailure>(result));
      continue;
    }
    EXPECT_EQ(resolution->chip, c.chip) << c.name;
    EXPECT_EQ(resolution->offsets, c.offsets) << c.name;
  }
}

TEST(GpioResolution, EachWayOfFailingIsItsOwnProblemNamingWhatWasWrong) {
  const GpioChipViews noChips = views({});
  const struct {
    const char* name;
    const char* value;
    GpioChipViews views;
    std::size_t problem;
    const char* saying;  // a part of the message that shows the facts carried
  } cases[] = {
      {"no chip at all", "gpio", noChips, kind<gpio::NoChip>(), "LEDBOARD_PORT=gpio)"},
      {"no chip but one this user may not open", "gpio", views({}, {}, openFailure("/dev/gpiochip3", EACCES)),
       kind<gpio::NoPermission>(), "GPIO chip gpiochip3: permission denied on /dev/gpiochip3, which belongs to group gpio"},
      {"a header line on no chip", "gpio", views({chip(0, "exp", 8, {{0, "GPIO17"}})}), kind<gpio::NoSuchName>(),
       "no GPIO chip has a line named GPIO27 (D1)"},
      {"the header's lines spread over two chips", "gpio",
       views({chip(0, "a", 30, {{17, "GPIO17"}, {27, "GPIO27"}, {22, "GPIO22"}, {23, "GPIO23"}, {24, "GPIO24"},
                                {25, "GPIO25"}, {5, "GPIO5"}, {6, "GPIO6"}}),
              chip(1, "b", 30, {{26, "GPIO26"}})}),
       kind<gpio::SeveralChips>(), "(GPIO17 on gpiochip0, GPIO27 on gpiochip0, GPIO22 on gpiochip0, GPIO23 on gpiochip0, "
       "GPIO24 on gpiochip0, GPIO25 on gpiochip0, GPIO5 on gpiochip0, GPIO6 on gpiochip0, GPIO26 on gpiochip1)"},
      {"a kernel without the second interface, looking for names", "gpio", views({withoutV2(piChip(0))}),
       kind<gpio::NoV2>(), "gpiochip0 does not answer the GPIO v2 interface (the kernel is 6.1.0)"},
      {"a kernel without the second interface, offsets given", "gpio:gpiochip0:0,1,2,3,4,5,6,7:8",
       views({withoutV2(piChip(0))}), kind<gpio::NoV2>(), "gpiochip0 does not answer"},
      {"a named chip that is not there lists those that are", "gpio:gpiochip4:0,1,2,3,4,5,6,7:8",
       views({piChip(0)}, openFailure("/dev/gpiochip4", ENOENT)), kind<gpio::NoSuchChip>(),
       "no GPIO chip gpiochip4 (LEDBOARD_PORT=gpio:gpiochip4:0,1,2,3,4,5,6,7:8): the chips are gpiochip0 [pinctrl-bcm2711]"},
      {"a named path that is no chip", "gpio:/dev/null:0,1,2,3,4,5,6,7:8",
       views({piChip(0)}, openFailure("/dev/null", ENOTTY)), kind<gpio::NotAChip>(), "/dev/null is no GPIO chip"},
      {"a named chip this user may not open", "gpio:gpiochip0:0,1,2,3,4,5,6,7:8",
       views({}, openFailure("/dev/gpiochip0", EPERM)), kind<gpio::NoPermission>(), "permission denied on /dev/gpiochip0"},
      {"a named chip that fails to open otherwise", "gpio:gpiochip0:0,1,2,3,4,5,6,7:8",
       views({}, openFailure("/dev/gpiochip0", EIO)), kind<gpio::CannotOpen>(), "GPIO chip gpiochip0 (/dev/gpiochip0) cannot be opened"},
      {"a label no chip has, while one chip could not be looked at", "gpio:exp:0,1,2,3,4,5,6,7:8",
       views({piChip(0)}, {}, openFailure("/dev/gpiochip1", EACCES)), kind<gpio::NoPermission>(), "/dev/gpiochip1"},
      {"a label no chip has", "gpio:exp:0,1,2,3,4,5,6,7:8", views({piChip(0)}), kind<gpio::NoSuchChip>(),
       "no GPIO chip exp"},
      {"an offset past the chip's last line", "gpio:gpiochip0:0,1,2,3,4,5,6,7:8", views({chip(0, "", 8)}),
       kind<gpio::NoSuchOffset>(), "gpiochip0 has no line 8 (S2"},
      {"a name the chip named lacks", "gpio:gpiochip0:0,1,2,3,4,5,6,GPIO9:8", views({chip(0, "", 9)}),
       kind<gpio::NoSuchName>(), "gpiochip0 has no line named GPIO9 (D7"},
      {"one line by offset and by name", "gpio:gpiochip0:17,1,2,3,4,5,6,7:GPIO17", views({piChip(0)}),
       kind<gpio::SameLineTwice>(), "line 17 and line GPIO17 are the same line of gpiochip0 [pinctrl-bcm2711] (D0 and S2"},
  };
  for (const auto& c : cases) {
    const auto result = resolveGpioLines(choiceOf(c.value), c.views);
    const auto* failure = std::get_if<GpioFailure>(&result);
    if (failure == nullptr) {
      ADD_FAILURE() << c.name << ": resolved";
      continue;
    }
    EXPECT_EQ(failure->index(), c.problem) << c.name << ": " << gpioMessage(*failure);
    EXPECT_NE(gpioMessage(*failure).find(c.saying), std::string::npos) << c.name << ": " << gpioMessage(*failure);
  }
}

}  // namespace
}  // namespace boards

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
