// An Arduino that runs another sketch than StandardFirmata, on a pseudo-terminal: whatever it is
// sent, it sends its bytes again every few milliseconds, as a sketch that prints does (or as
// Firmata heard at another speed, whose bytes come garbled).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "pty_device_thread.h"

namespace testsupport {

class OtherSketch {
 public:
  // Throws std::runtime_error when no pseudo-terminal can be had.
  explicit OtherSketch(std::string bytes) : bytes_(std::move(bytes)) { device_.start([this] { run(); }); }
  ~OtherSketch() { device_.stop(); }
  OtherSketch(const OtherSketch&) = delete;
  OtherSketch& operator=(const OtherSketch&) = delete;

  const std::string& devicePath() const { return device_.devicePath(); }

 private:
  void run() {
    while (!device_.stopping()) {
      const short seen = device_.wait(device_.master(), POLLIN, 20);
      if ((seen & POLLIN) != 0) {
        char sink[256];
        while (::read(device_.master(), sink, sizeof sink) > 0) {
        }
      }
      if (device_.held()) (void)device_.put(bytes_.data(), bytes_.size());
    }
  }

  std::string bytes_;
  PtyDeviceThread device_;  // last: its thread stops before the bytes go
};

}  // namespace testsupport
