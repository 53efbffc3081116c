#include "console/screen/redirected_display.h"

#include <chrono>

#include "platform/own_terminal.h"
#include "platform/write_all.h"
#include "runtime/run_time_error.h"

namespace console {

void RedirectedDisplay::show(TextScreen& screen, std::source_location where) {
  if (const std::string bytes = bytes_.take(); !bytes.empty()) {
    if (const auto error = output_.write(bytes)) {
      runtime::raiseRunTimeError(*error, where);
    }
  }
  midLine_ = bytes_.column() != 1;
  view_.show(screen, where);
}

void RedirectedDisplay::writeReport(TextScreen& screen, std::string_view bytes) {
  if (output_.write(bytes)) {
    view_.writeReport(screen, bytes);
  } else if (!bytes.empty()) {
    midLine_ = bytes.back() != '\n';
  }
}

void RedirectedDisplay::beginMessageLine(int fd) {
  if (!platform::sameDestination(fd, output_.fd())) {
    view_.beginMessageLine(fd);
  } else if (midLine_) {
    // Bounded: an ending signal's message comes this way, which a stalled reader must not hold.
    (void)platform::writeBounded(output_.fd(), "\r\n", std::chrono::milliseconds{200});
  }
}

}  // namespace console
