#include "machine/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "machine/command_line.h"
#include "machine/own_terminal.h"
#include "machine/printable_text.h"
#include "machine/write_all.h"

namespace machine {

std::variant<std::unique_ptr<Trace>, std::string> Trace::open(const std::string& path, int screenFd) {
  // Non-blocking: opening a FIFO for writing would otherwise wait for a reader, before anything
  // is drawn and past the reach of Ctrl+C; and a reader that stops reading must not stop us.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  const int error = errno;
  struct stat info {};
  if (!fd && error == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    return "the trace file '" + path + "' (LEDBOARD_TRACE) is a FIFO that no program reads; "
           "start its reader first";
  }
  if (!fd) {
    return "cannot open the trace file '" + path + "' (LEDBOARD_TRACE): " + std::strerror(error);
  }
  if (isOwnTerminal(fd.get(), screenFd)) {
    return "the trace file '" + path + "' (LEDBOARD_TRACE) is the terminal ledboard runs in, "
           "where its lines would break into the screen; name a file and follow it with "
           "\"tail -f FILE\" in another terminal";
  }
  return std::unique_ptr<Trace>(new Trace(std::move(fd), path));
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

std::optional<std::string> Trace::lossReport() const {
  if (lost_ == 0) {
    return std::nullopt;
  }
  const char* cause = firstError_ == EAGAIN ? "its reader did not keep up" : std::strerror(firstError_);
  return std::to_string(lost_) + (lost_ == 1 ? " trace line" : " trace lines") +
         " could not be written to '" + path_ + "' (LEDBOARD_TRACE): " + cause;
}

void Trace::append(const std::string& text) {
  // One write per line, unbuffered, so a trace is complete however the program ends. A line of
  // a FIFO or pipe goes in whole or not at all (it is shorter than PIPE_BUF).
  if (const int error = writeAll(fd_.get(), text); error != 0) {
    if (lost_++ == 0) firstError_ = error;
  }
}

}  // namespace machine
