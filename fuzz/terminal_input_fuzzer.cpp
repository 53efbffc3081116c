// Fuzzes the terminal input path: bytes in chunks at chosen moments into the tokenizer, the
// decoder and the type-ahead queue of TerminalKeyboard, on a simulated clock and terminal.
//
// Every input first goes to InputTokenizer alone, twice, read two ways:
//  - as arbitrary bytes at arbitrary moments. Checks: no token or drop longer than the input it
//    was given; every byte taken (as a token or dropped) once the last wait has run out; nothing
//    held past a deadline, and no more held meanwhile than the longest sequence (a control string
//    is dropped as it arrives); a deadline never in the past nor beyond the quiet time.
//  - as a stream of reports (control strings of any length, control sequences, some longer than
//    any terminal sends, X10 mouse reports) and keys, each report cut across reads at random gaps
//    shorter than the quiet time once begun, read at each arrival and each deadline as the one
//    wait reads. Checks: the tokens are those of each item read whole on its own, in order.
//
// Built as input_tokenizer_fuzzer (LEDBOARD_FUZZ_TOKENIZER_ONLY), that is all it does: fast enough
// for long runs. Otherwise the first byte then picks one of three runs:
//  - RAW_TIMED: arbitrary bytes, arbitrary arrival times, arbitrary reads (pollKey, waitKey,
//    naps, sleeps, discards, and busy spells in which nobody reads). Checks: no crash or hang, every
//    pollKey result is empty, one non-zero byte or 0 and a scan code, every waitKey result is
//    one byte.
//  - RAW_SPLIT: arbitrary bytes with no time passing between pieces. Checks: the events are the
//    same whether the bytes come whole, in the fuzzed pieces or one at a time, since where a
//    read happens to cut the stream must not change what was typed.
//  - TOKENS: a stream of well-formed sequences (keys, Alt keys, mouse reports, reports with no
//    key), split anywhere, with any pause between sequences but at most a short one inside a
//    sequence before the byte that begins a report (after it any gap shorter than the quiet
//    time), and a pause longer than the wait time after one that is the start of a longer one
//    (a lone Esc). Checks: the keys read equal the keys of each sequence read on its own, in
//    order (some left out, in order, when the bell of a full type-ahead queue rang), and so do the
//    mouse events; so nothing leaks out of a sequence as stray keys, no key is lost but to the
//    queue's bound or reordered, and a mouse report never becomes a key.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/input/input_tokenizer.h"
#include "console/input/key_wait.h"
#include "console/input/keyboard.h"
#include "console/input/terminal_input.h"
#include "console/input/terminal_keys.h"
#include "console/terminal/terminal_io.h"
#include "console/terminal/terminal_type.h"
#include "platform/clock.h"
#include "platform/wait.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using namespace std::chrono_literals;

constexpr int FAKE_INPUT_FD = 1000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) {
    fail(what);
  }
}

// Each terminal's keys are read from its terminfo entry once, not for every decoder.
console::TerminalInput decoderFor(const char* term) {
  static std::map<std::string, console::TerminalKeys> keys;
  auto found = keys.find(term);
  if (found == keys.end()) {
    found = keys.emplace(term, console::TerminalKeys(console::lookUpTerminalEntry(term).keys)).first;
  }
  return console::TerminalInput(found->second);
}

const std::array<const char*, 9> TERMS = {"xterm-256color", "xterm", "linux", "rxvt-unicode", "screen",
                                          "vt220", "tmux-256color", "xterm-kitty", ""};

// Bytes that arrive at a moment of the simulated monotonic clock.
struct Arrival {
  nanoseconds at;
  std::string bytes;
};


// Thrown when the program would wait on a terminal that has nothing more to give, ever.
struct TerminalGone {};

// The simulated clock: with the terminal's descriptor among the wake descriptors, a nap ends
// at once when bytes have arrived that nobody has read, and early when bytes arrive meanwhile,
// as ppoll would.
class SimClock final : public platform::Clock {
 public:
  explicit SimClock(const std::vector<Arrival>& arrivals) : arrivals_(arrivals) {}
  // How many arrivals the terminal has handed out so far, and whether a waitKey is running.
  void watch(const std::size_t* readCount, const bool* waiting) {
    readCount_ = readCount;
    waiting_ = waiting;
  }

  std::int32_t hundredthsSinceMidnight() override {
    return static_cast<std::int32_t>((now_ / milliseconds(10)) % 8'640'000);
  }
  double secondsSinceMidnight() override { return std::chrono::duration<double>(now_).count(); }
  nanoseconds monotonic() override { return now_; }
  // The terminal's bit when input woke it (as ppoll's readable descriptor), none when the time
  // ran out.
  platform::ReadyFds nap(nanoseconds duration, std::span<const int> wakeFds) override {
    if (++naps_ > MAX_NAPS) {
      fail("the keyboard naps without end (a hang)");
    }
    duration = std::max(duration, nanoseconds{0});
    // A waitKey that naps (it found no key) long after everything arrived waits forever.
    const nanoseconds last = arrivals_.empty() ? nanoseconds{0} : arrivals_.back().at;
    if (waiting_ != nullptr && *waiting_ && *readCount_ == arrivals_.size() && now_ > last + 10s) {
      throw TerminalGone{};
    }
    nanoseconds until = now_ + duration;
    platform::ReadyFds woken = platform::NONE_READY;
    if (const auto input = std::find(wakeFds.begin(), wakeFds.end(), FAKE_INPUT_FD); input != wakeFds.end()) {
      const platform::ReadyFds inputBit = platform::ReadyFds{1} << (input - wakeFds.begin());
      if (readCount_ != nullptr && *readCount_ < arrivals_.size() && arrivals_[*readCount_].at <= now_) {
        return inputBit;  // readable already
      }
      for (const Arrival& arrival : arrivals_) {
        if (arrival.at > now_) {
          if (arrival.at <= until) {
            until = arrival.at;
            woken = inputBit;
          }
          break;
        }
      }
    }
    now_ = until;
    return woken;
  }
  void advance(nanoseconds duration) { now_ += duration; }

 private:
  static constexpr long MAX_NAPS = 200'000;
  const std::vector<Arrival>& arrivals_;
  const std::size_t* readCount_ = nullptr;
  const bool* waiting_ = nullptr;
  nanoseconds now_{0};
  long naps_ = 0;
};

// A terminal whose input is the arrival schedule; its output is thrown away.
class SimTerminal final : public console::TerminalIo {
 public:
  SimTerminal(const std::vector<Arrival>& arrivals, SimClock& clock)
      : arrivals_(arrivals), clock_(clock) {
    clock.watch(&next_, &waiting_);
  }

  // Only the bell of a full type-ahead queue is written; it is counted.
  void write(std::string_view bytes) override { bells_ += std::count(bytes.begin(), bytes.end(), '\a'); }
  std::string readAvailable() override {
    std::string bytes;
    while (next_ < arrivals_.size() && arrivals_[next_].at <= clock_.monotonic()) {
      bytes += arrivals_[next_++].bytes;
    }
    return bytes;
  }
  // Runs a waitKey, which ends with TerminalGone once nothing can come any more.
  console::KeyString waitKey(console::KeyWait& keys) {
    waiting_ = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{waiting_};
    return keys.waitKey(std::nullopt, std::source_location::current());
  }
  std::optional<console::TerminalSize> size() override { return console::TerminalSize{}; }
  int inputFd() const override { return FAKE_INPUT_FD; }
  bool allArrived() const { return next_ == arrivals_.size(); }
  long bells() const { return bells_; }

 private:
  long bells_ = 0;
  const std::vector<Arrival>& arrivals_;
  SimClock& clock_;
  std::size_t next_ = 0;
  bool waiting_ = false;
};

// Dumps for a broken invariant: bytes escaped, events listed.
std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F && code != '\\') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", code);
      text += hex;
    }
  }
  return text;
}

std::string keysText(const std::vector<console::KeyPair>& keys) {
  std::string text;
  for (const console::KeyPair& key : keys) {
    text += "(" + std::to_string(key.character) + "," + std::to_string(key.scanCode) + ")";
  }
  return text;
}

void checkPollForm(const console::KeyString& key) {
  check(key.size() <= 2, "a key string longer than two bytes");
  if (key.size() == 1) {
    check(key[0] != '\0', "a one-byte pollKey string 0: the scan code was dropped");
  }
  if (key.size() == 2) {
    check(key[0] == '\0', "a two-byte key string that does not start with 0");
  }
}

void checkWaitForm(const console::KeyString& key) {
  check(key.size() == 1, "a waitKey string that is not one byte");
}

// How long the next pause is: mostly none or short, sometimes around the wait time or the quiet
// time, now and then long.
nanoseconds pickPause(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 5)) {
    case 0:
      return nanoseconds{0};
    case 1:
      return std::chrono::microseconds(data.ConsumeIntegralInRange(0, 3000));
    case 2:
      return console::ESCAPE_WAIT_TIME + std::chrono::microseconds(data.ConsumeIntegralInRange(-3000, 3000));
    case 3:
      return milliseconds(data.ConsumeIntegralInRange(0, 200));
    case 4:
      return console::QUIET_TIME + std::chrono::microseconds(data.ConsumeIntegralInRange(-3000, 3000));
    default:
      return milliseconds(data.ConsumeIntegralInRange(0, 3000));
  }
}

// ----- TOKENIZER ---------------------------------------------------------------------------

void runTokenizerRaw(FuzzedDataProvider& data) {
  console::InputTokenizer tokenizer;
  std::string input;  // what was fed and not yet taken
  std::size_t fed = 0;
  std::size_t taken = 0;
  nanoseconds now{1s};
  // Steps until nothing more is taken at `now`, checking each step.
  const auto stepAll = [&] {
    for (int guard = 0;; ++guard) {
      check(guard < 100'000, "the tokenizer keeps taking without end");
      const console::InputTokenizer::Step step = tokenizer.step(input, now);
      if (step.kind == console::InputTokenizer::Step::Kind::TOKEN ||
          step.kind == console::InputTokenizer::Step::Kind::DROP) {
        check(step.length > 0, "a step took nothing");
        check(step.length <= input.size(), "a token longer than its input");
        if (step.kind == console::InputTokenizer::Step::Kind::TOKEN) {
          check(step.token.length == step.length, "a token's length is not what it took");
          check(step.token.parameterCount <= console::MAX_PARAMETERS, "more parameters than kept");
          // What it means, on a terminal with key strings of its own.
          static const console::TerminalKeys keys(console::lookUpTerminalEntry("linux").keys);
          const auto event = keys.eventOf(step.token, std::string_view(input).substr(0, step.length));
          if (event) {
            if (const auto* mouse = std::get_if<console::MouseEvent>(&*event)) {
              check(mouse->row >= 1 && mouse->column >= 1, "a mouse event off the screen's first row or column");
            }
          }
        }
        input.erase(0, step.length);
        taken += step.length;
        continue;
      }
      if (step.kind == console::InputTokenizer::Step::Kind::PARTIAL) {
        check(!input.empty(), "partial with no bytes");
        check(step.deadline > now, "a deadline that has passed");
        check(step.deadline <= now + console::QUIET_TIME, "a deadline beyond the quiet time");
        check(input.size() <= console::MAX_SEQUENCE_LENGTH, "more held than the longest sequence");
      } else {
        check(input.empty(), "bytes left with no step to take them");
      }
      return;
    }
  };
  while (data.remaining_bytes() > 0) {
    now += pickPause(data);
    const std::string bytes = data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 48));
    input += bytes;
    fed += bytes.size();
    stepAll();
  }
  // Every wait runs out: then everything is taken, and nothing is held.
  for (int round = 0; tokenizer.deadline(); ++round) {
    check(round < 10'000, "held bytes never come out");
    now = std::max(now, *tokenizer.deadline());
    stepAll();
  }
  check(input.empty(), "bytes held with no deadline");
  check(taken == fed, "bytes neither taken nor dropped");
  check(tokenizer.step(input, now).kind == console::InputTokenizer::Step::Kind::EMPTY, "state held past the deadline");
}

const std::vector<std::string>& fixedTokens();

// What a tokenizer gives for a stream, token by token: kind, Alt, character or final byte, the
// parameters; the bytes each took.
std::string tokenText(const console::Token& token) {
  std::string text = std::to_string(static_cast<int>(token.kind)) + (token.escaped ? "a" : "") + ":" +
                     std::to_string(static_cast<long>(token.codePoint)) + "/" + std::to_string(int{token.final}) +
                     "/" + std::to_string(int{token.marker});
  for (std::size_t i = 0; i < token.parameterCount; ++i) {
    text += "," + std::to_string(token.parameters[i].value);
  }
  for (const std::uint8_t byte : token.report) {
    text += "." + std::to_string(byte);
  }
  return text + ";";
}

// An item of a stream: a report or a key, the bytes that may be cut by gaps of up to the quiet
// time (from `begun` on: a report once begun), and those that arrive together before.
struct Item {
  std::string bytes;
  std::size_t begun = 0;  // 0: never cut (a key, or a report that is also a key's beginning)
};

Item pickItem(FuzzedDataProvider& data) {
  static const std::array<char, 5> INTRODUCERS = {']', 'P', '_', '^', 'X'};
  const auto payload = [&data](std::size_t most) {
    std::string bytes;
    const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(1, most);
    for (std::size_t i = 0; i < length; ++i) {
      // Any byte but the string's ends (and CAN and SUB, which no string holds).
      char c = static_cast<char>(data.ConsumeIntegral<std::uint8_t>());
      if (c == '\x1b' || c == '\x07' || c == '\x18' || c == '\x1a') c = ';';
      bytes += c;
    }
    return bytes;
  };
  switch (data.ConsumeIntegralInRange(0, 6)) {
    case 0:
    case 1: {
      // A control string of any length, to BEL or ST.
      std::string bytes = std::string("\x1b") + INTRODUCERS[data.ConsumeIntegralInRange<std::size_t>(0, 4)];
      bytes += payload(data.ConsumeBool() ? 16 : 2000);
      bytes += data.ConsumeBool() ? "\x07" : "\x1b\\";
      return {bytes, 3};
    }
    case 2: {
      // A control sequence: a report, a key, or one longer than any terminal sends.
      std::string bytes = "\x1b[";
      if (data.ConsumeBool()) bytes += static_cast<char>(data.ConsumeIntegralInRange('<', '?'));
      const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(1, data.ConsumeBool() ? 12 : 200);
      for (std::size_t i = 0; i < length; ++i) {
        bytes += data.ConsumeIntegralInRange(0, 3) == 0 ? ';' : static_cast<char>(data.ConsumeIntegralInRange('0', '9'));
      }
      if (data.ConsumeIntegralInRange(0, 4) == 0) bytes += static_cast<char>(data.ConsumeIntegralInRange(0x20, 0x2F));
      bytes += static_cast<char>(data.ConsumeIntegralInRange(0x40, 0x7E));
      return {bytes, 3};
    }
    case 3: {
      // An X10 mouse report: its three bytes, whatever they are.
      std::string bytes = "\x1b[M";
      for (int i = 0; i < 3; ++i) bytes += static_cast<char>(data.ConsumeIntegral<std::uint8_t>());
      return {bytes, 3};
    }
    case 4: {
      const auto& tokens = fixedTokens();
      return {tokens[data.ConsumeIntegralInRange<std::size_t>(0, tokens.size() - 1)], 0};
    }
    default:
      return {std::string(1, static_cast<char>(data.ConsumeIntegralInRange(0x20, 0x7E))), 0};
  }
}

// What `bytes` give read whole, every wait then run out.
std::string tokensWhole(const std::string& bytes) {
  console::InputTokenizer tokenizer;
  std::string input = bytes;
  std::string text;
  nanoseconds now{1s};
  for (int guard = 0; guard < 100'000; ++guard) {
    const console::InputTokenizer::Step step = tokenizer.step(input, now);
    if (step.kind == console::InputTokenizer::Step::Kind::TOKEN) {
      text += tokenText(step.token);
    }
    if (step.taken() > 0) {
      input.erase(0, step.taken());
      continue;
    }
    if (!tokenizer.deadline()) {
      return text;
    }
    now = std::max(now, *tokenizer.deadline());
  }
  fail("a stream read whole never comes to rest");
}

// Reports and keys, the reports cut across reads at random gaps shorter than the quiet time once
// begun, any pause between items; the reader looks at each arrival and at each moment the
// tokenizer is due, as the program's one wait does. Checks: the tokens are those of each item read
// whole on its own, in order: no piece of a report becomes a token of its own, nothing is lost.
void runTokenizerCut(FuzzedDataProvider& data) {
  std::vector<Arrival> arrivals;
  std::string expected;
  nanoseconds at{1s};
  const auto arrive = [&arrivals](nanoseconds when, std::string bytes) {
    if (!arrivals.empty() && arrivals.back().at == when) {
      arrivals.back().bytes += bytes;
    } else {
      arrivals.push_back({when, std::move(bytes)});
    }
  };
  const int count = data.ConsumeIntegralInRange(1, 40);
  for (int i = 0; i < count && data.remaining_bytes() > 0; ++i) {
    const Item item = pickItem(data);
    expected += tokensWhole(item.bytes);
    at += pickPause(data);
    if (item.begun == 0) {
      arrive(at, item.bytes);
      continue;
    }
    std::size_t from = item.begun;
    arrive(at, item.bytes.substr(0, from));
    while (from < item.bytes.size()) {
      const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(1, item.bytes.size() - from);
      switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:
          break;
        case 1:
          at += std::chrono::microseconds(data.ConsumeIntegralInRange(0, 60'000));
          break;
        default:
          at += std::chrono::microseconds(
              data.ConsumeIntegralInRange<long>(0, std::chrono::microseconds(console::QUIET_TIME).count() - 1));
      }
      arrive(at, item.bytes.substr(from, length));
      from += length;
    }
  }

  console::InputTokenizer tokenizer;
  std::string input;
  std::string read;
  nanoseconds now{0};
  const auto stepAll = [&] {
    for (int guard = 0;; ++guard) {
      check(guard < 1'000'000, "the tokenizer keeps taking without end");
      const console::InputTokenizer::Step step = tokenizer.step(input, now);
      if (step.kind == console::InputTokenizer::Step::Kind::TOKEN) {
        read += tokenText(step.token);
      }
      if (step.taken() == 0) {
        return;
      }
      input.erase(0, step.taken());
    }
  };
  for (std::size_t next = 0; next < arrivals.size() || tokenizer.deadline();) {
    // The earlier of the next arrival and the moment the tokenizer is due.
    if (next < arrivals.size() && (!tokenizer.deadline() || arrivals[next].at <= *tokenizer.deadline())) {
      now = std::max(now, arrivals[next].at);
      input += arrivals[next++].bytes;
    } else {
      now = std::max(now, *tokenizer.deadline());
    }
    stepAll();
  }
  if (read != expected) {
    for (const Arrival& arrival : arrivals) {
      std::fprintf(stderr, "at %9.3f ms [%s]\n", std::chrono::duration<double, std::milli>(arrival.at).count(),
                   escaped(arrival.bytes).c_str());
    }
    std::fprintf(stderr, "expected %s\nread     %s\n", expected.c_str(), read.c_str());
    fail("a stream cut across reads gives other tokens than its items read whole");
  }
}

void runTokenizer(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider raw(bytes, size);
  runTokenizerRaw(raw);
  FuzzedDataProvider cut(bytes, size);
  runTokenizerCut(cut);
}

// ----- RAW_TIMED ---------------------------------------------------------------------------

void runRawTimed(FuzzedDataProvider& data, const char* term) {
  std::vector<Arrival> arrivals;
  nanoseconds at{0};
  const int pieces = data.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < pieces && data.remaining_bytes() > 0; ++i) {
    at += pickPause(data);
    arrivals.push_back({at, data.ConsumeBytesAsString(data.ConsumeIntegralInRange<std::size_t>(0, 64))});
  }
  SimClock clock(arrivals);
  SimTerminal terminal(arrivals, clock);
  console::TerminalKeyboard keyboard(terminal, clock, decoderFor(term),
                                     {.arrival = {}, .mouse = [](const console::MouseEvent&) {}});
  platform::Wait wait(clock);
  console::KeyWait keys(keyboard, wait);
  try {
    for (int step = 0; step < 400; ++step) {
      if (terminal.allArrived() && data.remaining_bytes() == 0) {
        break;
      }
      switch (data.ConsumeIntegralInRange(0, 7)) {
        case 0:
        case 1:
          checkPollForm(keys.pollKey());
          break;
        case 2:
          checkWaitForm(terminal.waitKey(keys));
          break;
        case 3:
          keys.discard();
          break;
        case 4:
          keys.awaitInput(clock.monotonic() + std::chrono::microseconds(1000), nullptr);
          break;
        case 5:
          keys.awaitInput(clock.monotonic() + pickPause(data), nullptr);
          break;
        case 6:
          keys.sleepUntil(clock.monotonic() + pickPause(data));  // the settle delay: input read, keys kept
          break;
        default:
          clock.advance(pickPause(data));  // busy elsewhere: nobody reads the terminal
      }
    }
    // Whatever is still held comes out once the wait time is over.
    for (int round = 0; round < 8; ++round) {
      clock.advance(100ms);
      while (true) {
        const console::KeyString key = keys.pollKey();
        if (key.empty()) {
          break;
        }
        checkPollForm(key);
      }
    }
  } catch (const TerminalGone&) {
  }
}

// ----- RAW_SPLIT ---------------------------------------------------------------------------

struct Events {
  std::vector<console::KeyPair> keys;
  std::vector<console::MouseEvent> mice;
  bool operator==(const Events&) const = default;
};

void take(console::TerminalInput& decoder, nanoseconds now, Events& events) {
  for (int guard = 0;; ++guard) {
    check(guard < 100'000, "next() keeps giving events without end");
    const auto event = decoder.next(now);
    if (!event) {
      return;
    }
    if (const auto* key = std::get_if<console::KeyPair>(&*event)) {
      events.keys.push_back(*key);
    } else {
      events.mice.push_back(std::get<console::MouseEvent>(*event));
    }
  }
}

// Feeds the pieces with no time passing, then lets every wait run out.
Events decodeInPieces(const char* term, const std::vector<std::string>& pieces) {
  console::TerminalInput decoder = decoderFor(term);
  Events events;
  const nanoseconds start = 1s;
  for (const std::string& piece : pieces) {
    decoder.feed(piece);
    take(decoder, start, events);
  }
  nanoseconds now = start;
  for (int round = 0; decoder.pendingDeadline(); ++round) {
    check(round < 10'000, "held bytes never come out");
    now = std::max(now, *decoder.pendingDeadline());
    take(decoder, now, events);
  }
  return events;
}

void runRawSplit(FuzzedDataProvider& data, const char* term) {
  std::vector<std::size_t> cuts;
  const int count = data.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < count; ++i) {
    cuts.push_back(data.ConsumeIntegralInRange<std::size_t>(0, 300));
  }
  const std::string bytes = data.ConsumeRemainingBytesAsString();
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (const std::size_t length : cuts) {
    if (from >= bytes.size()) {
      break;
    }
    pieces.push_back(bytes.substr(from, length));
    from += length;
  }
  if (from < bytes.size()) {
    pieces.push_back(bytes.substr(from));
  }
  std::vector<std::string> single;
  for (const char byte : bytes) {
    single.emplace_back(1, byte);
  }
  const Events whole = decodeInPieces(term, {bytes});
  for (const auto* split : {&pieces, &single}) {
    const Events cut = decodeInPieces(term, *split);
    if (!(cut == whole)) {
      std::fprintf(stderr, "TERM=%s\n", term);
      for (const std::string& piece : *split) {
        std::fprintf(stderr, "piece [%s]\n", escaped(piece).c_str());
      }
      std::fprintf(stderr, "whole: keys %s, %zu mouse\ncut:   keys %s, %zu mouse\n", keysText(whole.keys).c_str(),
                   whole.mice.size(), keysText(cut.keys).c_str(), cut.mice.size());
      fail(split == &pieces ? "the events depend on where the bytes were cut"
                            : "the events differ when the bytes come one by one");
    }
  }
  for (const console::KeyPair& key : whole.keys) {
    checkPollForm(console::fullKeyString(key));
  }
}

// ----- TOKENS ------------------------------------------------------------------------------

struct Token {
  std::string bytes;
  bool needsPause = false;  // also the start of a longer sequence: only a pause ends it
  bool mouse = false;       // a mouse report: one mouse event and no key
};

// Complete sequences as terminals send them; each is one key, or a report with no key.
const std::vector<std::string>& fixedTokens() {
  static const std::vector<std::string> tokens = {
      "\x1bOP", "\x1bOS", "\x1b[15~", "\x1b[21~", "\x1b[23~", "\x1b[24~", "\x1b[1;2P", "\x1b[15;2~",
      "\x1b[1;5P", "\x1b[21;3~", "\x1b[24;5~", "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1bOA",
      "\x1b[1;5D", "\x1b[1;3A", "\x1b[1;2A", "\x1b[H", "\x1b[F", "\x1bOH", "\x1b[1;5H", "\x1b[E",
      "\x1b[Z", "\x1b[2~", "\x1b[3~", "\x1b[5~", "\x1b[6~", "\x1b[1~", "\x1b[4~", "\x1b[11~",
      "\x1b[5;5~", "\x1b[3;5~", "\x1b[2;3~", "\x1b[7~", "\x1b[8~", "\x1b[25~", "\x1b[34~",
      "\x1b[23$", "\x1b[24$", "\x1b[11^", "\x1b[12@", "\x1b[3^", "\x1b[3$", "\x1bOd", "\x1bOa",
      "\x1b[a", "\x1b[d", "\x1b\x1b[A", "\x1b\x1bOd", "\x1bO2P", "\x1bO5A", "\x1b[[A", "\x1b[[E",
      "\x1bx", "\x1bq", "\x1bM", "\x1bo", "\x1b" "1", "\x1b-", "\x1b\r", "\x1b\x7f", "\x1b\t",
      "\x1b[57362u", "\x1b[I", "\x1b[O", "\x1b[?62;1c", "\x1b[99z", "\xc3\xa9", "\xc2\xa3",
      "\xce\xb1", "\xe2\x98\xba", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\x7f", "\x08", "\t",
      "\r", "\n", std::string(1, '\0'), "\x03", "\x1a", "\x1c", "\x1f"};
  return tokens;
}

// Sequences that are also the beginning of longer ones: Esc, Alt+Esc, Alt+[, Alt+Shift+O.
const std::array<const char*, 4> PAUSED_TOKENS = {"\x1b", "\x1b\x1b", "\x1b[", "\x1bO"};

Token pickToken(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 5)) {
    case 0:
    case 1: {
      const auto& tokens = fixedTokens();
      return {tokens[data.ConsumeIntegralInRange<std::size_t>(0, tokens.size() - 1)]};
    }
    case 2:
      return {std::string(1, static_cast<char>(data.ConsumeIntegralInRange(0x20, 0x7E)))};
    case 3: {
      // An X10 mouse report with printable coordinate bytes.
      constexpr std::array<int, 6> BUTTONS = {0, 1, 2, 3, 64, 65};
      std::string report = "\x1b[M";
      report += static_cast<char>(32 + BUTTONS[data.ConsumeIntegralInRange<std::size_t>(0, 5)]);
      report += static_cast<char>(data.ConsumeIntegralInRange(33, 126));
      report += static_cast<char>(data.ConsumeIntegralInRange(33, 126));
      return {report, false, true};
    }
    case 4: {
      // An SGR mouse report.
      constexpr std::array<int, 5> BUTTONS = {0, 1, 2, 64, 65};
      std::string report = "\x1b[<" + std::to_string(BUTTONS[data.ConsumeIntegralInRange<std::size_t>(0, 4)]);
      report += ';' + std::to_string(data.ConsumeIntegralInRange(1, 300));
      report += ';' + std::to_string(data.ConsumeIntegralInRange(1, 300));
      report += data.ConsumeBool() ? 'M' : 'm';
      return {report, false, true};
    }
    default:
      return {PAUSED_TOKENS[data.ConsumeIntegralInRange<std::size_t>(0, PAUSED_TOKENS.size() - 1)], true};
  }
}

// How many bytes of `bytes` make it a report begun, whose rest may come after any gap shorter
// than the quiet time; 0 when it never is one.
std::size_t begunAt(const std::string& bytes) {
  const std::size_t csi = bytes.starts_with("\x1b[") ? 2 : bytes.starts_with("\x1b\x1b[") ? 3 : 0;
  if (csi == 0 || bytes.size() <= csi) {
    return 0;
  }
  const auto next = static_cast<unsigned char>(bytes[csi]);
  return (next >= 0x20 && next <= 0x3F) || next == 'M' ? csi + 1 : 0;
}

// What one sequence gives on its own; the decoder is left empty for the next one.
Events expectedOf(console::TerminalInput& oracle, const std::string& bytes) {
  Events events;
  oracle.feed(bytes);
  take(oracle, 1s, events);
  if (oracle.pendingDeadline()) {
    take(oracle, *oracle.pendingDeadline(), events);
  }
  check(!oracle.pendingDeadline(), "one sequence on its own left bytes held");
  return events;
}

console::TerminalInput& oracleFor(std::size_t termIndex) {
  static std::map<std::size_t, console::TerminalInput> oracles;
  auto found = oracles.find(termIndex);
  if (found == oracles.end()) {
    found = oracles.emplace(termIndex, decoderFor(TERMS[termIndex])).first;
  }
  return found->second;
}

void runTokens(FuzzedDataProvider& data, std::size_t termIndex) {
  console::TerminalInput& oracle = oracleFor(termIndex);
  Events expected;
  std::vector<Arrival> arrivals;
  nanoseconds at{0};
  constexpr nanoseconds INSIDE_BUDGET = 15ms;  // well inside the wait time
  const int tokenCount = data.ConsumeIntegralInRange(1, 60);
  bool pauseOwed = false;
  for (int t = 0; t < tokenCount && data.remaining_bytes() > 0; ++t) {
    const Token token = pickToken(data);
    const Events own = expectedOf(oracle, token.bytes);
    if (token.mouse && (!own.keys.empty() || own.mice.size() != 1)) {
      std::fprintf(stderr, "TERM=%s report [%s]: keys %s, %zu mouse\n", TERMS[termIndex], escaped(token.bytes).c_str(),
                   keysText(own.keys).c_str(), own.mice.size());
      fail("a mouse report is not one mouse event and no key");
    }
    expected.keys.insert(expected.keys.end(), own.keys.begin(), own.keys.end());
    expected.mice.insert(expected.mice.end(), own.mice.begin(), own.mice.end());
    // The pause before the sequence; after a paused token it must outlast the wait time.
    nanoseconds pause = pickPause(data);
    if (pauseOwed) {
      pause = std::max(pause, nanoseconds{console::ESCAPE_WAIT_TIME + 1ms});
    }
    at += pause;
    // The sequence itself, in pieces, with at most INSIDE_BUDGET from its first piece to the
    // byte that begins a report (a control sequence's first parameter or intermediate byte, the M
    // of ESC [ M), and after that any gap shorter than the quiet time, as over a slow link.
    const std::size_t begun = begunAt(token.bytes);
    nanoseconds inside{0};
    std::size_t from = 0;
    while (from < token.bytes.size()) {
      const std::size_t length =
          data.ConsumeBool() ? token.bytes.size() - from
                             : data.ConsumeIntegralInRange<std::size_t>(1, token.bytes.size() - from);
      if (from > 0 && begun > 0 && from >= begun) {
        at += std::chrono::microseconds(data.ConsumeIntegralInRange<long>(
            0, std::chrono::microseconds(console::QUIET_TIME).count() - 1));
      } else if (from > 0) {
        const nanoseconds step = std::chrono::microseconds(data.ConsumeIntegralInRange(0, 4000));
        const nanoseconds allowed = std::min(step, INSIDE_BUDGET - inside);
        inside += allowed;
        at += allowed;
      }
      if (!arrivals.empty() && arrivals.back().at == at) {
        arrivals.back().bytes += token.bytes.substr(from, length);
      } else {
        arrivals.push_back({at, token.bytes.substr(from, length)});
      }
      from += length;
    }
    pauseOwed = token.needsPause;
  }

  SimClock clock(arrivals);
  SimTerminal terminal(arrivals, clock);
  Events seen;
  console::TerminalKeyboard keyboard(
      terminal, clock, decoderFor(TERMS[termIndex]),
      {.arrival = {}, .mouse = [&seen](const console::MouseEvent& mouse) { seen.mice.push_back(mouse); }});
  platform::Wait wait(clock);
  console::KeyWait keys(keyboard, wait);
  std::vector<console::KeyString> read;
  std::vector<bool> readByWait;
  static const bool tracing = std::getenv("LEDBOARD_FUZZ_TRACE") != nullptr;
  auto keep = [&read, &readByWait, &clock](const console::KeyString& key, bool byWait) {
    if (tracing) {
      std::fprintf(stderr, "%9.3f ms %s -> [%s]\n", std::chrono::duration<double, std::milli>(clock.monotonic()).count(),
                   byWait ? "waitKey" : "pollKey", escaped(key).c_str());
    }
    if (!key.empty()) {
      read.push_back(key);
      readByWait.push_back(byWait);
    }
  };
  // The program's reads, as the switch wait and the menu make them: each pumps the terminal
  // first, and every nap wakes for input.
  try {
    for (int step = 0; step < 100'000; ++step) {
      if (terminal.allArrived() && read.size() >= expected.keys.size()) {
        break;
      }
      if (data.remaining_bytes() == 0) {
        keep(keys.pollKey(), false);
        keys.awaitInput(clock.monotonic() + 1s, nullptr);
        continue;
      }
      switch (data.ConsumeIntegralInRange(0, 4)) {
        case 0:
          keep(keys.pollKey(), false);
          keys.awaitInput(clock.monotonic() + std::chrono::microseconds(1000), nullptr);
          break;
        case 1:
          keep(terminal.waitKey(keys), true);
          break;
        case 2:
          keys.awaitInput(clock.monotonic() + pickPause(data), nullptr);
          break;
        case 3: {
          const nanoseconds pause = pickPause(data);
          if (tracing) {
            std::fprintf(stderr, "%9.3f ms sleepUntil +%.3f ms\n",
                         std::chrono::duration<double, std::milli>(clock.monotonic()).count(),
                         std::chrono::duration<double, std::milli>(pause).count());
          }
          keys.sleepUntil(clock.monotonic() + pause);
          break;
        }
        default:
          keep(keys.pollKey(), false);
      }
    }
    for (int round = 0; round < 4; ++round) {
      keys.awaitInput(clock.monotonic() + 100ms, nullptr);
      for (console::KeyString key = keys.pollKey(); !key.empty(); key = keys.pollKey()) {
        keep(key, false);
      }
    }
  } catch (const TerminalGone&) {
    if (tracing) {
      std::fprintf(stderr, "the terminal has nothing more\n");
    }
  }

  const auto dump = [&](const char* what) {
    std::fprintf(stderr, "TERM=%s\n", TERMS[termIndex]);
    for (const Arrival& arrival : arrivals) {
      std::fprintf(stderr, "at %9.3f ms [%s]\n", std::chrono::duration<double, std::milli>(arrival.at).count(),
                   escaped(arrival.bytes).c_str());
    }
    std::fprintf(stderr, "expected keys %s, %zu mouse\nread:", keysText(expected.keys).c_str(), expected.mice.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      std::fprintf(stderr, " [%s]%s", escaped(read[i]).c_str(), readByWait[i] ? "w" : "");
    }
    std::fprintf(stderr, ", %zu mouse\n", seen.mice.size());
    fail(what);
  };
  // Keys past the type-ahead queue's bound are dropped with the bell: then those read are the
  // sequences' keys with some left out, in order; otherwise all of them.
  const bool dropped = terminal.bells() > 0;
  if (dropped ? read.size() > expected.keys.size() : read.size() != expected.keys.size()) {
    dump("more or fewer keys than the sequences hold");
  }
  for (std::size_t i = 0, j = 0; i < read.size(); ++i, ++j) {
    const auto want = [&](std::size_t k) {
      return readByWait[i] ? console::shortKeyString(expected.keys[k]) : console::fullKeyString(expected.keys[k]);
    };
    while (dropped && j < expected.keys.size() && read[i] != want(j)) {
      ++j;
    }
    if (j == expected.keys.size() || read[i] != want(j)) {
      dump(dropped ? "a key read that is not among the sequences' keys, in order"
                   : "a key differs from what its sequence gives on its own");
    }
  }
  if (!(seen.mice == expected.mice)) {
    dump("mouse events differ from the reports sent");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
#ifdef LEDBOARD_FUZZ_TOKENIZER_ONLY
  runTokenizer(bytes, size);
  return 0;
#endif
  FuzzedDataProvider data(bytes, size);
  // The tokenizer alone first, on the same input read its own way.
  runTokenizer(bytes, size);
  const int run = data.ConsumeIntegralInRange(0, 2);
  const std::size_t termIndex = data.ConsumeIntegralInRange<std::size_t>(0, TERMS.size() - 1);
  switch (run) {
    case 0:
      runRawTimed(data, TERMS[termIndex]);
      break;
    case 1:
      runRawSplit(data, TERMS[termIndex]);
      break;
    default:
      runTokens(data, termIndex);
  }
  return 0;
}
