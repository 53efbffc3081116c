// The byte stream between the Firmata board and an Arduino: a serial line, or a connection over
// the network. The board speaks Firmata over it and knows nothing of what carries the bytes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <span>

namespace boards {

class FirmataLink {
 public:
  // Closes the way to the Arduino, the last bytes given a short while to go out and what the
  // link changed put back; the Arduino holds the last value written.
  virtual ~FirmataLink() = default;

  // Becomes readable when bytes, or the end of the stream, arrived.
  virtual int fd() const = 0;
  // Puts what has arrived into `into`, without waiting: the number of bytes (0: none now), or -1
  // when the link is gone or failed, errno saying why (0 for the end of the stream).
  virtual ssize_t read(std::span<std::uint8_t> into) = 0;
  // Sends all of `bytes`, waiting at most `bound` for room: 0, EAGAIN once the bound ran out, or
  // the errno of the failure.
  virtual int write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds bound) = 0;
  // Whether a failure's errno (of read or write) means the Arduino is gone: unplugged, or the
  // connection lost, rather than a fault of this one call.
  virtual bool lostBy(int error) const = 0;
};

}  // namespace boards
