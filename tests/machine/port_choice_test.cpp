#include "machine/port_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace machine {
namespace {

using Kind = PortChoice::Kind;

struct ChoiceCase {
  const char* value;  // nullptr: LEDBOARD_PORT unset
  Kind kind;
  unsigned long baseAddress;
};

TEST(PortChoice, AcceptedForms) {
  const ChoiceCase CASES[] = {
      {nullptr, Kind::VIRTUAL_BOARD, 0},
      {"", Kind::VIRTUAL_BOARD, 0},
      {"virtual", Kind::VIRTUAL_BOARD, 0},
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
    const std::string shown = c.value == nullptr ? "(unset)" : c.value;
    const auto parsed = parsePortChoice(c.value);
    ASSERT_TRUE(std::holds_alternative<PortChoice>(parsed))
        << shown << ": " << std::get<std::string>(parsed);
    const PortChoice& choice = std::get<PortChoice>(parsed);
    EXPECT_EQ(choice.kind, c.kind) << shown;
    EXPECT_EQ(choice.baseAddress, c.baseAddress) << shown;
    const std::string expectedText =
        c.kind == Kind::VIRTUAL_BOARD ? std::string("virtual") : std::string(c.value);
    EXPECT_EQ(choice.text, expectedText) << shown;
  }
}

TEST(PortChoice, RejectedValuesNameThemselvesAndTheForms) {
  const char* const CASES[] = {
      "parport",  "parport0 ", " parport0", "parportA", "lp0",   "Virtual", "/dev/", "/tmp/x",
      "dev/parport0", "0x",   "0x37g",     "-888",     "888.0", "378h",    "0x 378",
  };
  for (const char* value : CASES) {
    const auto parsed = parsePortChoice(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    const std::string& message = std::get<std::string>(parsed);
    EXPECT_NE(message.find("LEDBOARD_PORT=\"" + std::string(value) + "\""), std::string::npos)
        << message;
    for (const char* form : {"virtual", "parport0", "/dev/parport0", "0x378"}) {
      EXPECT_NE(message.find(form), std::string::npos) << value << ": " << message;
    }
  }
}

TEST(PortChoice, BaseAddressOutsideTheIoSpaceIsRefused) {
  for (const char* value : {"0", "0x0", "0x10000", "65536", "99999999999999999999999"}) {
    const auto parsed = parsePortChoice(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    const std::string& message = std::get<std::string>(parsed);
    EXPECT_NE(message.find(value), std::string::npos) << message;
    EXPECT_NE(message.find("0xffff"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace machine
