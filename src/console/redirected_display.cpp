#include "console/redirected_display.h"

#include "machine/run_time_error.h"

namespace console {

void RedirectedDisplay::show(TextScreen& screen, std::source_location where) {
  if (const std::string bytes = bytes_.take(); !bytes.empty()) {
    if (const auto error = output_.write(bytes)) {
      machine::raiseRunTimeError(*error, where);
    }
  }
  view_.show(screen, where);
}

}  // namespace console
