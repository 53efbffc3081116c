#include "console/termkey_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input_event_printing.h"

namespace console {
namespace {

using Status = TermKeyAdapter::Status;
using namespace std::chrono_literals;

TermKeyAdapter adapterFor(const char* term) {
  auto adapter = TermKeyAdapter::open(term, 20ms);
  if (!adapter) {
    throw std::runtime_error("libtermkey cannot be set up");
  }
  return std::move(*adapter);
}

// What one reading gave: its status and event, for readable comparisons.
struct Read {
  Status status;
  std::optional<InputEvent> event;

  friend bool operator==(const Read&, const Read&) = default;
};

void PrintTo(const Read& read, std::ostream* out) {
  *out << (read.status == Status::READ ? "READ" : read.status == Status::UNFINISHED ? "UNFINISHED" : "NOTHING");
  if (read.event) {
    *out << " ";
    std::visit([out](const auto& event) { PrintTo(event, out); }, *read.event);
  }
}

constexpr Read key(std::uint8_t character, std::uint8_t scanCode) { return {Status::READ, KeyPair{character, scanCode}}; }
constexpr Read ext(std::uint8_t scanCode) { return {Status::READ, KeyPair{0, scanCode}}; }
constexpr Read skipped{Status::READ, std::nullopt};
constexpr Read unfinished{Status::UNFINISHED, std::nullopt};
constexpr Read nothing{Status::NOTHING, std::nullopt};

// The readings for `bytes` until libtermkey holds nothing complete.
std::vector<Read> readAll(TermKeyAdapter& adapter, const std::string& bytes) {
  EXPECT_EQ(adapter.push(bytes), bytes.size());
  std::vector<Read> reads;
  for (;;) {
    const TermKeyAdapter::Reading reading = adapter.read();
    reads.push_back({reading.status, reading.event});
    if (reading.status != Status::READ) {
      return reads;
    }
  }
}

TEST(TermKeyAdapter, Table) {
  struct Case {
    const char* term;
    std::string bytes;
    std::vector<Read> expected;
  };
  const Case cases[] = {
      {"xterm-256color", "a", {key('a', 30), nothing}},
      {"xterm-256color", "\x1b[A\r", {ext(72), key(13, 28), nothing}},
      {"xterm-256color", "\x1b[1;5A", {ext(141), nothing}},
      {"xterm-256color", "\xc3\xa9", {key(130, 0), nothing}},
      {"xterm-256color", "\x1b[27u", {key(27, 1), nothing}},
      {"xterm-256color", "\x1b[27;3u", {ext(1), nothing}},
      {"xterm-256color", "\x1b[91;3u", {ext(26), nothing}},
      // Mouse reports; Debian's xterm entries would have SGR reports misread.
      {"xterm-256color", "\x1b[<0;10;5M\x1b[<0;10;5m", {{Status::READ, MouseEvent{1, true, 5, 10}},
                                                       {Status::READ, MouseEvent{1, false, 5, 10}}, nothing}},
      {"xterm-256color", "\x1b[M !\"", {{Status::READ, MouseEvent{1, true, 2, 1}}, nothing}},
      {"xterm-256color", "\x1b[<32;10;5M", {skipped, nothing}},  // a drag
      // Reports and keys the PC lacks give nothing.
      {"xterm-256color", "\x1b[I", {skipped, nothing}},
      {"xterm-256color", "\x1bOX", {skipped, nothing}},  // keypad =
      {"xterm-256color", "\x1b[25~", {ext(86), nothing}},  // rxvt's Shift+F3 numbering
      // Terminfo strings left out: xterm's F13 is Shift+F1, the Linux console's ^Z and ^H are keys.
      {"xterm-256color", "\x1b[1;2P", {ext(84), nothing}},
      {"linux", "\x1a\x08", {key(26, 44), key(8, 14), nothing}},
      {"", "\x1b[A", {ext(72), nothing}},
      {"no-such-terminal", "\x1b[A", {ext(72), nothing}},
      // An unfinished sequence waits; a forced reading takes it as it stands.
      {"xterm-256color", "\x1b[", {unfinished}},
      {"xterm-256color", "\xe2\x98", {unfinished}},
  };
  for (const Case& c : cases) {
    TermKeyAdapter adapter = adapterFor(c.term);
    EXPECT_EQ(readAll(adapter, c.bytes), c.expected) << c.term << " " << testing::PrintToString(c.bytes);
  }
}

TEST(TermKeyAdapter, ForcedReadingTakesAnUnfinishedSequence) {
  TermKeyAdapter adapter = adapterFor("xterm-256color");
  ASSERT_EQ(adapter.push("\x1b["), 2U);
  EXPECT_EQ(adapter.read().status, Status::UNFINISHED);
  const TermKeyAdapter::Reading forced = adapter.readForced();
  EXPECT_EQ(forced.status, Status::READ);
  EXPECT_EQ(forced.event, (InputEvent{KeyPair{0, 26}}));  // Alt+[
  EXPECT_EQ(adapter.readForced().status, Status::NOTHING);
}

// The buffer takes what fits and then nothing, until a reading makes room.
TEST(TermKeyAdapter, PushTakesOnlyWhatTheBufferHolds) {
  TermKeyAdapter adapter = adapterFor("xterm-256color");
  const std::string many(1000, 'a');
  const std::size_t taken = adapter.push(many);
  ASSERT_GT(taken, 0U);
  ASSERT_LT(taken, many.size());
  EXPECT_EQ(adapter.push("a"), 0U);
  EXPECT_EQ(adapter.read().event, (InputEvent{KeyPair{'a', 30}}));
  EXPECT_EQ(adapter.push("ab"), 1U);
}

}  // namespace
}  // namespace console
