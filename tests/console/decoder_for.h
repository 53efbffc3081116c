// An input decoder for a terminal name, for tests that cannot go on without one.
#pragma once

#include <stdexcept>
#include <string_view>
#include <utility>

#include "console/input_decoder.h"

namespace console {

inline InputDecoder decoderFor(std::string_view term) {
  auto decoder = InputDecoder::open(term);
  if (!decoder) {
    throw std::runtime_error("libtermkey cannot be set up");
  }
  return std::move(*decoder);
}

}  // namespace console
