#include "machine/printable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace machine {
namespace {

TEST(PrintableText, EscapesWhatCouldActOnATerminal) {
  const struct {
    std::string bytes;
    std::string shown;
  } CASES[] = {
      {"parport0", "parport0"},
      {"/dev/parport0 x", "/dev/parport0 x"},
      {"\x1b[2J", "\\e[2J"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("\0\x01\x7f", 3), "\\x00\\x01\\x7f"},
      {"C:\\dir", "C:\\\\dir"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x9b" "2J", "\\x9b2J"},                      // a lone C1 byte is invalid UTF-8
      {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},             // CSI as a UTF-8 C1 control
      {"\xc2\xa0", "\xc2\xa0"},                      // U+00A0, the first after the C1 range
      {"\xc3", "\\xc3"},                             // cut short at the end
      {"\xc3x", "\\xc3x"},                           // cut short by ASCII
      {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong '/'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // another
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(printableText(c.bytes), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace machine
