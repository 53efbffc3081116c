#include "boards/parport/parport_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace boards {
namespace {

using Kind = ParportChoice::Kind;

struct ChoiceCase {
  const char* value;
  Kind kind;
  unsigned long baseAddress;
};

TEST(ParportChoice, AcceptedForms) {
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
    EXPECT_TRUE(isParportValue(c.value)) << c.value;
    const auto parsed = parseParportChoice(c.value);
    ASSERT_TRUE(std::holds_alternative<ParportChoice>(parsed)) << c.value << ": " << std::get<std::string>(parsed);
    const ParportChoice& choice = std::get<ParportChoice>(parsed);
    EXPECT_EQ(choice.kind, c.kind) << c.value;
    EXPECT_EQ(choice.baseAddress, c.baseAddress) << c.value;
    EXPECT_EQ(choice.text, c.value) << c.value;
  }
}

TEST(ParportChoice, BaseAddressOutsideTheIoSpaceIsRefused) {
  for (const char* value : {"0", "0x0", "0x10000", "65536", "99999999999999999999999"}) {
    EXPECT_TRUE(isParportValue(value)) << value;
    const auto parsed = parseParportChoice(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << value;
    const std::string& message = std::get<std::string>(parsed);
    EXPECT_NE(message.find(value), std::string::npos) << message;
    EXPECT_NE(message.find("0xffff"), std::string::npos) << message;
  }
}

// A USB printer cable's node is told by its device number, and by its name where the kernel
// gave it a dynamic minor; a parallel port's own nodes never are.
TEST(ParportChoice, AUsbPrinterAdaptersNodeIsToldApart) {
  const struct {
    const char* path;
    bool characterDevice;
    unsigned major;
    unsigned minor;
    bool usbPrinter;
  } CASES[] = {
      {"/dev/usb/lp0", true, 180, 0, true},
      {"/dev/usb/lp15", true, 180, 15, true},
      {"/dev/printer", true, 180, 3, true},   // a udev link, followed
      {"/dev/usb/lp1", true, 180, 200, true},  // a dynamic minor
      {"/dev/usb/hiddev0", true, 180, 96, false},
      {"/dev/usb/lp0", true, 99, 0, false},   // ppdev's number: a port, whatever its name
      {"/dev/usb/lp0", false, 0, 0, false},   // a plain file
      {"/dev/parport0", true, 99, 0, false},
      {"/dev/lp0", true, 6, 0, false},        // the printer driver of a real port
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(isUsbPrinterNode(c.path, c.characterDevice, c.major, c.minor), c.usbPrinter)
        << c.path << " " << c.major << ":" << c.minor;
  }
}

}  // namespace
}  // namespace boards
