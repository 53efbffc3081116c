#include "machine/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/write_all.h"

namespace machine {

std::variant<std::unique_ptr<Trace>, std::string> Trace::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    return "cannot open the trace file '" + path + "' (LEDBOARD_TRACE): " + std::strerror(errno);
  }
  return std::unique_ptr<Trace>(new Trace(fd));
}

Trace::~Trace() { ::close(fd_); }

std::string Trace::line(double seconds, const char* direction, int port, int value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f %s %d %d\n", seconds, direction, port, value);
  return text;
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

void Trace::append(const std::string& text) {
  // One write per line, unbuffered, so a trace is complete however the program ends; a line
  // that cannot be written is lost.
  writeAll(fd_, text);
}

}  // namespace machine
