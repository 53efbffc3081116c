#include "check/walk.h"

#include <array>

#include "console/panel/board_panel.h"

namespace check {
namespace {

const std::array<WalkStep, 20> STEPS = {{
    {0x01, "D0", 0},     {0x02, "D1", 1},   {0x04, "D2", 2},   {0x08, "D3", 3},   {0x10, "D4", 4},
    {0x20, "D5", 5},     {0x40, "D6", 6},   {0x80, "D7", 7},   {0xFF, "all lines"}, {0x00, "no line"},
    {0, "digit 0"},      {1, "digit 1"},    {2, "digit 2"},    {3, "digit 3"},    {4, "digit 4"},
    {5, "digit 5"},      {6, "digit 6"},    {7, "digit 7"},    {8, "digit 8"},    {9, "digit 9"},
}};

// The digit as the board's decoder shows D0-D3 of `value`.
std::string digitText(std::uint8_t value) {
  const unsigned digit = value & 0x0FU;
  if (digit > 9) return "the digit blank (" + std::to_string(digit) + " on D0-D3)";
  return "the digit shows " + std::to_string(digit) + " (segments " + segmentNames(value) + ")";
}

std::string litLines(std::uint8_t value) {
  std::string text;
  for (std::size_t line = 0; line < platform::BOARD_DATA_LINES; ++line) {
    if (((value >> line) & 1) == 0) continue;
    text += (text.empty() ? "D" : " D") + std::to_string(line);
  }
  return text;
}

}  // namespace

std::span<const WalkStep> walkSteps() { return STEPS; }

std::string binaryText(std::uint8_t value) {
  std::string text;
  for (int bit = 7; bit >= 0; --bit) text += ((value >> bit) & 1) != 0 ? '1' : '0';
  return text;
}

std::string hexText(std::uint8_t value) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  return std::string("0x") + DIGITS[value >> 4] + DIGITS[value & 0x0F];
}

std::string segmentNames(std::uint8_t value) {
  const std::uint8_t segments = console::digitSegments(value);
  std::string text;
  for (int segment = 0; segment < 7; ++segment) {
    if ((segments >> segment & 1U) == 0) continue;
    if (!text.empty()) text += ' ';
    text += static_cast<char>('a' + segment);
  }
  return text;
}

StepLights whatLights(const WalkStep& step, const platform::BoardLines& lines) {
  const std::uint8_t value = step.value;
  StepLights lights;
  if (step.line >= 0) lights.where = step.label + ": " + lines.data[static_cast<std::size_t>(step.line)];
  if (value == 0xFF) {
    lights.leds = "every LED lit";
  } else if (value == 0) {
    lights.leds = "every LED dark";
  } else {
    const std::string lit = litLines(value);
    lights.leds = (lit.find(' ') == std::string::npos ? "LED " : "LEDs ") + lit + " lit, the others dark";
  }
  lights.digit = digitText(value);
  return lights;
}

std::string lightsText(const StepLights& lights) {
  return (lights.where.empty() ? std::string() : lights.where + "; ") + lights.leds + "; " + lights.digit;
}

}  // namespace check
