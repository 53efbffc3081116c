#include "boards/port_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace machine {
namespace {

using Kind = PortChoice::Kind;

struct ChoiceCase {
  const char* value;
  Kind kind;
  unsigned long baseAddress;
};

TEST(PortChoice, AcceptedForms) {
  const ChoiceCase CASES[] = {
      {"parport0", Kind::NAME, 0},
      {"parport12", Kind::NAME, 0},
      {"/dev/parport0", Kind::DEVICE_PATH, 0},
      {"/dev/parports/1", Kind::DEVICE_PATH, 0},
      {"/dev/my-board", Kind::DEVICE_PATH, 0},
      {"0x378", Kind::BASE_ADDRESS, 0x378},
      {"0X3BC", Kind::BASE_ADDRESS, 0x3BC},
      {"0xd010", Kind::BASE_ADDRESS, 0xD010},
      {"0xffff", Kind::BASE_ADDRESS, 0xFFFF},
      {"888", Kind::BASE_ADDRESS, 0x378},
      {"0888", Kind::BASE_ADDRESS, 888},  // decimal, not octal
      {"1", Kind::BASE_ADDRESS, 1},
  };
  for (const ChoiceCase& c : CASES) {
    EXPECT_TRUE(isPortValue(c.value)) << c.value;
    const auto parsed = parsePortChoice(c.value);
    ASSERT_TRUE(std::holds_alternative<PortChoice>(parsed))
        << c.value << ": " << std::get<std::string>(parsed);
    const PortChoice& choice = std::get<PortChoice>(parsed);
    EXPECT_EQ(choice.kind, c.kind) << c.value;
    EXPECT_EQ(choice.baseAddress, c.baseAddress) << c.value;
    EXPECT_EQ(choice.text, c.value) << c.value;
  }
}

TEST(PortChoice, BaseAddressOutsideTheIoSpaceIsRefused) {
  for (const char* value : {"0", "0x0", "0x10000", "65536", "99999999999999999999999"}) {
    EXPECT_TRUE(isPortValue(value)) << value;
    const auto parsed = parsePortChoice(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    const std::string& message = std::get<std::string>(parsed);
    EXPECT_NE(message.find(value), std::string::npos) << message;
    EXPECT_NE(message.find("0xffff"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace machine
