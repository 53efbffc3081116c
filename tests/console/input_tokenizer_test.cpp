#include "console/input/input_tokenizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace console {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Kind = InputTokenizer::Step::Kind;

constexpr nanoseconds START{std::chrono::seconds{1000}};

// Steps over `input` at `now` until nothing more is taken; the bytes left are kept in `input`.
std::vector<InputTokenizer::Step> steps(InputTokenizer& tokenizer, std::string& input, nanoseconds now) {
  std::vector<InputTokenizer::Step> taken;
  for (;;) {
    const InputTokenizer::Step step = tokenizer.step(input, now);
    if (step.taken() == 0) {
      return taken;
    }
    taken.push_back(step);
    input.erase(0, step.taken());
  }
}

std::vector<long> parametersOf(const Token& token) {
  std::vector<long> values;
  for (std::size_t i = 0; i < token.parameterCount; ++i) {
    values.push_back(token.parameters[i].sub ? -100 - token.parameters[i].value : token.parameters[i].value);
  }
  return values;
}

// Control sequences with each part ECMA-48 gives them; a sub-parameter shows as -100 - value.
TEST(InputTokenizer, ControlSequenceParts) {
  struct Case {
    std::string bytes;
    char marker;
    std::vector<long> parameters;
    std::string intermediates;
    char final;
  };
  const Case cases[] = {
      {"\x1b[A", 0, {}, "", 'A'},
      {"\x1b[1;5A", 0, {1, 5}, "", 'A'},
      {"\x1b[;5~", 0, {-1, 5}, "", '~'},
      {"\x1b[<0;10;5M", '<', {0, 10, 5}, "", 'M'},
      {"\x1b[?62;1c", '?', {62, 1}, "", 'c'},
      {"\x1b[>1u", '>', {1}, "", 'u'},
      {"\x1b[97:65;2u", 0, {97, -165, 2}, "", 'u'},
      {"\x1b[2 q", 0, {2}, " ", 'q'},
      {"\x1b[?2004;1$y", '?', {2004, 1}, "$", 'y'},
      {"\x1b[23$", 0, {23}, "", '$'},  // rxvt's Shift form ends at its '$'
      {"\x1b[1114111u", 0, {0x10FFFF}, "", 'u'},
  };
  for (const Case& c : cases) {
    InputTokenizer tokenizer;
    const InputTokenizer::Step step = tokenizer.step(c.bytes, START);
    ASSERT_EQ(step.kind, Kind::TOKEN) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.length, c.bytes.size()) << testing::PrintToString(c.bytes);
    const Token& token = step.token;
    EXPECT_EQ(token.kind, Token::Kind::CONTROL_SEQUENCE);
    EXPECT_EQ(token.marker, c.marker) << testing::PrintToString(c.bytes);
    EXPECT_EQ(parametersOf(token), c.parameters) << testing::PrintToString(c.bytes);
    EXPECT_EQ(std::string(token.intermediates.data(), token.intermediateCount), c.intermediates)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(token.final, c.final) << testing::PrintToString(c.bytes);
  }
}

// Malformed sequences are dropped whole, and only what cannot belong to them starts afresh.
TEST(InputTokenizer, MalformedSequencesAreDropped) {
  struct Case {
    std::string bytes;
    std::vector<std::size_t> dropped;  // the lengths of the drops, in order
    std::string left;                  // the bytes read after them, as the first token
  };
  const Case cases[] = {
      {"\x1b[1114112Ax", {10}, "x"},                     // a parameter beyond any key's code
      {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1Ax", {32, 4}, "x"},  // too long, then its rest
      {"\x1b[1<2Ax", {6}, "x"},                          // a marker out of place
      {"\x1b[1\x01", {3}, "\x01"},                       // broken off by a control byte
      {"\x1b[[Fx", {3}, "F"},                             // no Linux console key
      {"\x1bP1$r0m\x1b\\x", {9}, "x"},                     // a control string, to ST
      {"\x1b]11;rgb:0/0/0\x07x", {15}, "x"},             // and to BEL
      {"\x1b]0;t\x1b[Ax", {5}, "\x1b[A"},                  // broken off by another sequence
  };
  for (const Case& c : cases) {
    InputTokenizer tokenizer;
    std::string input = c.bytes;
    std::vector<std::size_t> dropped;
    for (InputTokenizer::Step step = tokenizer.step(input, START); step.kind == Kind::DROP;
         step = tokenizer.step(input, START)) {
      dropped.push_back(step.length);
      input.erase(0, step.length);
    }
    EXPECT_EQ(dropped, c.dropped) << testing::PrintToString(c.bytes);
    const InputTokenizer::Step next = tokenizer.step(input, START);
    ASSERT_EQ(next.kind, Kind::TOKEN) << testing::PrintToString(c.bytes);
    EXPECT_EQ(input.substr(0, next.length), c.left) << testing::PrintToString(c.bytes);
  }
}

// A sequence longer than any terminal sends is dropped through its end, even when the rest
// comes in pieces further apart than the Esc wait, and holds nothing meanwhile; once nothing has
// come for the quiet time it is over, and what comes next is read on its own.
TEST(InputTokenizer, OverlongSequenceIsDroppedThroughItsEnd) {
  InputTokenizer tokenizer;
  std::string input = "\x1b[" + std::string(40, '1');
  const auto first = steps(tokenizer, input, START);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(input.empty()) << "held " << input.size() << " bytes of it";
  EXPECT_EQ(tokenizer.deadline(), START + QUIET_TIME);
  input = std::string(40, '1');
  EXPECT_EQ(steps(tokenizer, input, START + milliseconds{30}).size(), 1U);
  EXPECT_EQ(tokenizer.deadline(), START + milliseconds{30} + QUIET_TIME) << "the quiet time runs from the latest byte";
  input = "111;5Ax";
  const auto rest = steps(tokenizer, input, START + milliseconds{60});
  ASSERT_EQ(rest.size(), 2U);
  EXPECT_EQ(rest[0].kind, Kind::DROP);
  EXPECT_EQ(rest[0].length, 6U);
  EXPECT_EQ(rest[1].kind, Kind::TOKEN);
  EXPECT_EQ(rest[1].token.codePoint, U'x');
  EXPECT_FALSE(tokenizer.deadline());

  // Given up for good: what comes after its quiet time is read on its own.
  input = "\x1b[" + std::string(40, '2');
  steps(tokenizer, input, START);
  EXPECT_EQ(tokenizer.step(input, START + QUIET_TIME).kind, Kind::EMPTY);
  EXPECT_FALSE(tokenizer.deadline());
  input = "5x";
  const auto late = steps(tokenizer, input, START + QUIET_TIME + milliseconds{1});
  ASSERT_EQ(late.size(), 2U);
  EXPECT_EQ(late[0].token.codePoint, U'5');
}

// A control string is dropped as it arrives, never held, through its end however long it is.
TEST(InputTokenizer, ControlStringIsDroppedAsItArrivesThroughItsEnd) {
  InputTokenizer tokenizer;
  std::string input = "\x1b]" + std::string(4000, 'a');
  steps(tokenizer, input, START);
  EXPECT_TRUE(input.empty());
  // Its ST comes in two reads: the Esc waits for the byte after it, as long as the quiet time.
  input = "bbb\x1b";
  steps(tokenizer, input, START + milliseconds{100});
  EXPECT_EQ(input, "\x1b");
  EXPECT_EQ(tokenizer.step(input, START + milliseconds{100} + QUIET_TIME - nanoseconds{1}).kind, Kind::PARTIAL);
  input += "\\x";
  const auto rest = steps(tokenizer, input, START + milliseconds{200});
  ASSERT_EQ(rest.size(), 2U);
  EXPECT_EQ(rest[0].kind, Kind::DROP);
  EXPECT_EQ(rest[0].length, 2U);
  EXPECT_EQ(rest[1].token.codePoint, U'x');
}

// An unfinished token is held, nothing taken, until its deadline; then it is read as it stands
// and nothing of it is held any more. A report or a UTF-8 character once begun waits the quiet
// time instead, and is then no token at all.
TEST(InputTokenizer, PartialWaitsUntilItsDeadline) {
  struct Case {
    std::string bytes;
    std::chrono::milliseconds wait;
    std::vector<char32_t> taken;  // the characters of the tokens it then gives
  };
  const Case cases[] = {
      {"\x1b[", ESCAPE_WAIT_TIME, {U'['}},      // Alt+[
      {"\x1b]", ESCAPE_WAIT_TIME, {U']'}},      // Alt+]
      {"\x1bO5", ESCAPE_WAIT_TIME, {U'O', U'5'}},  // Alt+Shift+O, then 5
      {"\x1b[1;", QUIET_TIME, {}},
      {"\x1b[M!", QUIET_TIME, {}},
      {"\xe2\x82", QUIET_TIME, {}},      // a character cut across reads by a slow link
  };
  for (const Case& c : cases) {
    InputTokenizer tokenizer;
    std::string input = c.bytes;
    const InputTokenizer::Step step = tokenizer.step(input, START);
    EXPECT_EQ(step.kind, Kind::PARTIAL) << testing::PrintToString(c.bytes);
    EXPECT_EQ(step.deadline, START + c.wait) << testing::PrintToString(c.bytes);
    EXPECT_EQ(tokenizer.step(input, START + c.wait - nanoseconds{1}).kind, Kind::PARTIAL);
    std::vector<char32_t> taken;
    for (const auto& s : steps(tokenizer, input, START + c.wait)) {
      if (s.kind == Kind::TOKEN) taken.push_back(s.token.codePoint);
    }
    EXPECT_EQ(taken, c.taken) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(input.empty()) << testing::PrintToString(c.bytes);
    EXPECT_FALSE(tokenizer.deadline()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(tokenizer.step(input, START + c.wait).kind, Kind::EMPTY);
  }
}

TEST(InputTokenizer, Utf8WithReplacementForInvalidBytes) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> codePoints;
  };
  const Case cases[] = {
      {"\xc3\xa9\xe2\x98\xba\xf0\x9f\x98\x80", {0xE9, 0x263A, 0x1F600}},
      {"\xff" "a", {REPLACEMENT_CHARACTER, U'a'}},
      {"\xc0\xaf", {REPLACEMENT_CHARACTER, REPLACEMENT_CHARACTER}},  // overlong
      {"\xed\xa0\x80", {REPLACEMENT_CHARACTER, REPLACEMENT_CHARACTER, REPLACEMENT_CHARACTER}},  // surrogate
      {"\xe2\x98x", {REPLACEMENT_CHARACTER, U'x'}},  // cut short by a byte
  };
  for (const Case& c : cases) {
    InputTokenizer tokenizer;
    std::string input = c.bytes;
    std::vector<char32_t> read;
    for (const auto& step : steps(tokenizer, input, START)) {
      read.push_back(step.token.codePoint);
    }
    EXPECT_EQ(read, c.codePoints) << testing::PrintToString(c.bytes);
  }
  // The rest of a character that comes later than the Esc wait, as over a slow link, completes it.
  InputTokenizer tokenizer;
  std::string input = "\xe2";
  EXPECT_TRUE(steps(tokenizer, input, START).empty());
  input += "\x82";
  EXPECT_TRUE(steps(tokenizer, input, START + 2 * ESCAPE_WAIT_TIME).empty());
  input += "\xac";
  const auto read = steps(tokenizer, input, START + 4 * ESCAPE_WAIT_TIME);
  ASSERT_EQ(read.size(), 1U);
  EXPECT_EQ(read[0].token.codePoint, U'\u20ac');
}

}  // namespace
}  // namespace console
