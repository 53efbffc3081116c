// The port trace: one line per port access, for checking a board's wiring and for tests.
#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/unique_fd.h"

namespace runtime {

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
  // program does, nor hold it up. A line goes in whole or not at all: the part of it that a
  // nearly full file took is cut off again; where nothing can be cut off (a terminal), the rest
  // goes in before the next line once there is room, and the line counts as lost until then.
  void recordOut(double seconds, int port, int value);
  void recordIn(double seconds, int port, int value);
  // At the end of the run: the rest of a line left half written, waiting at most a moment.
  void finish();

  // After the run: one line saying how many trace lines were lost and why; nothing if none was.
  std::optional<std::string> lossReport() const;
  // The same line made in `out` without allocating, for a signal handler, with `place` (what
  // lossPlace() gives, reworded if need be) naming the file; empty when no line was lost or `out`
  // has less room than lossReportRoom(place). Async-signal-safe.
  std::string_view lossReport(std::span<char> out, std::string_view place) const;
  // The words of the report that name the file: " could not be written to 'FILE' (LEDBOARD_TRACE): ".
  std::string lossPlace() const;
  static std::size_t lossReportRoom(std::string_view place);

  // The line for one access: "SECONDS DIRECTION PORT VALUE", seconds with six decimals.
  static std::string line(double seconds, const char* direction, int port, int value);
  // The header line: "# ledboard VERSION, board BOARD, started YYYY-MM-DDTHH:MM:SS+ZZZZ", the time
  // of `local` (its tm_gmtoff giving the offset). Lines starting with '#' are comments.
  static std::string header(std::string_view version, std::string_view board, const std::tm& local);

 private:
  Trace(platform::UniqueFd fd, std::string path, bool regular);
  void append(std::string_view text);
  // Writes what `text` can take; the errno that stopped it, or 0, and in `written` how much went.
  int write(std::string_view text, std::size_t& written);
  // Cuts the `written` bytes of a line that stopped short off the end of the file again.
  bool takeBack(std::size_t written);
  // Writes the rest of a line left half written: 0 once none is left, else the errno that stopped it.
  int writeRest();
  void lose(int error);

  platform::UniqueFd fd_;
  std::string path_;
  bool regular_;  // a regular file, whose end can be cut off
  std::optional<int> lastRead_[2];  // ports 888 and 889 (only 889 is ever read)
  std::optional<int>& lastReadOf(int port) { return lastRead_[port & 1]; }
  // What a file that could not take a line back still owes of it; its room is made at the open.
  std::string rest_;
  bool broken_ = false;  // a rest too long to keep: every later line is lost, none glued on
  std::atomic<long> lost_{0};       // lines not written
  std::atomic<int> firstError_{0};  // the errno of the first of them
};

}  // namespace runtime
