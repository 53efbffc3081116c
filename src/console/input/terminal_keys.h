// What a token of terminal input means: a key as the terminal names it, which the key decoder's
// table turns into the PC's pair, or a mouse report. The common forms (ECMA-48's control
// sequences as xterm, VT220, rxvt and the Linux console send them for keys) are one table here;
// a terminal's own entry may add key strings of other forms, and where one of them matches it
// wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/input/input_event.h"
#include "console/input/input_tokenizer.h"
#include "console/input/key_decoder.h"

namespace console {

class TerminalKeys {
 public:
  // The common forms only.
  TerminalKeys() = default;
  // The common forms and the key strings of a terminal's entry (short capability names and
  // values, as TerminalEntry holds them); capabilities that name no key of the PC's are left out.
  explicit TerminalKeys(const std::vector<std::pair<std::string, std::string>>& capabilities);

  // The key `token` (whose bytes are `bytes`) stands for; nullopt for a report or a key the
  // terminal sends that the table does not know.
  std::optional<TerminalKey> keyOf(const Token& token, std::string_view bytes) const;

  // The key pair or mouse event of `token`, or nullopt when it is neither a key of the PC's
  // nor a mouse press or release.
  std::optional<InputEvent> eventOf(const Token& token, std::string_view bytes) const;

 private:
  // The entry's key strings, each with its key; none for a key the PC lacks.
  std::vector<std::pair<std::string, std::optional<TerminalKey>>> own_;
};

}  // namespace console
