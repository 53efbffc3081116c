#include "console/input/terminal_input.h"

#include "console/terminal/terminal_type.h"

namespace console {

TerminalInput TerminalInput::forTerminal(const char* term) {
  return TerminalInput(TerminalKeys(lookUpTerminalEntry(term).keys));
}

void TerminalInput::feed(std::string_view bytes) {
  // What was read goes; what is held is never longer than one unfinished sequence.
  if (taken_ > 0) {
    bytes_.erase(0, taken_);
    taken_ = 0;
  }
  bytes_ += bytes;
}

std::optional<InputEvent> TerminalInput::next(std::chrono::nanoseconds now) {
  for (;;) {
    const std::string_view rest = std::string_view(bytes_).substr(taken_);
    const InputTokenizer::Step step = tokenizer_.step(rest, now);
    taken_ += step.taken();
    switch (step.kind) {
      case InputTokenizer::Step::Kind::TOKEN: {
        const std::string_view bytes = rest.substr(0, step.length);
        if (auto event = keys_.eventOf(step.token, bytes)) {
          return event;
        }
        if (step.token.kind == Token::Kind::SINGLE_SHIFT && !keys_.keyOf(step.token, bytes)) {
          // No terminal sends SS3 with this: it was typed, Alt+O and then the rest as keys.
          taken_ -= step.length - (step.token.escaped ? 3 : 2);
          return decodeKey(TerminalKey::character('O', KEY_ALT)).value();
        }
        break;
      }
      case InputTokenizer::Step::Kind::DROP:
        break;
      case InputTokenizer::Step::Kind::PARTIAL:
      case InputTokenizer::Step::Kind::EMPTY:
        if (taken_ == bytes_.size()) {
          bytes_.clear();
          taken_ = 0;
        }
        return std::nullopt;
    }
  }
}

}  // namespace console
