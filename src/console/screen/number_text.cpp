#include "console/screen/number_text.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace console {
namespace {

constexpr int SIGNIFICANT_DIGITS = 7;
constexpr double WHOLE_LIMIT = 1e7;  // whole magnitudes below this print as plain digits

// A float's exact decimal value has at most 112 significant digits, so glibc's %.120e prints it
// exactly, and the half-up rounding below sees the true remainder, not a rounded one.
constexpr int EXACT_PRECISION = 120;

struct Decimal {
  std::string digits;  // n digits, no trailing zeros, first digit not 0
  int exponent;        // x: the magnitude is digits * 10^x
};

// Rounds a positive finite magnitude to 7 significant digits, a remainder of one half or more up.
Decimal roundToSignificant(double magnitude) {
  std::array<char, EXACT_PRECISION + 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "%.*e", EXACT_PRECISION, magnitude);
  const std::string_view exact(buffer.data());  // "d.ddd...e+XX"
  std::string digits;
  digits += exact[0];
  digits.append(exact.substr(2, SIGNIFICANT_DIGITS - 1));
  int leadingExponent = std::atoi(exact.data() + exact.find('e') + 1);

  if (exact[SIGNIFICANT_DIGITS + 1] >= '5') {
    auto position = digits.size();
    while (position > 0 && digits[position - 1] == '9') {
      digits[--position] = '0';
    }
    if (position == 0) {
      digits.front() = '1';  // all nines carried out: 1000000, one place up
      ++leadingExponent;
    } else {
      ++digits[position - 1];
    }
  }
  digits.erase(digits.find_last_not_of('0') + 1);
  const int count = static_cast<int>(digits.size());
  return {digits, leadingExponent - (count - 1)};
}

std::string generalDigits(double magnitude) {
  const auto [digits, exponent] = roundToSignificant(magnitude);
  const int count = static_cast<int>(digits.size());
  const int pointPosition = count + exponent;  // digits before the full stop
  if (exponent >= -SIGNIFICANT_DIGITS && exponent <= SIGNIFICANT_DIGITS &&
      pointPosition <= SIGNIFICANT_DIGITS) {
    if (exponent >= 0) {
      return digits + std::string(static_cast<std::size_t>(exponent), '0');
    }
    if (pointPosition > 0) {
      const auto split = static_cast<std::size_t>(pointPosition);
      return digits.substr(0, split) + '.' + digits.substr(split);
    }
    return '.' + std::string(static_cast<std::size_t>(-pointPosition), '0') + digits;
  }
  std::string text(1, digits[0]);
  if (count > 1) {
    text += '.';
    text.append(digits, 1);
  }
  const int shown = exponent + count - 1;
  const int power = std::abs(shown);
  text += 'E';
  text += shown < 0 ? '-' : '+';
  if (power < 10) {
    text += '0';  // at least two digits; three appear by themselves from 100 on
  }
  return text + std::to_string(power);
}

}  // namespace

std::string numberText(float value) {
  // NaN and infinities never arise from the program's values; they get a short fixed word in the
  // digits' place so that the sign position and the trailing space still frame them.
  if (std::isnan(value)) {
    return " NAN ";
  }
  std::string text(1, value < 0.0F ? '-' : ' ');
  const double magnitude = std::fabs(static_cast<double>(value));
  if (std::isinf(magnitude)) {
    text += "INF";
  } else if (magnitude < WHOLE_LIMIT && magnitude == std::trunc(magnitude)) {
    text += std::to_string(static_cast<long>(magnitude));
  } else {
    text += generalDigits(magnitude);
  }
  text += ' ';
  return text;
}

}  // namespace console
