#include "boards/gpio/gpio_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace boards {
namespace {

// "17" for an offset, the name otherwise, D0 first.
std::vector<std::string> linesOf(const GpioChoice& choice) {
  std::vector<std::string> lines;
  for (const GpioLineRef& line : choice.lines) {
    lines.push_back(line.offset ? std::to_string(*line.offset) : "name:" + line.name);
  }
  return lines;
}

struct AcceptedCase {
  const char* value;
  const char* chip;
  std::vector<std::string> lines;
};

TEST(GpioChoice, AcceptedForms) {
  const AcceptedCase CASES[] = {
      {"gpio",
       "",
       {"name:GPIO17", "name:GPIO27", "name:GPIO22", "name:GPIO23", "name:GPIO24", "name:GPIO25",
        "name:GPIO5", "name:GPIO6", "name:GPIO26"}},
      {"gpio:gpiochip0:17,27,22,23,24,25,5,6:26",
       "gpiochip0",
       {"17", "27", "22", "23", "24", "25", "5", "6", "26"}},
      {"gpio:/dev/gpiochip4:0,1,2,3,4,5,6,7:4294967295",
       "/dev/gpiochip4",
       {"0", "1", "2", "3", "4", "5", "6", "7", "4294967295"}},
      // A label, names and offsets mixed; a name may hold spaces and dashes inside.
      {"gpio:pinctrl-rp1:GPIO17,27,LED 2,23,24,25,5,6:SW-1",
       "pinctrl-rp1",
       {"name:GPIO17", "27", "name:LED 2", "23", "24", "25", "5", "6", "name:SW-1"}},
      {"gpio:gpiochip0:017,1,2,3,4,5,6,7:8",  // decimal, not octal
       "gpiochip0",
       {"17", "1", "2", "3", "4", "5", "6", "7", "8"}},
  };
  for (const AcceptedCase& c : CASES) {
    const auto parsed = parseGpioChoice(c.value);
    ASSERT_TRUE(std::holds_alternative<GpioChoice>(parsed)) << c.value << ": " << std::get<std::string>(parsed);
    const GpioChoice& choice = std::get<GpioChoice>(parsed);
    EXPECT_EQ(choice.text, c.value);
    EXPECT_EQ(choice.chip, c.chip) << c.value;
    EXPECT_EQ(linesOf(choice), c.lines) << c.value;
  }
}

TEST(GpioChoice, OnlyTheGpioFormsAskForGpio) {
  for (const char* value : {"gpio", "gpio:", "gpio:x:y:z"}) EXPECT_TRUE(asksForGpio(value)) << value;
  for (const char* value : {"", "gpi", "GPIO", "gpio0", "gpiochip0", " gpio", "parport0", "/dev/gpiochip0"}) {
    EXPECT_FALSE(asksForGpio(value)) << value;
  }
}

struct RejectedCase {
  const char* value;
  const char* saying;  // what the message must name
};

TEST(GpioChoice, RejectedValuesSayWhatIsWrong) {
  const RejectedCase CASES[] = {
      {"gpio:", "names no chip and no lines: use gpio for the Raspberry Pi header, or gpio:CHIP:"},
      {"gpio:gpiochip0", "names no lines: use gpio for the Raspberry Pi header, or gpio:CHIP:"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8", "names no line for S2: give it after a last colon"},
      {"gpio:gpiochip0:1", "is no GPIO choice"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8:9:10", "is no GPIO choice"},
      {"gpio::1,2,3,4,5,6,7,8:9", "names no chip"},
      {"gpio: gpiochip0:1,2,3,4,5,6,7,8:9", "the chip \" gpiochip0\" has a space"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7:9", "names 7 data lines: give eight"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8,10:9", "names 9 data lines"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8:9,10", "more than one S2 line"},
      {"gpio:gpiochip0:1,2,,4,5,6,7,8:9", "line D2 (\"\") is empty"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8:", "line S2 (\"\") is empty"},
      {"gpio:gpiochip0:1, 2,3,4,5,6,7,8:9", "line D1 (\" 2\") has a space"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8:4294967296", "line S2 (\"4294967296\") is too large"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,8:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "longer than a line name"},
      {"gpio:gpiochip0:1,2,3,4,5,6,7,1:9", "line 1 is given twice, as D0 and as D7"},
      {"gpio:gpiochip0:A,B,C,D,E,F,G,H:A", "line A is given twice, as D0 and as S2"},
  };
  for (const RejectedCase& c : CASES) {
    const auto parsed = parseGpioChoice(c.value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.value;
    const std::string& message = std::get<std::string>(parsed);
    EXPECT_TRUE(message.starts_with("LEDBOARD_PORT=\"" + std::string(c.value) + "\"")) << message;
    EXPECT_NE(message.find(c.saying), std::string::npos) << c.value << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace boards
