#include "console/input/terminal_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/input_event_printing.h"

namespace console {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds START{std::chrono::seconds{1000}};

InputEvent key(std::uint8_t character, std::uint8_t scanCode) { return KeyPair{character, scanCode}; }
InputEvent ext(std::uint8_t scanCode) { return KeyPair{0, scanCode}; }
InputEvent mouse(int button, bool pressed, int row, int column) {
  return MouseEvent{button, pressed, row, column};
}

// An X10 mouse report: ESC [ M, then button, column and row, each offset by 32.
std::string x10Report(int buttonCode, int row, int column) {
  return std::string("\x1b[M") + static_cast<char>(32 + buttonCode) + static_cast<char>(32 + column) +
         static_cast<char>(32 + row);
}

std::vector<InputEvent> drain(TerminalInput& decoder, nanoseconds now) {
  std::vector<InputEvent> events;
  while (auto event = decoder.next(now)) {
    events.push_back(*event);
  }
  return events;
}

// `pieces` arriving `gap` apart at a reader that, like the program's one wait, also looks again
// at each moment the decoder is due; then every wait run out. The events of it all.
std::vector<InputEvent> readAtGaps(TerminalInput& decoder, const std::vector<std::string>& pieces, nanoseconds gap) {
  std::vector<InputEvent> events;
  const auto read = [&](nanoseconds at) {
    const auto more = drain(decoder, at);
    events.insert(events.end(), more.begin(), more.end());
  };
  nanoseconds now = START;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    decoder.feed(pieces[i]);
    read(now);
    const bool last = i + 1 == pieces.size();
    for (auto due = decoder.pendingDeadline(); due && (last || *due < now + gap); due = decoder.pendingDeadline()) {
      read(*due);
    }
    now += gap;
  }
  return events;
}

struct Case {
  std::string name;
  std::string bytes;
  std::vector<InputEvent> expected;
};

// Byte sequences as terminals send them, and what the PC keyboard would have given.
const std::vector<Case>& sequenceTable() {
  static const std::vector<Case> table = {
      // xterm and its descendants (gnome-terminal, konsole, tmux, screen, ...).
      {"xterm F1", "\x1bOP", {ext(59)}},
      {"xterm F4", "\x1bOS", {ext(62)}},
      {"xterm F5", "\x1b[15~", {ext(63)}},
      {"xterm F10", "\x1b[21~", {ext(68)}},
      {"xterm F11", "\x1b[23~", {ext(133)}},
      {"xterm F12", "\x1b[24~", {ext(134)}},
      {"xterm Shift+F1", "\x1b[1;2P", {ext(84)}},
      {"xterm Shift+F5", "\x1b[15;2~", {ext(88)}},
      {"xterm Ctrl+F1", "\x1b[1;5P", {ext(94)}},
      {"xterm Alt+F10", "\x1b[21;3~", {ext(113)}},
      {"xterm Shift+F11", "\x1b[23;2~", {ext(135)}},
      {"xterm Ctrl+F12", "\x1b[24;5~", {ext(138)}},
      {"xterm Alt+F12", "\x1b[24;3~", {ext(140)}},
      {"xterm Up", "\x1b[A", {ext(72)}},
      {"xterm Down", "\x1b[B", {ext(80)}},
      {"xterm Right", "\x1b[C", {ext(77)}},
      {"xterm Left", "\x1b[D", {ext(75)}},
      {"xterm application Up", "\x1bOA", {ext(72)}},
      {"xterm Ctrl+Left", "\x1b[1;5D", {ext(115)}},
      {"xterm Ctrl+Right", "\x1b[1;5C", {ext(116)}},
      {"xterm Ctrl+Up", "\x1b[1;5A", {ext(141)}},
      {"xterm Alt+Up", "\x1b[1;3A", {ext(152)}},
      {"xterm Shift+Up", "\x1b[1;2A", {ext(72)}},
      {"xterm Home", "\x1b[H", {ext(71)}},
      {"xterm End", "\x1b[F", {ext(79)}},
      {"xterm application Home", "\x1bOH", {ext(71)}},
      {"xterm application End", "\x1bOF", {ext(79)}},
      {"xterm Ctrl+Home", "\x1b[1;5H", {ext(119)}},
      {"xterm Ctrl+End", "\x1b[1;5F", {ext(117)}},
      {"xterm keypad 5", "\x1b[E", {ext(76)}},
      {"Shift+Tab", "\x1b[Z", {ext(15)}},
      // VT220 editing keypad and function keys (also the Linux console and rxvt).
      {"VT220 Insert", "\x1b[2~", {ext(82)}},
      {"VT220 Delete", "\x1b[3~", {ext(83)}},
      {"VT220 PgUp", "\x1b[5~", {ext(73)}},
      {"VT220 PgDn", "\x1b[6~", {ext(81)}},
      {"VT220 Find as Home", "\x1b[1~", {ext(71)}},
      {"VT220 Select as End", "\x1b[4~", {ext(79)}},
      {"VT220 F1", "\x1b[11~", {ext(59)}},
      {"VT220 F2", "\x1b[12~", {ext(60)}},
      {"Ctrl+PgUp", "\x1b[5;5~", {ext(132)}},
      {"Ctrl+PgDn", "\x1b[6;5~", {ext(118)}},
      {"Ctrl+Delete", "\x1b[3;5~", {ext(147)}},
      {"Alt+Insert", "\x1b[2;3~", {ext(162)}},
      // rxvt and urxvt.
      {"rxvt Home", "\x1b[7~", {ext(71)}},
      {"rxvt End", "\x1b[8~", {ext(79)}},
      {"rxvt Shift+F3", "\x1b[25~", {ext(86)}},
      {"rxvt Shift+F10", "\x1b[34~", {ext(93)}},
      {"rxvt Shift+F11", "\x1b[23$", {ext(135)}},
      {"rxvt Shift+F12", "\x1b[24$", {ext(136)}},
      {"rxvt Ctrl+F1", "\x1b[11^", {ext(94)}},
      {"rxvt Ctrl+F12", "\x1b[24^", {ext(138)}},
      {"rxvt Ctrl+Shift+F2: Ctrl wins", "\x1b[12@", {ext(95)}},
      {"rxvt Ctrl+Delete", "\x1b[3^", {ext(147)}},
      {"rxvt Shift+Delete", "\x1b[3$", {ext(83)}},
      {"rxvt Ctrl+Left", "\x1bOd", {ext(115)}},
      {"rxvt Ctrl+Right", "\x1bOc", {ext(116)}},
      {"rxvt Ctrl+Up", "\x1bOa", {ext(141)}},
      {"rxvt Ctrl+Down", "\x1bOb", {ext(145)}},
      {"rxvt Shift+Up", "\x1b[a", {ext(72)}},
      {"rxvt Alt+Up", "\x1b\x1b[A", {ext(152)}},
      {"rxvt Alt+Ctrl+Left: Alt wins", "\x1b\x1bOd", {ext(155)}},
      {"old xterm Shift+F1", "\x1bO2P", {ext(84)}},
      {"old xterm Ctrl+Up", "\x1bO5A", {ext(141)}},
      // The Linux console's F1 to F5.
      {"Linux F1", "\x1b[[A", {ext(59)}},
      {"Linux F2", "\x1b[[B", {ext(60)}},
      {"Linux F3", "\x1b[[C", {ext(61)}},
      {"Linux F4", "\x1b[[D", {ext(62)}},
      {"Linux F5", "\x1b[[E", {ext(63)}},
      // Alt as an Esc prefix.
      {"Alt+X", "\x1bx", {ext(45)}},
      {"Alt+Q", "\x1bq", {ext(16)}},
      {"Alt+Shift+M", "\x1bM", {ext(50)}},
      {"Alt+O", "\x1bo", {ext(24)}},
      {"Alt+1", "\x1b" "1", {ext(120)}},
      {"Alt+0", "\x1b" "0", {ext(129)}},
      {"Alt+-", "\x1b-", {ext(130)}},
      {"Alt+=", "\x1b=", {ext(131)}},
      {"Alt+[", "\x1b[", {}},  // left unfinished: see the timed tests
      {"Alt+Enter", "\x1b\r", {ext(28)}},
      {"Alt+Backspace", "\x1b\x7f", {ext(14)}},
      // Control codes and the keys that send them.
      {"Ctrl+A", "\x01", {key(1, 30)}},
      {"Ctrl+C", "\x03", {key(3, 46)}},
      {"Ctrl+G", "\x07", {key(7, 34)}},
      {"Ctrl+K", "\x0b", {key(11, 37)}},
      {"Ctrl+L", "\x0c", {key(12, 38)}},
      {"Ctrl+P", "\x10", {key(16, 25)}},
      {"Ctrl+S", "\x13", {key(19, 31)}},
      {"Ctrl+Z", "\x1a", {key(26, 44)}},
      {"Ctrl+\\", "\x1c", {key(28, 43)}},
      {"Ctrl+]", "\x1d", {key(29, 27)}},
      {"Ctrl+^", "\x1e", {key(30, 7)}},
      {"Ctrl+_", "\x1f", {key(31, 12)}},
      {"Ctrl+Space", std::string(1, '\0'), {ext(3)}},
      {"Backspace as DEL", "\x7f", {key(8, 14)}},
      {"Backspace as BS", "\x08", {key(8, 14)}},
      {"Tab", "\t", {key(9, 15)}},
      {"Enter (CR)", "\r", {key(13, 28)}},
      {"Ctrl+J (LF)", "\n", {key(10, 36)}},
      // Characters.
      {"a", "a", {key('a', 30)}},
      {"C", "C", {key('C', 46)}},
      {"d", "d", {key('d', 32)}},
      {"space", " ", {key(' ', 57)}},
      {"e acute", "\xc3\xa9", {key(130, 0)}},
      {"pound", "\xc2\xa3", {key(156, 0)}},
      {"alpha", "\xce\xb1", {key(224, 0)}},
      {"smiley", "\xe2\x98\xba", {key(1, 0)}},
      {"CJK character: no key", "\xe4\xb8\xad", {}},
      {"emoji: no key", "\xf0\x9f\x98\x80", {}},
      {"invalid byte: no key", "\xff", {}},
      {"Pause as kitty reports it", "\x1b[57362u", {ext(0)}},
      // Several keys in one read come out in order.
      {"keys in order", "a\x1b[Ab\r", {key('a', 30), ext(72), key('b', 48), key(13, 28)}},
      {"F-key then Alt+letter", "\x1b[[A\x1bx", {ext(59), ext(45)}},
      // Mouse reports (X10 form, as CSI ? 1000 h gives them) are mouse events, never keys.
      {"X10 left press", x10Report(0, 5, 10), {mouse(1, true, 5, 10)}},
      {"X10 release", x10Report(3, 5, 10), {mouse(0, false, 5, 10)}},
      {"X10 right press at the corner", x10Report(2, 25, 80), {mouse(3, true, 25, 80)}},
      {"X10 report with letter bytes", x10Report(0, 65, 68), {mouse(1, true, 65, 68)}},
      {"X10 click then a key", x10Report(0, 1, 1) + x10Report(3, 1, 1) + "d",
       {mouse(1, true, 1, 1), mouse(0, false, 1, 1), key('d', 32)}},
      {"SGR press", "\x1b[<0;10;5M", {mouse(1, true, 5, 10)}},
      {"SGR release", "\x1b[<0;10;5m", {mouse(1, false, 5, 10)}},
      // Reports that are neither.
      {"focus in", "\x1b[I", {}},
      {"focus out", "\x1b[O", {}},
      {"cursor position report", "\x1b[?5;1R", {}},
      {"device attributes", "\x1b[?62;1c", {}},
      {"unknown CSI between keys", "x\x1b[99zy", {key('x', 45), key('y', 21)}},
      // Malformed sequences: no key, and nothing joined to what follows.
      {"xterm key form with empty parameters", "x\x1b[27;;;~y", {key('x', 45), key('y', 21)}},
      {"xterm key form behind leading zeros", "x\x1b[0027~y", {key('x', 45), key('y', 21)}},
      {"SGR report without its numbers", "\x1b[<;;Mx", {key('x', 45)}},
      {"Linux F-key cut off by a stray byte", "\x1b[[\xff" "A", {key('A', 30)}},
      // No key starts with three Escs: the first is an Esc of its own.
      {"three Escs and a letter", "\x1b\x1b\x1bx", {key(27, 1), key(27, 1), ext(45)}},
      {"Esc, then Alt+Up", "\x1b\x1b\x1b[A", {key(27, 1), ext(152)}},
  };
  return table;
}

class EachTerminal : public testing::TestWithParam<const char*> {};

TEST_P(EachTerminal, SequencesInOneRead) {
  for (const Case& c : sequenceTable()) {
    TerminalInput decoder = TerminalInput::forTerminal(GetParam());
    decoder.feed(c.bytes);
    EXPECT_EQ(drain(decoder, START), c.expected) << c.name;
    if (c.name != "Alt+[") {
      EXPECT_FALSE(decoder.pendingDeadline().has_value()) << c.name << ": bytes held back";
    }
  }
}

// A sequence that arrives a byte at a time, within the wait time, is still one key.
TEST_P(EachTerminal, SequencesByteByByte) {
  for (const Case& c : sequenceTable()) {
    TerminalInput decoder = TerminalInput::forTerminal(GetParam());
    std::vector<InputEvent> events;
    nanoseconds now = START;
    for (const char byte : c.bytes) {
      decoder.feed(std::string_view(&byte, 1));
      const auto more = drain(decoder, now);
      events.insert(events.end(), more.begin(), more.end());
      now += milliseconds{1};
    }
    EXPECT_EQ(events, c.expected) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, EachTerminal,
                         testing::Values("xterm-256color", "xterm", "screen", "tmux-256color",
                                         "linux", "rxvt-unicode", "vt220", "", "no-such-terminal"),
                         [](const testing::TestParamInfo<const char*>& testCase) {
                           std::string name = testCase.param[0] ? testCase.param : "empty";
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(TerminalInput, LoneEscBecomesEscAfterTheWaitTime) {
  TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
  decoder.feed("\x1b");
  EXPECT_EQ(decoder.next(START), std::nullopt);
  EXPECT_EQ(decoder.pendingDeadline(), START + ESCAPE_WAIT_TIME);
  EXPECT_EQ(decoder.next(START + ESCAPE_WAIT_TIME - nanoseconds{1}), std::nullopt);
  EXPECT_EQ(decoder.next(START + ESCAPE_WAIT_TIME), key(27, 1));
  EXPECT_EQ(decoder.next(START + ESCAPE_WAIT_TIME), std::nullopt);
  EXPECT_FALSE(decoder.pendingDeadline().has_value());
}

// The wait runs from the arrival of the sequence's first byte, not from the latest piece.
TEST(TerminalInput, PiecesDoNotExtendTheWait) {
  TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
  decoder.feed("\x1b");
  EXPECT_EQ(decoder.next(START), std::nullopt);
  decoder.feed("[");
  EXPECT_EQ(decoder.next(START + milliseconds{10}), std::nullopt);
  EXPECT_EQ(decoder.pendingDeadline(), START + ESCAPE_WAIT_TIME);
  decoder.feed("A");
  EXPECT_EQ(drain(decoder, START + milliseconds{19}), std::vector<InputEvent>{ext(72)});
}

// A report that ends without a key (and is dropped) hands the wait on to the sequence that
// follows it in the same read: that one gets its own full wait.
TEST(TerminalInput, SequenceAfterADroppedReportGetsItsOwnWait) {
  TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
  decoder.feed("\x1b[?62;1");
  EXPECT_TRUE(drain(decoder, START).empty());
  decoder.feed("c\x1b[");
  EXPECT_TRUE(drain(decoder, START + milliseconds{15}).empty());
  EXPECT_TRUE(drain(decoder, START + milliseconds{25}).empty());
  decoder.feed("A");
  EXPECT_EQ(drain(decoder, START + milliseconds{26}), std::vector<InputEvent>{ext(72)});
}

// Bytes that arrived within the wait time finish the sequence even when next() runs late.
TEST(TerminalInput, LateCallStillSeesTheWholeSequence) {
  TerminalInput decoder = TerminalInput::forTerminal("rxvt-unicode");
  decoder.feed("\x1b[2");
  EXPECT_EQ(decoder.next(START), std::nullopt);
  decoder.feed("3$");
  EXPECT_EQ(drain(decoder, START + milliseconds{50}), std::vector<InputEvent>{ext(135)});
}

TEST(TerminalInput, UnfinishedSequenceIsTakenAsTypedAfterTheWait) {
  struct Timed {
    std::string bytes;
    std::vector<InputEvent> expected;
    std::vector<InputEvent> atOnce = {};  // what is known before the wait runs out
    milliseconds wait = ESCAPE_WAIT_TIME;
  };
  const Timed cases[] = {
      {"\x1b[", {ext(26)}},                     // Alt+[
      {"\x1b\x1b", {ext(1)}},                   // Alt+Esc
      {"\x1b\x1b\x1b", {ext(1)}, {key(27, 1)}},  // Esc at once (no key starts with three), Alt+Esc
      {"\x1bO", {ext(24)}},                     // Alt+Shift+O
      // Half a UTF-8 character: begun, it waits as a report does, then is no key.
      {"\xc3", {}, {}, QUIET_TIME},
      {"\x1b\xc3", {key(27, 1)}, {}, QUIET_TIME},  // Esc, and half a character
  };
  for (const Timed& c : cases) {
    TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
    decoder.feed(c.bytes);
    EXPECT_EQ(drain(decoder, START), c.atOnce);
    EXPECT_EQ(drain(decoder, START + c.wait), c.expected);
    EXPECT_FALSE(decoder.pendingDeadline().has_value());
    decoder.feed("z");
    EXPECT_EQ(drain(decoder, START + c.wait), std::vector<InputEvent>{key('z', 44)});
  }
}

// Reports as terminals send them, cut across reads with gaps longer than the Esc wait, as over
// SSH: once begun (a string's introducer and first byte, a sequence's parameter bytes) each
// belongs to itself through its end, so no piece of it is a key, and a key typed after it is.
TEST(TerminalInput, ReportsCutAcrossReadsGiveNoKey) {
  struct Cut {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<InputEvent> expected = {};
  };
  const Cut cases[] = {
      {"OSC 11 colour", {"\x1b]11;rgb:1e1e", "/1e1e/1e1e\x07"}},
      {"OSC 11 colour to ST, cut in ST", {"\x1b]1", "1;rgb:1e1e/1e1e/1e1e\x1b", "\\"}},
      {"DA", {"\x1b[?62;22", "c"}},
      {"DA at its marker", {"\x1b[?", "62;", "22c"}},
      {"DCS", {"\x1bP1$r0", "m\x1b\\"}},
      {"APC, cut in ST", {"\x1b_Gi=31;OK\x1b", "\\"}},
      {"APC at its first byte", {"\x1b_G", "i=31;OK\x1b\\"}},
      {"PM", {"\x1b^a", "b\x07"}},
      {"SOS", {"\x1bXa", "b\x1b\\"}},
      {"cursor position", {"\x1b[12;4", "0R"}},
      {"SGR mouse", {"\x1b[<0;10;", "5M"}, {mouse(1, true, 5, 10)}},
      {"SGR mouse in three", {"\x1b[<0", ";10;5", "m"}, {mouse(1, false, 5, 10)}},
      {"X10 mouse", {"\x1b[M", x10Report(0, 5, 10).substr(3)}, {mouse(1, true, 5, 10)}},
      {"a key report", {"\x1b[1;5", "A"}, {ext(141)}},
      {"a long report in many pieces", {"\x1b]0;", std::string(300, 't'), std::string(300, 't'), "\x07"}},
  };
  for (const milliseconds gap : {milliseconds{25}, milliseconds{50}}) {
    for (const Cut& c : cases) {
      TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
      std::vector<std::string> pieces = c.pieces;
      pieces.push_back("x");
      std::vector<InputEvent> expected = c.expected;
      expected.push_back(key('x', 45));
      EXPECT_EQ(readAtGaps(decoder, pieces, gap), expected) << c.name << " at gaps of " << gap.count() << " ms";
    }
  }
}

// Alt with the first byte of a report, typed alone, stays a key: only what follows at once
// makes a report of it.
TEST(TerminalInput, ReportIntroducersTypedAloneAreAltKeys) {
  const std::pair<std::string, InputEvent> cases[] = {
      {"\x1b]", ext(27)}, {"\x1bP", ext(25)}, {"\x1b_", ext(130)}, {"\x1b[", ext(26)}, {"\x1bO", ext(24)}};
  for (const auto& [bytes, alt] : cases) {
    TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
    decoder.feed(bytes);
    EXPECT_TRUE(drain(decoder, START).empty());
    EXPECT_EQ(drain(decoder, START + ESCAPE_WAIT_TIME), std::vector<InputEvent>{alt}) << testing::PrintToString(bytes);
    decoder.feed("1");  // typed after the Esc wait: a key of its own
    EXPECT_EQ(drain(decoder, START + ESCAPE_WAIT_TIME + milliseconds{5}), std::vector<InputEvent>{key('1', 2)})
        << testing::PrintToString(bytes);
  }
}

// A report begun and never ended is given up once nothing has come for the quiet time, with no
// key of it; a key typed after that quiet is read, and so is an Esc left at a string's end.
TEST(TerminalInput, AReportThatNeverEndsIsGivenUpAfterTheQuietTime) {
  for (const std::string begun : {"\x1b[?62;2", "\x1b]11;rgb:1e", "\x1b]11;rgb:1e\x1b", "\x1b[M!"}) {
    TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
    decoder.feed(begun);
    EXPECT_TRUE(drain(decoder, START).empty());
    EXPECT_TRUE(drain(decoder, START + QUIET_TIME - milliseconds{1}).empty()) << testing::PrintToString(begun);
    ASSERT_EQ(decoder.pendingDeadline(), START + QUIET_TIME) << testing::PrintToString(begun);
    const std::vector<InputEvent> left =
        begun.back() == '\x1b' ? std::vector<InputEvent>{key(27, 1)} : std::vector<InputEvent>{};
    EXPECT_EQ(drain(decoder, START + QUIET_TIME), left) << testing::PrintToString(begun);
    EXPECT_FALSE(decoder.pendingDeadline()) << testing::PrintToString(begun);
    decoder.feed("x");
    EXPECT_EQ(drain(decoder, START + QUIET_TIME), std::vector<InputEvent>{key('x', 45)});
  }
}

// Sequences longer than any terminal sends, arriving in pieces further apart than the Esc wait:
// dropped through their end, none of their bytes a key; the key after them is read.
TEST(TerminalInput, OverlongSequencesInPiecesAreDroppedThroughTheirEnd) {
  struct Overlong {
    const char* name;
    std::string bytes;
    std::size_t piece;
    milliseconds gap;
  };
  const Overlong cases[] = {
      {"a 10,003-byte CSI in 4 KiB pieces", "\x1b[" + std::string(10'000, '1') + "A", 4096, milliseconds{30}},
      {"a 3 KB OSC in 1 KiB pieces", "\x1b]0;" + std::string(3'000, 'd') + "\x07", 1024, milliseconds{30}},
      {"a 3 KB DCS to ST, a byte every 10 ms", "\x1bP" + std::string(3'000, 'd') + "\x1b\\", 1, milliseconds{10}},
  };
  for (const Overlong& c : cases) {
    TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
    const std::string bytes = c.bytes + "x";
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += c.piece) {
      pieces.push_back(bytes.substr(at, c.piece));
    }
    EXPECT_EQ(readAtGaps(decoder, pieces, c.gap), std::vector<InputEvent>{key('x', 45)}) << c.name;
    EXPECT_FALSE(decoder.pendingDeadline()) << c.name;
  }
}

TEST(TerminalInput, EscPressedTwiceWithAPauseGivesTwoEscs) {
  TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
  decoder.feed("\x1b");
  EXPECT_TRUE(drain(decoder, START).empty());
  EXPECT_EQ(drain(decoder, START + milliseconds{25}), std::vector<InputEvent>{key(27, 1)});
  decoder.feed("\x1b");
  EXPECT_TRUE(drain(decoder, START + milliseconds{200}).empty());
  EXPECT_EQ(decoder.pendingDeadline(), START + milliseconds{200} + ESCAPE_WAIT_TIME);
  EXPECT_EQ(drain(decoder, START + milliseconds{220}), std::vector<InputEvent>{key(27, 1)});
}

// Once a lone Esc has been read, a '[' typed after it is a key, whatever follows it.
TEST(TerminalInput, BracketAfterAnEscAlreadyReadStartsNoSequence) {
  for (const std::string after : {"\x01", "\x1b" "1", "\x7f"}) {
    TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
    decoder.feed("\x1b");
    EXPECT_TRUE(drain(decoder, START).empty());
    EXPECT_EQ(drain(decoder, START + ESCAPE_WAIT_TIME), std::vector<InputEvent>{key(27, 1)});
    decoder.feed("[" + after);
    const std::vector<InputEvent> keys = drain(decoder, START + 2 * ESCAPE_WAIT_TIME);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), key('[', 26)) << "'[' lost before byte " << int(after[0]);
    EXPECT_EQ(keys.size(), 2U);
  }
}

// A long type-ahead in one read: nothing lost, nothing reordered.
TEST(TerminalInput, LongTypeAheadKeepsEveryKeyInOrder) {
  TerminalInput decoder = TerminalInput::forTerminal("xterm-256color");
  std::string bytes;
  std::vector<InputEvent> expected;
  for (int i = 0; i < 2000; ++i) {
    bytes += "c\x1b[A";
    expected.push_back(key('c', 46));
    expected.push_back(ext(72));
  }
  decoder.feed(bytes);
  EXPECT_EQ(drain(decoder, START), expected);
}

TEST(TerminalInput, TerminalSpecificReadings) {
  struct Specific {
    const char* term;
    std::string bytes;
    InputEvent expected;
  };
  const Specific cases[] = {
      {"xterm-256color", "\x1b\t", ext(165)},  // Alt+Tab
      {"linux", "\x1b\t", ext(15)},            // the Linux console's Shift+Tab
  };
  for (const Specific& c : cases) {
    TerminalInput decoder = TerminalInput::forTerminal(c.term);
    decoder.feed(c.bytes);
    EXPECT_EQ(drain(decoder, START), std::vector<InputEvent>{c.expected}) << c.term;
  }
}

}  // namespace
}  // namespace console
