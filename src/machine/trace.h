// The port trace: one line per port access, for checking a board's wiring and for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace machine {

class Trace {
 public:
  // Opens FILE for appending; on failure, a message naming the file and the cause.
  static std::variant<std::unique_ptr<Trace>, std::string> open(const std::string& path);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // `seconds` since the program started. Every write is recorded; a read only when its value
  // differs from the previous read of that port. Write failures are ignored: the trace must
  // never change what the program does.
  void recordOut(double seconds, int port, int value);
  void recordIn(double seconds, int port, int value);

  // The line for one access: "SECONDS DIRECTION PORT VALUE", seconds with six decimals.
  static std::string line(double seconds, const char* direction, int port, int value);

 private:
  explicit Trace(int fd) : fd_(fd) {}
  void append(const std::string& text);

  int fd_;
  std::optional<int> lastRead_[2];  // ports 888 and 889 (only 889 is ever read)
  std::optional<int>& lastReadOf(int port) { return lastRead_[port & 1]; }
};

}  // namespace machine
