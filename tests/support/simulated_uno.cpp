#include "simulated_uno.h"

#include <poll.h>
#include <unistd.h>

#include <avr_extint.h>
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_irq.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t FREQUENCY = 16'000'000;
constexpr std::uint32_t FLASH_SIZE = 32 * 1024;
constexpr auto SLICE = std::chrono::milliseconds(1);
// The ATmega328P's port registers in data space.
constexpr int PINB = 0x23, DDRB = 0x24, PORTB = 0x25, PIND = 0x29, DDRD = 0x2A, PORTD = 0x2B;
constexpr int SWITCH_BIT = 2;  // pin 10 is PB2
constexpr std::size_t RECEIVE_FIFO = 16;  // bytes handed to the UART ahead of its reading

int hexValue(const std::string& text, std::size_t at, std::size_t digits, bool& ok) {
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = at + i < text.size() ? text[at + i] : 'x';
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) ok = false;
    value = value * 16 + std::max(digit, 0);
  }
  return value;
}

}  // namespace

FlashImage readIntelHex(const std::string& path) {
  FlashImage image;
  std::ifstream file(path);
  if (!file) {
    image.problem = "cannot read " + path;
    return image;
  }
  image.bytes.assign(FLASH_SIZE, 0xFF);
  image.lowestAddress = FLASH_SIZE;
  std::uint32_t base = 0;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = path + ", line " + std::to_string(number);
    bool ok = line[0] == ':' && line.size() >= 11;
    const int count = hexValue(line, 1, 2, ok);
    const int address = hexValue(line, 3, 4, ok);
    const int type = hexValue(line, 7, 2, ok);
    ok = ok && line.size() == 11 + 2 * static_cast<std::size_t>(count);
    int sum = count + (address >> 8) + (address & 0xFF) + type;
    std::vector<std::uint8_t> data;
    for (int i = 0; ok && i <= count; ++i) {
      const int byte = hexValue(line, 9 + 2 * static_cast<std::size_t>(i), 2, ok);
      sum += byte;
      if (i < count) data.push_back(static_cast<std::uint8_t>(byte));
    }
    if (!ok || (sum & 0xFF) != 0) {
      image.problem = where + " is no Intel HEX record";
      return image;
    }
    switch (type) {
      case 0x00:
        for (int i = 0; i < count; ++i) {
          const std::uint32_t at = base + static_cast<std::uint32_t>(address + i);
          if (at >= FLASH_SIZE) {
            image.problem = where + " lies past the 32 KiB flash";
            return image;
          }
          image.bytes[at] = data[static_cast<std::size_t>(i)];
          image.lowestAddress = std::min(image.lowestAddress, at);
        }
        break;
      case 0x01:
        return image;
      case 0x02:
        base = static_cast<std::uint32_t>((data.size() == 2 ? (data[0] << 8 | data[1]) : 0) << 4);
        break;
      case 0x04:
        base = static_cast<std::uint32_t>((data.size() == 2 ? (data[0] << 8 | data[1]) : 0) << 16);
        break;
      case 0x03:
      case 0x05:
        break;  // where to start: the chip starts at its reset vector all the same
      default:
        image.problem = where + " has the unknown record type " + std::to_string(type);
        return image;
    }
  }
  return image;
}

// The chip and what the simulation thread alone touches, but under the object's mutex.
struct SimulatedUno::Chip {
  avr_t* avr = nullptr;
  avr_irq_t* uartInput = nullptr;
  avr_irq_t* switchIrq = nullptr;
  std::vector<std::uint8_t> flash;
  std::uint32_t resetAddress = 0;
  int master = -1;
  bool receiving = true;  // the UART's input queue has room
  std::deque<std::uint8_t> toChip;
  bool pressed = false;
  std::vector<Pins> history;
  avr_cycle_count_t cyclesBefore = 0;  // of the runs before the last reset, which may count anew

  avr_cycle_count_t cycles() const { return cyclesBefore + avr->cycle; }
  double seconds() const { return static_cast<double>(cycles()) / FREQUENCY; }

  // Pins 2-13 now; `ddrOverride` holds a port's direction that is being written (B or D).
  Pins sample(char port = 0, int ddr = -1) const {
    const std::uint8_t* data = avr->data;
    const int ddrD = port == 'D' && ddr >= 0 ? ddr : data[DDRD];
    const int ddrB = port == 'B' && ddr >= 0 ? ddr : data[DDRB];
    const int levelsD = (data[PIND] & ~ddrD) | (data[PORTD] & ddrD);
    const int levelsB = (data[PINB] & ~ddrB) | (data[PORTB] & ddrB);
    Pins pins;
    pins.seconds = seconds();
    pins.levels = static_cast<std::uint16_t>(((levelsD & 0xFC) | ((levelsB & 0x3F) << 8)) & 0x3FFC);
    pins.outputs = static_cast<std::uint16_t>(((ddrD & 0xFC) | ((ddrB & 0x3F) << 8)) & 0x3FFC);
    return pins;
  }

  void record(char port = 0, int ddr = -1) {
    const Pins now = sample(port, ddr);
    if (history.empty() || !(history.back() == now)) history.push_back(now);
  }

  // Pin 10 as an input reads low while the switch is pressed, high through the pull-up (its
  // PORT bit) while released, and low with neither: simavr leaves a pin high once pulled up.
  void driveSwitch(int ddr = -1) {
    const int direction = ddr >= 0 ? ddr : avr->data[DDRB];
    if ((direction >> SWITCH_BIT) & 1) return;
    const bool high = !pressed && ((avr->data[PORTB] >> SWITCH_BIT) & 1) != 0;
    avr_raise_irq(switchIrq, high ? 1 : 0);
    // After a reset the register and the IRQ's last value may disagree, which the IRQ's filter
    // would keep: the register is set too.
    if (high) {
      avr->data[PINB] |= 1 << SWITCH_BIT;
    } else {
      avr->data[PINB] &= static_cast<std::uint8_t>(~(1 << SWITCH_BIT));
    }
  }

  void feed() {
    while (receiving && !toChip.empty()) {
      const std::uint8_t byte = toChip.front();
      toChip.pop_front();
      avr_raise_irq(uartInput, byte);
    }
  }

  void reset() {
    const avr_cycle_count_t before = cycles();
    avr_reset(avr);
    cyclesBefore = before - avr->cycle;
    avr->pc = resetAddress;
    // A low level on INT0 or INT1 (pins 2 and 3 as low outputs) would otherwise make simavr
    // look for an interrupt every cycle, which the sketch never enables: three times slower.
    avr_extint_set_strict_lvl_trig(avr, 0, 0);
    avr_extint_set_strict_lvl_trig(avr, 1, 0);
    std::uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);  // no console echo, no sleeping
    toChip.clear();
    receiving = true;
    driveSwitch();
    record();
  }
};

namespace {

void onUartOutput(avr_irq_t*, std::uint32_t value, void* param) {
  auto* chip = static_cast<SimulatedUno::Chip*>(param);
  const std::uint8_t byte = static_cast<std::uint8_t>(value);
  if (chip->master >= 0) {
    // A full pseudo-terminal drops what does not fit, as a serial line would.
    [[maybe_unused]] const ssize_t ignored = ::write(chip->master, &byte, 1);
  }
}

void onUartRoom(avr_irq_t*, std::uint32_t, void* param) { static_cast<SimulatedUno::Chip*>(param)->receiving = true; }
void onUartFull(avr_irq_t*, std::uint32_t, void* param) { static_cast<SimulatedUno::Chip*>(param)->receiving = false; }

void onPortB(avr_irq_t*, std::uint32_t, void* param) {
  auto* chip = static_cast<SimulatedUno::Chip*>(param);
  chip->driveSwitch();
  chip->record();
}
void onDirectionB(avr_irq_t*, std::uint32_t value, void* param) {
  auto* chip = static_cast<SimulatedUno::Chip*>(param);
  chip->driveSwitch(static_cast<int>(value & 0xFF));
  chip->record('B', static_cast<int>(value & 0xFF));
}
void onPortD(avr_irq_t*, std::uint32_t, void* param) { static_cast<SimulatedUno::Chip*>(param)->record(); }
void onDirectionD(avr_irq_t*, std::uint32_t value, void* param) {
  static_cast<SimulatedUno::Chip*>(param)->record('D', static_cast<int>(value & 0xFF));
}

// The simulation keeps its own time against the wall clock: no sleeping inside simavr.
void noSleep(avr_t*, avr_cycle_count_t) {}

}  // namespace

SimulatedUno::SimulatedUno(const Options& options) : chip_(std::make_unique<Chip>()) {
  FlashImage firmware = readIntelHex(options.firmware);
  if (!firmware.problem.empty()) throw std::runtime_error(firmware.problem);
  std::vector<std::uint8_t> flash = std::move(firmware.bytes);
  if (!options.bootLoader.empty()) {
    const FlashImage loader = readIntelHex(options.bootLoader);
    if (!loader.problem.empty()) throw std::runtime_error(loader.problem);
    for (std::uint32_t at = loader.lowestAddress; at < FLASH_SIZE; ++at) {
      if (loader.bytes[at] != 0xFF) flash[at] = loader.bytes[at];
    }
    chip_->resetAddress = loader.lowestAddress;  // the BOOTRST fuse: reset into the boot loader
  }

  avr_t* avr = avr_make_mcu_by_name("atmega328p");
  if (avr == nullptr) throw std::runtime_error("simavr has no atmega328p");
  avr_init(avr);
  avr->frequency = FREQUENCY;
  avr->sleep = noSleep;
  std::memcpy(avr->flash, flash.data(), FLASH_SIZE);
  avr->codeend = FLASH_SIZE - 1;
  avr->reset_pc = chip_->resetAddress;
  chip_->avr = avr;
  chip_->flash = std::move(flash);

  chip_->uartInput = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), onUartOutput, chip_.get());
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), onUartRoom, chip_.get());
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), onUartFull, chip_.get());
  chip_->switchIrq = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), SWITCH_BIT);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN_ALL), onPortB, chip_.get());
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_DIRECTION_ALL), onDirectionB,
                          chip_.get());
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_PIN_ALL), onPortD, chip_.get());
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_DIRECTION_ALL), onDirectionD,
                          chip_.get());

  chip_->master = device_.master();
  chip_->reset();  // power on
  device_.start([this] { run(); });
}

SimulatedUno::~SimulatedUno() {
  device_.stop();
  avr_terminate(chip_->avr);
}

termios SimulatedUno::modes() const {
  std::lock_guard lock(mutex_);
  return device_.modes();
}

void SimulatedUno::setModes(const termios& modes) {
  std::lock_guard lock(mutex_);
  device_.setModes(modes);
}

void SimulatedUno::setSwitch(bool pressed) {
  std::lock_guard lock(mutex_);
  chip_->pressed = pressed;
  chip_->driveSwitch();
  chip_->record();
}

void SimulatedUno::hangUp() {
  std::unique_lock lock(mutex_);
  hangUpRequested_ = true;
  device_.wake();
  changes_.waitLocked(lock, [this] { return device_.master() < 0; });
}

std::vector<SimulatedUno::Pins> SimulatedUno::history() const {
  std::lock_guard lock(mutex_);
  return chip_->history;
}

SimulatedUno::Pins SimulatedUno::pins() const {
  std::lock_guard lock(mutex_);
  return chip_->sample();
}

double SimulatedUno::seconds() const {
  std::lock_guard lock(mutex_);
  return chip_->seconds();
}

std::vector<double> SimulatedUno::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::vector<double> SimulatedUno::resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}

double SimulatedUno::mostBehind() const {
  std::lock_guard lock(mutex_);
  return mostBehind_;
}

bool SimulatedUno::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const {
  return changes_.waitFor(predicate, timeout);
}

void SimulatedUno::run() {
  const auto start = SteadyClock::now();
  for (;;) {
    bool behind = false;
    {
      std::lock_guard lock(mutex_);
      if (device_.stopping()) return;
      sliceLocked();
      // Keep the chip's time on the wall clock: run what is due, a slice at most while the lock
      // is held, so that a switch change or a read from the test is never held up for long.
      const double due = std::chrono::duration<double>(SteadyClock::now() - start).count();
      mostBehind_ = std::max(mostBehind_, due - chip_->seconds());
      const auto target = std::min(static_cast<avr_cycle_count_t>(due * FREQUENCY),
                                   chip_->cycles() + static_cast<avr_cycle_count_t>(FREQUENCY / 1000 * SLICE.count()));
      while (chip_->cycles() < target) {
        const int state = avr_run(chip_->avr);
        if (state == cpu_Done || state == cpu_Crashed) break;
        chip_->feed();
      }
      chip_->record();
      behind = chip_->seconds() + std::chrono::duration<double>(SLICE).count() < due;
    }
    changes_.noteLocked();
    const bool open = device_.master() >= 0 && open_;
    device_.wait(open ? device_.master() : -1, POLLIN, behind ? 0 : static_cast<int>(SLICE.count()));
  }
}

void SimulatedUno::sliceLocked() {
  if (hangUpRequested_ && device_.master() >= 0) {
    device_.closeMaster();
    chip_->master = -1;
    open_ = false;
    changes_.noteLocked();
  }
  if (device_.master() < 0) return;
  const bool held = device_.held();
  if (held && !open_) {
    open_ = true;
    opens_.push_back(chip_->seconds());
    if (resetAtOpen_) {
      // DTR comes up: the capacitor on the reset line gives the chip a short pulse.
      chip_->reset();
      resets_.push_back(chip_->seconds());
    }
  } else if (!held && open_) {
    open_ = false;
    termios modes{};
    // DTR drops at the close only with HUPCL; without it the next open resets nothing.
    resetAtOpen_ = ::tcgetattr(device_.master(), &modes) != 0 || (modes.c_cflag & HUPCL) != 0;
  }
  // What the program sent before its close still reaches the chip, as over a USB cable whose
  // close waits for the last bytes to go out.
  std::uint8_t bytes[256];
  ssize_t got = 0;
  while (chip_->toChip.size() < RECEIVE_FIFO && (got = ::read(device_.master(), bytes, sizeof bytes)) > 0) {
    chip_->toChip.insert(chip_->toChip.end(), bytes, bytes + got);
  }
  chip_->feed();
}

}  // namespace testsupport
