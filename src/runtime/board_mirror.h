// A real board as the program last drove and read it, for a picture of it: the byte last
// written to the data register and S2 as last read, fed by the ports after each access.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace runtime {

class BoardMirror {
 public:
  // A write reached the board: the picture shows `value` from now on.
  void wrote(std::uint8_t value);
  // A read of the status register gave `status`; only S2 (bit 4) is shown.
  void read(std::uint8_t status);

  // The last byte written, if any.
  std::optional<std::uint8_t> data() const { return data_; }
  // S2 as last read, low meaning pressed; none before the first read.
  std::optional<bool> switchPressed() const { return switchPressed_; }

  // Called after a write or a read that changed what the calls above give, and only then: the
  // millisecond reads of an unchanged switch cost a comparison.
  void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  std::optional<std::uint8_t> data_;
  std::optional<bool> switchPressed_;
  std::function<void()> listener_;
};

}  // namespace runtime
