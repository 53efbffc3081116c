#include "boards/gpio/gpio_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace boards {
namespace {

const GpioChipFacts PI_CHIP{"gpiochip0", "pinctrl-bcm2711", "/dev/gpiochip0", 58};
const GpioChipFacts EXPANDER{"gpiochip1", "raspberrypi-exp-gpio", "/dev/gpiochip1", 8};
const GpioChipFacts NO_LABEL{"gpiochip2", "", "/dev/gpiochip2", 4};

const std::vector<GpioChipFacts> CHIPS = {PI_CHIP, EXPANDER, NO_LABEL};

struct MessageCase {
  const char* name;
  GpioFailure facts;
  std::vector<std::string> saying;
  std::vector<std::string> notSaying;
};

std::vector<MessageCase> cases() {
  using namespace gpio;
  const std::string custom = "gpio:gpiochip7:1,2,3,4,5,6,7,8:9";
  return {
      {"no chip", NoChip{"gpio"}, {"no GPIO chip found (LEDBOARD_PORT=gpio)", "Linux GPIO character device"}, {}},
      {"missing chip lists the others with labels",
       NoSuchChip{custom, "gpiochip7", CHIPS},
       {"no GPIO chip gpiochip7 (LEDBOARD_PORT=gpio:gpiochip7:",
        "the chips are gpiochip0 [pinctrl-bcm2711], gpiochip1 [raspberrypi-exp-gpio], gpiochip2;"},
       {}},
      {"missing chip among none is no chip at all", NoSuchChip{custom, "gpiochip7", {}}, {"no GPIO chip found"}, {"the chips are"}},
      {"not a chip", NotAChip{"gpio", "/dev/null", CHIPS}, {"/dev/null is no GPIO chip", "gpiochip0 [pinctrl-bcm2711]"}, {}},
      {"name on no chip",
       NoSuchName{"gpio", "GPIO17", "D0", {}, CHIPS},
       {"no GPIO chip has a line named GPIO17 (D0", "LEDBOARD_PORT=gpio:CHIP:D0,D1,D2,D3,D4,D5,D6,D7:S2"},
       {}},
      {"name not on the chip named",
       NoSuchName{"gpio", "GPIO17", "D0", EXPANDER, CHIPS},
       {"gpiochip1 [raspberrypi-exp-gpio] has no line named GPIO17 (D0", "gpioinfo gpiochip1"},
       {}},
      {"lines spread",
       SeveralChips{{{"GPIO17", "gpiochip0"}, {"GPIO26", "gpiochip1"}}},
       {"no GPIO chip has all nine lines (GPIO17 on gpiochip0, GPIO26 on gpiochip1)"},
       {}},
      {"offset past the last line", NoSuchOffset{"gpio", NO_LABEL, "4", "S2"}, {"gpiochip2 has no line 4 (S2", "its lines are 0 to 3"}, {"["}},
      {"same line twice",
       SameLineTwice{"gpio", PI_CHIP, "17", "D0", "GPIO17", "S2"},
       {"line 17 and line GPIO17 are the same line of gpiochip0", "(D0 and S2"},
       {}},
      {"busy by name",
       LineBusy{PI_CHIP, "GPIO26", 26, "S2", "spi0 CS0"},
       {"GPIO line GPIO26 (S2, line 26 of gpiochip0 [pinctrl-bcm2711]) is busy: \"spi0 CS0\" holds it"},
       {}},
      {"busy by offset, holder unknown",
       LineBusy{PI_CHIP, "26", 26, "S2", ""},
       {"GPIO line 26 of gpiochip0 [pinctrl-bcm2711] (S2) is busy: another driver or program"},
       {"\"\""}},
      {"busy with another ledboard", LineBusy{PI_CHIP, "26", 26, "S2", "ledboard"}, {"another ledboard uses it: end that one first"}, {}},
      {"a group that may use it",
       NoPermission{"gpiochip0", "/dev/gpiochip0", "gpio", true},
       {"permission denied on /dev/gpiochip0, which belongs to group gpio",
        "\"sudo usermod -aG gpio $USER\" and log in again"},
       {"udev"}},
      {"root's group",
       NoPermission{"gpiochip0", "/dev/gpiochip0", "root", false},
       {"/dev/gpiochip0, which belongs to group root; give group gpio access",
        "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", GROUP=\"gpio\", MODE=\"0660\"",
        "/etc/udev/rules.d/", "usermod -aG gpio"},
       {}},
      {"a group without access",
       NoPermission{"gpiochip0", "/dev/gpiochip0", "dialout", false},
       {"which belongs to group dialout; give group gpio", "GROUP=\"gpio\""},
       {}},
      {"no v2",
       NoV2{"gpiochip0", "5.4.0-1"},
       {"gpiochip0 does not answer the GPIO v2 interface (the kernel is 5.4.0-1)", "Linux 5.10 or later"},
       {}},
      {"open fails otherwise",
       CannotOpen{"gpiochip0", "/dev/gpiochip0", EIO},
       {"GPIO chip gpiochip0 (/dev/gpiochip0) cannot be opened: ", std::strerror(EIO)},
       {}},
      {"request fails otherwise",
       CannotRequest{PI_CHIP, ENOMEM},
       {"lines of gpiochip0 [pinctrl-bcm2711] cannot be requested: ", std::strerror(ENOMEM)},
       {}},
  };
}

TEST(GpioMessages, EachFailureNamesTheChipOrLineAndWhatToDo) {
  for (const MessageCase& c : cases()) {
    const std::string message = gpioMessage(c.facts);
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.name << ": " << message;
    for (const std::string& part : c.saying) {
      EXPECT_NE(message.find(part), std::string::npos) << c.name << "\n  message: " << message << "\n  lacks: " << part;
    }
    for (const std::string& part : c.notSaying) {
      EXPECT_EQ(message.find(part), std::string::npos) << c.name << "\n  message: " << message << "\n  has: " << part;
    }
  }
}

}  // namespace
}  // namespace boards
