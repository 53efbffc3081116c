#include "runtime/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/own_terminal.h"
#include "platform/write_all.h"
#include "runtime/printable_text.h"
#include "runtime/version.h"

namespace runtime {

std::variant<std::unique_ptr<Trace>, std::string> Trace::open(const std::string& path, int screenFd) {
  // Non-blocking: opening a FIFO for writing would otherwise wait for a reader, before anything
  // is drawn and past the reach of Ctrl+C; and a reader that stops reading must not stop us.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  const int error = errno;
  struct stat info {};
  if (!fd && error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    return "the trace file '" + shownValue(path) + "' (LEDBOARD_TRACE) is a FIFO that no program reads; "
           "start its reader first";
  }
  if (!fd) {
    return "cannot open the trace file '" + shownValue(path) + "' (LEDBOARD_TRACE): " + std::strerror(error);
  }
  if (platform::isOwnTerminal(fd.get(), screenFd)) {
    return "the trace file '" + shownValue(path) + "' (LEDBOARD_TRACE) is the terminal ledboard runs in, "
           "where its lines would break into the screen; name a file and follow it with "
           "\"tail -f FILE\" in another terminal";
  }
  struct stat opened {};
  const bool regular = ::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode);
  return std::unique_ptr<Trace>(new Trace(std::move(fd), path, regular));
}

namespace {

// The room kept for the rest of a half-written line: more than any access line, and a header
// with a long board name.
constexpr std::size_t REST_ROOM = 1024;
// How long the end of the run waits for a terminal to take the rest of a line.
constexpr std::chrono::milliseconds FINISH_WAIT_LIMIT{200};

// The text of a lost line's cause, from a fixed table: no allocation, no locale.
const char* causeOf(int error) {
  if (error == EAGAIN) return "its reader did not keep up";
  const char* text = ::strerrordesc_np(error);
  return text != nullptr ? text : "Unknown error";
}

// Appends to a fixed buffer, as much as fits.
struct Text {
  std::span<char> room;
  std::size_t length = 0;
  void add(std::string_view part) {
    const std::size_t taken = std::min(part.size(), room.size() - length);
    std::memcpy(room.data() + length, part.data(), taken);
    length += taken;
  }
  void add(long number) {
    char digits[24];
    std::size_t at = sizeof digits;
    do {
      digits[--at] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    add(std::string_view(digits + at, sizeof digits - at));
  }
};

}  // namespace

Trace::Trace(platform::UniqueFd fd, std::string path, bool regular)
    : fd_(std::move(fd)), path_(std::move(path)), regular_(regular) {
  rest_.reserve(REST_ROOM);
}

Trace::~Trace() = default;

std::string Trace::line(double seconds, const char* direction, int port, int value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f %s %d %d\n", seconds, direction, port, value);
  return text;
}

std::string Trace::header(std::string_view version, std::string_view board, const std::tm& local) {
  char started[32];
  if (std::strftime(started, sizeof started, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) started[0] = '\0';
  // The board's words may hold a device path of the user's: kept on one line, unable to act on a
  // terminal that shows the file.
  return "# ledboard " + std::string(version) + ", board " + printableText(board) + ", started " +
         started + "\n";
}

void Trace::recordStart(std::string_view board, std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  append(header(PROGRAM_VERSION, board, local));
}

void Trace::recordOut(double seconds, int port, int value) { append(line(seconds, "out", port, value)); }

void Trace::recordIn(double seconds, int port, int value) {
  std::optional<int>& last = lastReadOf(port);
  if (last == value) {
    return;
  }
  last = value;
  append(line(seconds, "in", port, value));
}

std::string Trace::lossPlace() const {
  return " could not be written to '" + shownValue(path_) + "' (LEDBOARD_TRACE): ";
}

std::size_t Trace::lossReportRoom(std::string_view place) { return place.size() + 128; }

std::optional<std::string> Trace::lossReport() const {
  const std::string place = lossPlace();
  std::string room(lossReportRoom(place), '\0');
  const std::string_view report = lossReport(room, place);
  if (report.empty()) return std::nullopt;
  return std::string(report);
}

std::string_view Trace::lossReport(std::span<char> out, std::string_view place) const {
  const long lost = lost_.load();
  if (lost == 0 || out.size() < lossReportRoom(place)) return {};
  Text text{out};
  text.add(lost);
  text.add(lost == 1 ? " trace line" : " trace lines");
  text.add(place);
  text.add(causeOf(firstError_.load()));
  return {out.data(), text.length};
}

void Trace::finish() {
  if (rest_.empty()) return;
  if (platform::writeAll(fd_.get(), rest_, FINISH_WAIT_LIMIT) == 0) {
    rest_.clear();
    --lost_;
  }
}

void Trace::append(std::string_view text) {
  // One write per line, unbuffered, so a trace is complete however the program ends. A line of
  // a FIFO or pipe goes in whole or not at all (it is shorter than PIPE_BUF); a regular file or
  // a terminal may take a part of it.
  if (broken_) {
    lose(ENOSPC);
    return;
  }
  if (const int error = writeRest(); error != 0) {
    lose(error);
    return;
  }
  std::size_t written = 0;
  const int error = write(text, written);
  if (error == 0) return;
  if (written > 0 && !takeBack(written)) {
    if (text.size() - written <= rest_.capacity()) {
      rest_.assign(text.substr(written));
    } else {
      broken_ = true;
    }
  }
  lose(error);
}

int Trace::write(std::string_view text, std::size_t& written) {
  written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd_.get(), text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

bool Trace::takeBack(std::size_t written) {
  // Appending leaves the offset at the end of what this write put in.
  if (!regular_) return false;
  const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
  return end >= static_cast<off_t>(written) && ::ftruncate(fd_.get(), end - static_cast<off_t>(written)) == 0;
}

int Trace::writeRest() {
  if (rest_.empty()) return 0;
  std::size_t written = 0;
  const int error = write(rest_, written);
  rest_.erase(0, written);
  if (error == 0) --lost_;  // the line is whole at last
  return error;
}

void Trace::lose(int error) {
  if (lost_++ == 0) firstError_ = error;
}

}  // namespace runtime
