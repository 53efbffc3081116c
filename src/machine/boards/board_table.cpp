#include "machine/boards/board_table.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <string_view>

#include "machine/boards/firmata_board.h"
#include "machine/boards/gpio_board.h"
#include "machine/boards/parallel_port.h"
#include "machine/boards/virtual_board.h"

namespace machine {
namespace {

// A new kind of board adds its row here.
const BoardRow* const ROWS[] = {
    &VIRTUAL_BOARD_ROW,
    &PARALLEL_PORT_ROW,
    &GPIO_BOARD_ROW,
    &FIRMATA_ROW,
};

// "a, b, or c": every form of every row.
std::string everyForm() {
  std::string text;
  std::size_t left = 0;
  for (const BoardRow* row : ROWS) left += row->forms.size();
  for (const BoardRow* row : ROWS) {
    for (const std::string_view form : row->forms) {
      --left;
      text += form;
      if (left > 1) text += ", ";
      if (left == 1) text += ", or ";
    }
  }
  return text;
}

// The last part of a path, or the whole value when it has no slash.
std::string_view lastPart(std::string_view value) {
  const std::size_t slash = value.rfind('/');
  return slash == std::string_view::npos ? value : value.substr(slash + 1);
}

bool isSerialDevice(std::string_view value) {
  if (value.starts_with("/dev/serial/")) return true;
  const std::string_view name = lastPart(value);
  const bool underDev = value.starts_with("/dev/") || name == value;
  for (const std::string_view kind : {"ttyACM", "ttyUSB", "ttyAMA", "ttyS"}) {
    if (underDev && name.starts_with(kind) && name.size() > kind.size()) return true;
  }
  return false;
}

bool isGpioChip(std::string_view value) {
  constexpr std::string_view CHIP = "gpiochip";
  const std::string_view name = lastPart(value);
  return (value.starts_with("/dev/") || name == value) && name.starts_with(CHIP) &&
         name.size() > CHIP.size();
}

// The printer driver's node of a port, lpN: its number, else empty.
std::string_view printerNumber(std::string_view value) {
  const std::string_view name = value.starts_with("/dev/") ? value.substr(5) : value;
  if (!name.starts_with("lp") || name.size() == 2) return {};
  for (const char c : name.substr(2)) {
    if (c < '0' || c > '9') return {};
  }
  return name.substr(2);
}

// Where an absolute path leads through its symbolic links (a udev name such as /dev/arduino),
// a few links deep; the value itself when it is no link.
std::string linkTarget(std::string_view value) {
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::string(value);
  constexpr int MOST_LINKS = 8;
  for (int link = 0; link < MOST_LINKS; ++link) {
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = (next.is_absolute() ? next : path.parent_path() / next).lexically_normal();
  }
  return path.string();
}

// A serial device or a GPIO chip written without its board's prefix, or the printer driver's
// node of a port, would otherwise be read as a parallel port, or as nothing: the value meant.
// A link is judged by the node it leads to, and named as the user wrote it.
std::optional<std::string> rightFormFor(std::string_view value) {
  const std::string quoted = "LEDBOARD_PORT=\"" + std::string(value) + "\"";
  const std::string node = linkTarget(value);
  if (const std::string_view number = printerNumber(node); !number.empty()) {
    const std::string port = "parport" + std::string(number);
    return quoted + " is the printer driver's device, not the port: write " + port + " (or /dev/" +
           port + "), the port as ppdev offers it";
  }
  if (isSerialDevice(node)) {
    const std::string device =
        value.starts_with("/") ? std::string(value) : "/dev/" + std::string(value);
    return quoted + " is a serial device, not a parallel port: for an Arduino running "
                    "StandardFirmata write firmata:" + device;
  }
  if (isGpioChip(node)) {
    const std::string text = quoted + " is a GPIO chip, not a parallel port: ";
    // The chip's lines already written: only the prefix is missing.
    if (value.find(':') != std::string_view::npos) return text + "write gpio:" + std::string(value);
    return text + "write gpio for the Raspberry Pi header's lines, or gpio:" + std::string(value) +
           ":D0,D1,D2,D3,D4,D5,D6,D7:S2 with the chip's lines for D0 to D7 and S2";
  }
  return std::nullopt;
}

}  // namespace

std::span<const BoardRow* const> boardTable() { return ROWS; }

std::variant<BoardOpener, std::string> parseBoardValue(const char* value) {
  const std::string_view text = value == nullptr ? std::string_view() : std::string_view(value);
  if (auto rightForm = rightFormFor(text)) return std::move(*rightForm);
  for (const BoardRow* row : ROWS) {
    if (row->recognises(text)) return row->parse(text);
  }
  return "LEDBOARD_PORT=\"" + std::string(text) + "\" names no port: use " + everyForm();
}

BoardOpening openBoard(const char* value, const BoardContext& context) {
  auto parsed = parseBoardValue(value);
  if (auto* message = std::get_if<std::string>(&parsed)) return std::move(*message);
  return std::get<BoardOpener>(parsed)(context);
}

}  // namespace machine
