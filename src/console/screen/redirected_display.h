// Printing as bytes on a redirected standard output; the screen's other changes are still shown
// by `view` (on the controlling terminal, when there is one).
#pragma once

#include "console/screen/display.h"
#include "console/screen/printed_bytes.h"
#include "runtime/output_stream.h"

namespace console {

class RedirectedDisplay final : public Display {
 public:
  RedirectedDisplay(runtime::OutputStream& output, Display& view) : output_(output), view_(view) {}

  void printText(TextScreen&, std::string_view text) override { bytes_.printText(text); }
  void printLine(TextScreen&, std::string_view text) override { bytes_.printLine(text); }
  void show(TextScreen& screen, std::source_location where) override;
  // On the output; where the output fails for good (the report may be of that failure), on the
  // view instead, so that it is not lost unseen.
  void writeReport(TextScreen& screen, std::string_view bytes) override;
  void refreshOverlay(const TextScreen& screen) override { view_.refreshOverlay(screen); }
  void setSwitchIgnored(const TextScreen& screen, bool ignored) override { view_.setSwitchIgnored(screen, ignored); }
  void enterMode() override { view_.enterMode(); }
  void repaint(TextScreen& screen, bool continued) override { view_.repaint(screen, continued); }
  std::optional<std::chrono::nanoseconds> nextChange() override { return view_.nextChange(); }
  void restore() override { view_.restore(); }
  // A message on the output itself follows the printed bytes; anywhere else, the view's.
  void beginMessageLine(int fd) override;

 private:
  runtime::OutputStream& output_;
  Display& view_;
  PrintedBytes bytes_;
  bool midLine_ = false;  // the bytes written on the output so far end past column 1
};

}  // namespace console
