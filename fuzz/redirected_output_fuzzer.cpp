// Fuzzes the byte writer that carries printing when standard output is redirected: any sequence
// of operations, any bytes, any single-precision value.
//
// The bytes written must equal those of a small model of the rule, kept here apart from the
// program's code: 10 and 13 become the pair 13 10, every other byte goes out as it is; before
// each item the item wrap puts a line end first when the item is longer than the room left and
// the column is not 1, the column being counted from the bytes written since the last line end
// (back to 1 after 10, 11, 12 and 13; a tab goes on to the next multiple of 8, plus 1). A
// number's text has the number format's shape (sign position, digits, one space) and reads back
// as the value to 7 digits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/screen/number_text.h"
#include "console/screen/printed_bytes.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

// The redirected stream as the rule describes it.
class ByteModel {
 public:
  void item(std::string_view text, bool lineEnd) {
    const std::size_t room = column_ > 80 ? 0 : static_cast<std::size_t>(80 - (column_ - 1));
    if (text.size() > room && column_ != 1) {
      put(13);
    }
    for (const char c : text) {
      put(static_cast<unsigned char>(c));
    }
    if (lineEnd) {
      put(13);
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  void put(unsigned char code) {
    if (code == 10 || code == 13) {
      bytes_ += "\r\n";
      column_ = 1;
      return;
    }
    bytes_ += static_cast<char>(code);
    if (code == 11 || code == 12) {
      column_ = 1;
    } else if (code == 9) {
      column_ = (column_ - 1) / 8 * 8 + 9;
    } else {
      ++column_;
    }
  }

  std::string bytes_;
  long column_ = 1;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// " 7 ", "-.5 ", " 1.5E+08 ", " INF ", " NAN ": the sign position, a body, one space; the body
// is digits with at most one full stop, optionally followed by E, a sign and 2 or 3 digits.
void checkNumberText(float value, const std::string& text) {
  const auto check = [value, &text](bool holds, const char* what) {
    if (!holds) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      std::fprintf(stderr, "value %.9g (bits %08x) printed as [%s]\n", static_cast<double>(value),
                   static_cast<unsigned>(bits), text.c_str());
      fail(what);
    }
  };
  check(text.size() >= 3 && text.back() == ' ', "a number text without its trailing space");
  check(text[0] == ' ' || text[0] == '-', "a number text without a sign position");
  const std::string body = text.substr(1, text.size() - 2);
  if (std::isnan(value)) {
    check(text == " NAN ", "NaN is not printed as NAN");
    return;
  }
  check((text[0] == '-') == (value < 0), "the sign position does not match the value");
  if (std::isinf(value)) {
    check(body == "INF", "an infinity is not printed as INF");
    return;
  }
  const std::size_t e = body.find('E');
  const std::string mantissa = body.substr(0, e);
  int points = 0;
  int digits = 0;
  for (const char c : mantissa) {
    points += c == '.';
    digits += isDigit(c);
  }
  check(points <= 1 && digits >= 1 && points + digits == static_cast<int>(mantissa.size()),
        "a number body that is not digits with at most one full stop");
  check(digits <= 7, "more than 7 digits");
  if (e != std::string::npos) {
    const std::string exponent = body.substr(e + 1);
    check((exponent.size() == 3 || exponent.size() == 4) && (exponent[0] == '+' || exponent[0] == '-') &&
              isDigit(exponent[1]) && isDigit(exponent[2]) && (exponent.size() == 3 || isDigit(exponent[3])),
          "an exponent that is not a sign and two or three digits");
  }
  // Read back, the text is the value to 7 significant digits: off by at most half a unit of
  // the seventh digit.
  const double shown = std::strtod(body.c_str(), nullptr);
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0) {
    check(body == "0", "zero is not printed as 0");
    return;
  }
  const double unit = std::pow(10.0, std::floor(std::log10(magnitude)) - 6);
  // The slack covers the rounding of the two doubles compared, far below the unit.
  check(std::fabs(shown - magnitude) <= unit / 2 + magnitude * 1e-15, "the digits are not the value to 7 places");
}

float pickNumber(FuzzedDataProvider& data) {
  if (data.ConsumeBool()) {
    return static_cast<float>(data.ConsumeIntegralInRange(-100, 100));
  }
  const auto bits = data.ConsumeIntegral<std::uint32_t>();
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  console::PrintedBytes printed;
  ByteModel model;
  std::string written;

  for (int step = 0; step < 200 && data.remaining_bytes() > 0; ++step) {
    // Six operations, as the console has; the last three print nothing, but still take their
    // arguments so that a seed reads the same whatever it was written for.
    switch (data.ConsumeIntegralInRange(0, 5)) {
      case 0: {
        const std::string text = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 120));
        printed.printText(text);
        model.item(text, false);
        break;
      }
      case 1: {
        const std::string text = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 120));
        printed.printLine(text);
        model.item(text, true);
        break;
      }
      case 2: {
        const float value = pickNumber(data);
        const std::string text = console::numberText(value);
        checkNumberText(value, text);
        printed.printNumber(value);
        model.item(text, false);
        break;
      }
      case 3:  // clear
        break;
      case 4:  // colours
        (void)data.ConsumeIntegralInRange(0, 31);
        (void)data.ConsumeIntegralInRange(0, 15);
        break;
      default:  // cursor
        (void)data.ConsumeIntegralInRange(1, 25);
        (void)data.ConsumeIntegralInRange(1, 80);
    }
    if (data.ConsumeBool()) {
      written += printed.take();  // as the console does after each operation, or later
    }
  }
  written += printed.take();
  check(written == model.bytes(), "the bytes written differ from the rule");
  return 0;
}
