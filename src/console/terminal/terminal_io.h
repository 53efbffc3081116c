// The terminal as the console sees it: bytes out, bytes in, its size.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

struct TerminalSize {
  int columns = 80;
  int rows = 25;
};

class TerminalIo {
 public:
  virtual ~TerminalIo() = default;
  // Writes all of `bytes` in one go. A terminal that has gone away ends the program as a
  // hang-up (runtime::TerminalLost); one that fails otherwise, with runtime::TerminalFailed.
  virtual void write(std::string_view bytes) = 0;
  // The bytes that have arrived, without waiting; empty when none. A terminal that has gone
  // away (end of file, EIO) ends the program as a hang-up (runtime::TerminalLost); one whose
  // read fails otherwise, with runtime::TerminalFailed.
  virtual std::string readAvailable() = 0;
  virtual std::optional<TerminalSize> size() = 0;
  // The descriptor that becomes readable when input arrives, or -1.
  virtual int inputFd() const = 0;
};

// A terminal on file descriptors: `inputFd` may be -1 when keys come from elsewhere.
class FdTerminal final : public TerminalIo {
 public:
  FdTerminal(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {}
  void write(std::string_view bytes) override;
  std::string readAvailable() override;
  std::optional<TerminalSize> size() override;
  int inputFd() const override { return inputFd_; }

 private:
  int inputFd_;
  int outputFd_;
};

// Why the keys cannot be read from `inputFd` or the screen written to `outputFd` (a terminal
// opened for the other direction only), or nothing; -1 is not looked at.
std::optional<std::string> terminalAccessProblem(int inputFd, int outputFd);

}  // namespace console
