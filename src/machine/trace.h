// The port trace: one line per port access, for checking a board's wiring and for tests.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "machine/unique_fd.h"

namespace machine {

class Trace {
 public:
  // Opens FILE for appending, without waiting: a FIFO that no program reads is refused rather
  // than waited for, and so is the terminal the program runs in, by any name (own_terminal.h;
  // `screenFd`, -1 for none, is the one the screen is drawn on), where the lines would break
  // into the screen. On failure, a message naming the file and the cause.
  static std::variant<std::unique_ptr<Trace>, std::string> open(const std::string& path, int screenFd = -1);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Starts this run's part of the file with its header line, so that appended runs can be told
  // apart; `board` in a few words, `now` the start.
  void recordStart(std::string_view board, std::time_t now);

  // `seconds` since the program started. Every write is recorded; a read only when its value
  // differs from the previous read of that port. A line that cannot be written (a full disk, a
  // FIFO whose reader stopped or left) is lost and counted: the trace must never change what the
  // program does, nor hold it up.
  void recordOut(double seconds, int port, int value);
  void recordIn(double seconds, int port, int value);

  // After the run: one line saying how many trace lines were lost and why; nothing if none was.
  std::optional<std::string> lossReport() const;

  // The line for one access: "SECONDS DIRECTION PORT VALUE", seconds with six decimals.
  static std::string line(double seconds, const char* direction, int port, int value);
  // The header line: "# ledboard VERSION, board BOARD, started YYYY-MM-DDTHH:MM:SS+ZZZZ", the time
  // of `local` (its tm_gmtoff giving the offset). Lines starting with '#' are comments.
  static std::string header(std::string_view version, std::string_view board, const std::tm& local);

 private:
  Trace(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  void append(const std::string& text);

  UniqueFd fd_;
  std::string path_;
  std::optional<int> lastRead_[2];  // ports 888 and 889 (only 889 is ever read)
  std::optional<int>& lastReadOf(int port) { return lastRead_[port & 1]; }
  long lost_ = 0;       // lines not written
  int firstError_ = 0;  // the errno of the first of them
};

}  // namespace machine
