// The key table: byte sequences as terminals send them (their terminfo key strings, the fuzz
// seeds, what the end-to-end tests type, the common forms with every modifier, malformed and cut
// short ones), each with what it reads as on each terminal type. The table is data
// (key_table.txt beside this file); each sequence is read whole and a byte at a time. A row
// whose bytes hold the mark \| is cut there across reads: its pieces arrive 25 ms apart, then
// 50 ms (longer than the Esc wait, as over SSH), each whole and a byte at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/input/terminal_input.h"

namespace console {
namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds START{std::chrono::seconds{1000}};

// Every terminal type the table covers; "" is TERM unset or unknown (the common forms only).
const std::vector<std::string> TERMS = {"xterm",    "xterm-256color", "screen", "tmux-256color", "rxvt-unicode",
                                        "linux",    "vt220",          "xterm-kitty", ""};

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    if (code > 0x20 && code < 0x7F && code != '\\') {
      text += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", code);
      text += hex;
    }
  }
  return text;
}

std::string unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// Events as the table writes them: a key as its pollKey string in hex ("61", "00.48"), a mouse
// event as "press:1@5,10" (button, row, column); "-" for none.
std::string eventsText(const std::vector<InputEvent>& events) {
  if (events.empty()) {
    return "-";
  }
  std::string text;
  for (const InputEvent& event : events) {
    if (!text.empty()) {
      text += ' ';
    }
    if (const auto* key = std::get_if<KeyPair>(&event)) {
      char hex[8];
      if (key->character == 0) {
        std::snprintf(hex, sizeof hex, "00.%02x", key->scanCode);
      } else {
        std::snprintf(hex, sizeof hex, "%02x", key->character);
      }
      text += hex;
    } else {
      const auto& mouse = std::get<MouseEvent>(event);
      text += (mouse.pressed ? "press:" : "release:") + std::to_string(mouse.button) + "@" +
              std::to_string(mouse.row) + "," + std::to_string(mouse.column);
    }
  }
  return text;
}

template <typename Decoder>
void drainInto(Decoder& decoder, nanoseconds now, std::vector<InputEvent>& events) {
  while (auto event = decoder.next(now)) {
    events.push_back(*event);
  }
}

// The events of `bytes`, fed whole or a byte at a time with no time passing, then every wait run out.
template <typename Decoder>
std::vector<InputEvent> decode(Decoder& decoder, const std::string& bytes, bool byteByByte) {
  std::vector<InputEvent> events;
  if (byteByByte) {
    for (const char byte : bytes) {
      decoder.feed(std::string_view(&byte, 1));
      drainInto(decoder, START, events);
    }
  } else {
    decoder.feed(bytes);
    drainInto(decoder, START, events);
  }
  for (int round = 0; decoder.pendingDeadline() && round < 100; ++round) {
    drainInto(decoder, *decoder.pendingDeadline(), events);
  }
  return events;
}

std::string readNew(const std::string& term, const std::string& bytes, bool byteByByte = false) {
  TerminalInput input = TerminalInput::forTerminal(term.c_str());
  return eventsText(decode(input, bytes, byteByByte));
}

// The events of `pieces` arriving `gap` apart, each fed whole or a byte at a time, read as the
// program's one wait reads them: at each arrival and at each moment the decoder is due.
std::string readCut(const std::string& term, const std::vector<std::string>& pieces, nanoseconds gap,
                    bool byteByByte) {
  TerminalInput decoder = TerminalInput::forTerminal(term.c_str());
  std::vector<InputEvent> events;
  nanoseconds now = START;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (byteByByte) {
      for (const char byte : pieces[i]) {
        decoder.feed(std::string_view(&byte, 1));
        drainInto(decoder, now, events);
      }
    } else {
      decoder.feed(pieces[i]);
      drainInto(decoder, now, events);
    }
    const bool last = i + 1 == pieces.size();
    for (int round = 0; round < 100; ++round) {
      const auto due = decoder.pendingDeadline();
      if (!due || (!last && *due >= now + gap)) break;
      drainInto(decoder, *due, events);
    }
    now += gap;
  }
  return eventsText(events);
}

struct Row {
  int line;
  std::vector<std::string> terms;
  std::string bytes;
  std::vector<std::string> pieces;  // more than one: cut across reads at the marks
  std::string expected;
};

// The pieces of a bytes field between its \| marks, each unescaped.
std::vector<std::string> piecesOf(std::string_view field) {
  std::vector<std::string> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t mark = field.find("\\|", from);
    pieces.push_back(unescaped(field.substr(from, mark == std::string_view::npos ? field.npos : mark - from)));
    if (mark == std::string_view::npos) return pieces;
    from = mark + 2;
  }
}

std::vector<Row> readTable() {
  std::ifstream file(KEY_TABLE_FILE);
  std::vector<Row> rows;
  int line = 0;
  for (std::string text; std::getline(file, text);) {
    ++line;
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(text);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 3) throw std::runtime_error("key table line " + std::to_string(line) + " is short");
    Row row{line, {}, unescaped(fields[1]), piecesOf(fields[1]), fields[2]};
    if (fields[0] == "*") {
      row.terms = TERMS;
    } else {
      std::istringstream terms(fields[0]);
      for (std::string term; std::getline(terms, term, ',');) row.terms.push_back(term == "none" ? "" : term);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(KeyTable, EachSequenceReadsAsTheTableSays) {
  const std::vector<Row> rows = readTable();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    for (const std::string& term : row.terms) {
      if (row.pieces.size() > 1) {
        for (const nanoseconds gap : {nanoseconds{std::chrono::milliseconds{25}}, nanoseconds{std::chrono::milliseconds{50}}}) {
          for (const bool byteByByte : {false, true}) {
            EXPECT_EQ(readCut(term, row.pieces, gap, byteByByte), row.expected)
                << "cut at gaps of " << gap.count() / 1'000'000 << " ms" << (byteByByte ? ", byte by byte" : "")
                << ", line " << row.line << " TERM=" << term << " " << escaped(row.bytes);
          }
        }
        continue;
      }
      EXPECT_EQ(readNew(term, row.bytes), row.expected)
          << "line " << row.line << " TERM=" << term << " " << escaped(row.bytes);
      EXPECT_EQ(readNew(term, row.bytes, true), row.expected)
          << "byte by byte, line " << row.line << " TERM=" << term << " " << escaped(row.bytes);
    }
  }
}

}  // namespace
}  // namespace console
