#include "boards/gpio/gpio_choice.h"

#include <algorithm>
#include <vector>

#include "boards/board_row.h"
#include "runtime/printable_text.h"
#include "runtime/spelling.h"

namespace boards {
namespace {

// The kernel's names and labels fit in 32 bytes with their terminating zero.
constexpr std::size_t LONGEST_NAME = 31;

constexpr std::array<std::string_view, GPIO_BOARD_LINES> PI_HEADER_LINES = {
    "GPIO17", "GPIO27", "GPIO22", "GPIO23", "GPIO24", "GPIO25", "GPIO5", "GPIO6", "GPIO26"};

// The header's pin of each Broadcom line GPIO0 to GPIO27.
constexpr std::array<int, 28> PI_HEADER_PINS = {27, 28, 3,  5,  7,  29, 31, 26, 24, 21, 19, 23, 32, 33,
                                                8,  10, 36, 11, 12, 35, 38, 40, 15, 16, 18, 22, 37, 13};

constexpr std::string_view FORM =
    "use gpio for the Raspberry Pi header, or gpio:CHIP:D0,D1,D2,D3,D4,D5,D6,D7:S2 with a chip "
    "(gpiochip0, /dev/gpiochip0 or its label) and nine line offsets or names, such as "
    "gpio:gpiochip0:17,27,22,23,24,25,5,6:26";

std::string quoted(std::string_view text) { return "LEDBOARD_PORT=\"" + runtime::shownValue(text) + "\""; }

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads one line; gives an empty string, or what is wrong with it.
std::string readLine(std::string_view text, GpioLineRef& line) {
  if (text.empty()) return "is empty";
  if (text.front() == ' ' || text.back() == ' ') return "has a space at its start or end";
  if (allDigits(text)) {
    std::uint64_t offset = 0;
    for (const char c : text) {
      offset = offset * 10 + static_cast<std::uint64_t>(c - '0');
      if (offset > UINT32_MAX) return "is too large an offset";
    }
    line.offset = static_cast<std::uint32_t>(offset);
    return {};
  }
  if (text.size() > LONGEST_NAME) return "is longer than a line name can be (31 characters)";
  line.name = std::string(text);
  return {};
}

std::string shown(const GpioLineRef& line) {
  return line.offset ? std::to_string(*line.offset) : line.name;
}

}  // namespace

std::string gpioRole(std::size_t index) {
  if (index >= GPIO_SWITCH_LINE) return "S2";
  // Appended, not concatenated: GCC 12 misjudges "D" + to_string(...) at -O3.
  std::string role = "D";
  role += static_cast<char>('0' + index);
  return role;
}

bool isGpioChipName(std::string_view text) {
  if (!text.starts_with(GPIO_CHIP_PREFIX) || text.size() == GPIO_CHIP_PREFIX.size()) return false;
  return std::all_of(text.begin() + GPIO_CHIP_PREFIX.size(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isGpioChipPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return isGpioChipName(path);
  return path.starts_with("/dev/") && isGpioChipName(path.substr(slash + 1));
}

std::optional<std::string> namedChipPath(const GpioChoice& choice) {
  if (choice.chip.starts_with('/')) return choice.chip;
  if (isGpioChipName(choice.chip)) return "/dev/" + choice.chip;
  return std::nullopt;
}

bool asksForGpio(std::string_view value) { return value == "gpio" || value.starts_with("gpio:"); }

std::variant<GpioChoice, std::string> parseGpioChoice(std::string_view value) {
  GpioChoice choice;
  choice.text = std::string(value);
  if (value == "gpio") {
    for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
      choice.lines[i].name = std::string(PI_HEADER_LINES[i]);
    }
    return choice;
  }
  const std::vector<std::string_view> fields = split(value, ':');
  if (fields[0] == "gpio" && fields.size() == 2) {
    return quoted(value) + (fields[1].empty() ? " names no chip and no lines: " : " names no lines: ") +
           std::string(FORM);
  }
  if (fields[0] == "gpio" && fields.size() == 3 && fields[2].find(',') != std::string_view::npos) {
    return quoted(value) + " names no line for S2: give it after a last colon, " + std::string(FORM);
  }
  if (fields.size() != 4 || fields[0] != "gpio") {
    return quoted(value) + " is no GPIO choice: " + std::string(FORM);
  }
  const std::string_view chip = fields[1];
  if (chip.empty()) return quoted(value) + " names no chip: " + std::string(FORM);
  if (chip.front() == ' ' || chip.back() == ' ') {
    return quoted(value) + ": the chip \"" + runtime::shownValue(chip) + "\" has a space at its start or end";
  }
  choice.chip = std::string(chip);

  const std::vector<std::string_view> data = split(fields[2], ',');
  if (data.size() != GPIO_DATA_LINES) {
    return quoted(value) + " names " + std::to_string(data.size()) +
           " data lines: give eight, D0 first, separated by commas";
  }
  if (fields[3].find(',') != std::string_view::npos) {
    return quoted(value) + " names more than one S2 line: give one, after the last colon";
  }
  for (std::size_t i = 0; i < GPIO_BOARD_LINES; ++i) {
    const std::string_view text = i < GPIO_DATA_LINES ? data[i] : fields[3];
    const std::string problem = readLine(text, choice.lines[i]);
    if (!problem.empty()) {
      return quoted(value) + ": line " + gpioRole(i) + " (\"" + runtime::shownValue(text) + "\") " + problem;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (choice.lines[j] == choice.lines[i]) {
        return quoted(value) + ": line " + runtime::shownValue(shown(choice.lines[i])) + " is given twice, as " +
               gpioRole(j) + " and as " + gpioRole(i) + "; each line drives one signal";
      }
    }
  }
  return choice;
}

std::optional<std::string> gpioFormHint(const UserValue& given) {
  if (!isGpioChipPath(given.device())) return std::nullopt;
  const std::string text =
      std::string(given.quoted) + " is a GPIO chip" + (given.onCommandLine ? "" : ", not a parallel port") + ": ";
  // The chip's lines already written: only the prefix is missing.
  if (given.value.find(':') != std::string_view::npos) {
    return text + "write " + given.written("gpio:" + std::string(given.value));
  }
  return text + "write " + given.written("gpio") + " for the Raspberry Pi header's lines, or " +
         given.written("gpio:" + std::string(given.value) + ":D0,D1,D2,D3,D4,D5,D6,D7:S2") +
         " with the chip's lines for D0 to D7 and S2";
}

std::optional<std::string> gpioNearest(std::string_view value) {
  if (runtime::isTypoOf(value, "gpio")) return "gpio";
  return std::nullopt;
}

bool hasPiHeaderLines(const std::vector<std::string>& names) {
  return std::all_of(PI_HEADER_LINES.begin(), PI_HEADER_LINES.end(), [&names](std::string_view line) {
    return std::find(names.begin(), names.end(), line) != names.end();
  });
}

std::optional<int> piHeaderPin(std::string_view lineName) {
  constexpr std::string_view PREFIX = "GPIO";
  if (!lineName.starts_with(PREFIX) || lineName.size() > PREFIX.size() + 2) return std::nullopt;
  const std::string_view number = lineName.substr(PREFIX.size());
  if (!allDigits(number) || (number.size() == 2 && number[0] == '0')) return std::nullopt;
  const auto line = static_cast<std::size_t>(std::stoi(std::string(number)));
  if (line >= PI_HEADER_PINS.size()) return std::nullopt;
  return PI_HEADER_PINS[line];
}

}  // namespace boards
