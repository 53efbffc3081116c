#include "machine/boards/gpio_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace machine {
namespace {

const GpioChipFacts PI_CHIP{"gpiochip0", "pinctrl-bcm2711", "/dev/gpiochip0", 58};
const GpioChipFacts EXPANDER{"gpiochip1", "raspberrypi-exp-gpio", "/dev/gpiochip1", 8};
const GpioChipFacts NO_LABEL{"gpiochip2", "", "/dev/gpiochip2", 4};

GpioFailure failure(GpioProblem problem) {
  GpioFailure f;
  f.problem = problem;
  f.value = "gpio";
  f.chips = {PI_CHIP, EXPANDER, NO_LABEL};
  return f;
}

struct MessageCase {
  const char* name;
  GpioFailure facts;
  std::vector<std::string> saying;
  std::vector<std::string> notSaying;
};

std::vector<MessageCase> cases() {
  std::vector<MessageCase> all;
  GpioFailure f = failure(GpioProblem::NO_CHIP);
  f.chips.clear();
  all.push_back({"no chip", f, {"no GPIO chip found (LEDBOARD_PORT=gpio)", "Linux GPIO character device"}, {}});

  f = failure(GpioProblem::NO_SUCH_CHIP);
  f.value = "gpio:gpiochip7:1,2,3,4,5,6,7,8:9";
  f.chip.name = "gpiochip7";
  all.push_back({"missing chip lists the others with labels",
                 f,
                 {"no GPIO chip gpiochip7 (LEDBOARD_PORT=gpio:gpiochip7:",
                  "the chips are gpiochip0 [pinctrl-bcm2711], gpiochip1 [raspberrypi-exp-gpio], gpiochip2;"},
                 {}});
  f.chips.clear();
  all.push_back({"missing chip among none is no chip at all", f, {"no GPIO chip found"}, {"the chips are"}});

  f = failure(GpioProblem::NOT_A_CHIP);
  f.path = "/dev/null";
  all.push_back({"not a chip", f, {"/dev/null is no GPIO chip", "gpiochip0 [pinctrl-bcm2711]"}, {}});

  f = failure(GpioProblem::NO_SUCH_NAME);
  f.line = "GPIO17";
  f.role = "D0";
  all.push_back({"name on no chip",
                 f,
                 {"no GPIO chip has a line named GPIO17 (D0", "LEDBOARD_PORT=gpio:CHIP:D0,D1,D2,D3,D4,D5,D6,D7:S2"},
                 {}});
  f.chip = EXPANDER;
  all.push_back({"name not on the chip named",
                 f,
                 {"gpiochip1 [raspberrypi-exp-gpio] has no line named GPIO17 (D0", "gpioinfo gpiochip1"},
                 {}});

  f = failure(GpioProblem::SEVERAL_CHIPS);
  f.spread = "GPIO17 on gpiochip0, GPIO26 on gpiochip1";
  all.push_back({"lines spread", f, {"no GPIO chip has all nine lines (GPIO17 on gpiochip0, GPIO26 on gpiochip1)"}, {}});

  f = failure(GpioProblem::NO_SUCH_OFFSET);
  f.chip = NO_LABEL;
  f.line = "4";
  f.role = "S2";
  all.push_back({"offset past the last line", f, {"gpiochip2 has no line 4 (S2", "its lines are 0 to 3"}, {"["}});

  f = failure(GpioProblem::SAME_LINE_TWICE);
  f.chip = PI_CHIP;
  f.line = "17";
  f.role = "D0";
  f.otherLine = "GPIO17";
  f.otherRole = "S2";
  all.push_back({"same line twice", f, {"line 17 and line GPIO17 are the same line of gpiochip0", "(D0 and S2"}, {}});

  f = failure(GpioProblem::LINE_BUSY);
  f.chip = PI_CHIP;
  f.line = "GPIO26";
  f.offset = 26;
  f.role = "S2";
  f.consumer = "spi0 CS0";
  all.push_back({"busy by name",
                 f,
                 {"GPIO line GPIO26 (S2, line 26 of gpiochip0 [pinctrl-bcm2711]) is busy: \"spi0 CS0\" holds it"},
                 {}});
  f.line = "26";
  f.consumer = "";
  all.push_back({"busy by offset, holder unknown",
                 f,
                 {"GPIO line 26 of gpiochip0 [pinctrl-bcm2711] (S2) is busy: another driver or program"},
                 {"\"\""}});
  f.consumer = "ledboard";
  all.push_back({"busy with another ledboard", f, {"another ledboard uses it: end that one first"}, {}});

  f = failure(GpioProblem::NO_PERMISSION);
  f.chip.name = "gpiochip0";
  f.path = "/dev/gpiochip0";
  f.group = "gpio";
  f.groupMayUse = true;
  all.push_back({"a group that may use it",
                 f,
                 {"permission denied on /dev/gpiochip0, which belongs to group gpio",
                  "\"sudo usermod -aG gpio $USER\" and log in again"},
                 {"udev"}});
  f.group = "root";
  f.groupMayUse = false;
  all.push_back({"root's group",
                 f,
                 {"/dev/gpiochip0, which belongs to group root; give group gpio access",
                  "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip[0-9]*\", GROUP=\"gpio\", MODE=\"0660\"",
                  "/etc/udev/rules.d/", "usermod -aG gpio"},
                 {}});
  f.group = "dialout";
  f.groupMayUse = false;
  all.push_back({"a group without access", f, {"which belongs to group dialout; give group gpio", "GROUP=\"gpio\""}, {}});

  f = failure(GpioProblem::NO_V2);
  f.chip = PI_CHIP;
  f.kernel = "5.4.0-1";
  all.push_back({"no v2", f, {"gpiochip0 does not answer the GPIO v2 interface (the kernel is 5.4.0-1)", "Linux 5.10 or later"}, {}});

  f = failure(GpioProblem::CANNOT_OPEN);
  f.chip.name = "gpiochip0";
  f.path = "/dev/gpiochip0";
  f.error = EIO;
  all.push_back({"open fails otherwise", f, {"GPIO chip gpiochip0 (/dev/gpiochip0) cannot be opened: ", std::strerror(EIO)}, {}});

  f = failure(GpioProblem::CANNOT_REQUEST);
  f.chip = PI_CHIP;
  f.error = ENOMEM;
  all.push_back({"request fails otherwise", f, {"lines of gpiochip0 [pinctrl-bcm2711] cannot be requested: ", std::strerror(ENOMEM)}, {}});
  return all;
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
}  // namespace machine
