#include "runtime/printable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace runtime {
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
      // What turns the text after it around on a terminal doing bidirectional text, or ends its line.
      {"a\xe2\x80\xae" "b", "a\\xe2\\x80\\xae" "b"},                // U+202E, right-to-left override
      {"\xe2\x80\xaa\xe2\x80\xad", "\\xe2\\x80\\xaa\\xe2\\x80\\xad"},  // U+202A, U+202D
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},  // U+2066, U+2069 (isolates)
      {"\xe2\x80\x8f\xd8\x9c", "\\xe2\\x80\\x8f\\xd8\\x9c"},            // U+200F, U+061C (marks)
      {"\xe2\x80\xa8", "\\xe2\\x80\\xa8"},                          // U+2028, a line separator
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",                  // their neighbours stay
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(printableText(c.bytes), c.shown) << c.shown;
  }
}

std::string repeated(std::string_view text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A value repeated shows in at most 80 characters, its escapes and characters whole, and is
// marked where it was cut.
TEST(PrintableText, AValueShownIsCutToFitALine) {
  const std::string rtl = "\xe2\x80\xae";  // shown as 12 characters
  const struct {
    std::string value;
    std::string shown;
  } CASES[] = {
      {"", ""},
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(77, 'x') + "..."},
      {std::string(131'000, 'x'), std::string(77, 'x') + "..."},
      {std::string(40, '\x1b'), std::string(40, '\x1b')},             // 40 escapes of 2
      {std::string(41, '\x1b'), std::string(38, '\x1b') + "..."},      // no escape cut in two
      {std::string(39, '\\') + "ab", std::string(39, '\\') + "ab"},  // a backslash shows as two
      {std::string(40, '\\') + "a", std::string(38, '\\') + "..."},
      {repeated("\xc3\xa9", 80), repeated("\xc3\xa9", 80)},  // a character of two bytes shows as one
      {repeated("\xc3\xa9", 81), repeated("\xc3\xa9", 77) + "..."},
      {std::string(70, 'x') + rtl, std::string(70, 'x') + "..."},
  };
  for (const auto& c : CASES) {
    EXPECT_EQ(shownValue(c.value), c.shown) << c.value.size() << " bytes";
  }
}

}  // namespace
}  // namespace runtime
