// Terminal input bytes cut into tokens, read the ECMA-48 way: control sequences (CSI) with their
// parameters, sub-parameters, private marker, intermediate bytes and final byte; SS3; control
// strings (dropped as they arrive: no key is one); an Esc before another token (Alt); UTF-8
// characters; C0 controls; X10 mouse reports. It says nothing of what a token means
// (console/terminal_keys does), touches no descriptor and reads no clock: the caller hands it the
// bytes not yet taken and the monotonic time, and bytes it had not seen before arrived by then.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace console {

// How long the bytes of an unfinished sequence wait for the rest before they are taken as they
// stand; a lone Esc press thus becomes the key 27 after this time.
inline constexpr std::chrono::milliseconds ESCAPE_WAIT_TIME{20};

// A report once begun (a control string's introducer and first byte, a control sequence's
// parameter or intermediate bytes, ESC [ M) belongs to itself until its end, or until no byte
// has come for this long: then it is given up and nothing of it is a key. No terminal pauses
// inside a report; a link can: a TCP segment lost over SSH is sent again after at least 200 ms,
// and its round trip comes on top. Longer would only delay a key typed after a report that never
// ends (and an Esc left at such a string's end, read as the key once this time is over).
inline constexpr std::chrono::milliseconds QUIET_TIME{500};

// No terminal sends a longer key or report: one longer is dropped through its end.
inline constexpr std::size_t MAX_SEQUENCE_LENGTH = 32;
inline constexpr std::size_t MAX_PARAMETERS = 16;
inline constexpr std::size_t MAX_INTERMEDIATES = 2;
// The largest parameter kept: the largest code point (a key's code in CSI u).
inline constexpr long MAX_PARAMETER = 0x10FFFF;

// The replacement for bytes that are no UTF-8 character.
inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

struct Token {
  enum class Kind {
    CHARACTER,         // one character (C0 controls and DEL included); invalid UTF-8 is U+FFFD
    ESCAPE,            // an Esc that nothing joined
    CONTROL_SEQUENCE,  // ESC [ parameters intermediates final
    SINGLE_SHIFT,      // ESC O final, with an optional number between (older xterms' modifiers)
    CONSOLE_FUNCTION,  // ESC [ [ and a letter A to E: the Linux console's F1 to F5
    X10_MOUSE,         // ESC [ M and three bytes
  };

  // One parameter or sub-parameter (one that followed a ':').
  struct Parameter {
    static constexpr long OMITTED = -1;
    long value = OMITTED;
    bool sub = false;
    friend bool operator==(const Parameter&, const Parameter&) = default;
  };

  Kind kind = Kind::CHARACTER;
  bool escaped = false;        // an Esc came before it: Alt
  std::size_t length = 0;      // the bytes it took, from the first
  char32_t codePoint = 0;      // CHARACTER
  char marker = 0;             // CONTROL_SEQUENCE: '<', '=', '>' or '?' before the parameters; 0 for none
  std::array<Parameter, MAX_PARAMETERS> parameters{};  // CONTROL_SEQUENCE, SINGLE_SHIFT
  std::size_t parameterCount = 0;
  std::array<char, MAX_INTERMEDIATES> intermediates{};  // CONTROL_SEQUENCE
  std::size_t intermediateCount = 0;
  char final = 0;                       // CONTROL_SEQUENCE, SINGLE_SHIFT, CONSOLE_FUNCTION
  std::array<std::uint8_t, 3> report{};  // X10_MOUSE: button, column and row, each offset by 32

  // The parameter at `index` (sub-parameters counted), or OMITTED when there is none.
  long parameter(std::size_t index) const {
    return index < parameterCount ? parameters[index].value : Parameter::OMITTED;
  }
  bool hasSubParameters() const;
};

class InputTokenizer {
 public:
  struct Step {
    enum class Kind {
      TOKEN,    // `token` is complete; its bytes are taken
      DROP,     // `length` bytes are malformed, too long or a control string: taken without a token
      PARTIAL,  // the bytes may be the start of a longer token: nothing taken until `deadline`
      EMPTY,    // no bytes
    };
    Kind kind = Kind::EMPTY;
    std::size_t length = 0;  // TOKEN, DROP: how many bytes of the input are taken
    Token token;             // TOKEN
    std::chrono::nanoseconds deadline{};  // PARTIAL: when they are taken as they stand

    std::size_t taken() const { return kind == Kind::TOKEN || kind == Kind::DROP ? length : 0; }
  };

  // The next step over `input`, the bytes not yet taken (the caller drops `taken()` bytes from its
  // front before the next call, and appends what arrives meanwhile). `now` is monotonic; an
  // unfinished token waits ESCAPE_WAIT_TIME from the first call that found it unfinished, then is
  // taken as it stands; a report once begun waits QUIET_TIME from the latest call that brought
  // bytes, then is dropped. Bytes at hand are read by their grammar before any wait is looked at.
  Step step(std::string_view input, std::chrono::nanoseconds now);

  // When step() should be called again though nothing more arrives; nullopt when nothing waits.
  // Valid after a step that took nothing.
  std::optional<std::chrono::nanoseconds> deadline() const { return due_; }

 private:
  Step next(std::string_view input, std::chrono::nanoseconds now);

  std::optional<std::chrono::nanoseconds> since_;  // when the unfinished token was first seen
  std::chrono::nanoseconds lastArrival_{};  // the latest call at which bytes arrived
  std::size_t held_ = 0;     // bytes left in the input after the last step
  std::size_t expired_ = 0;  // bytes at the front whose wait ran out: read as if nothing followed
  std::optional<std::chrono::nanoseconds> due_;  // deadline()
  // The rest of a control string, or of an over-long control sequence, still arriving is dropped.
  enum class Discarding { NOTHING, SEQUENCE, STRING };
  Discarding discarding_ = Discarding::NOTHING;
};

}  // namespace console
