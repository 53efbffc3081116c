// The key table: byte sequences as terminals send them (their terminfo key strings, the fuzz
// seeds, what the end-to-end tests type, the common forms with every modifier), each with what
// it reads as on each terminal type. The table is data (key_table.txt beside this file); each
// sequence is read whole and a byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/input_decoder.h"
#include "console/terminal_input.h"
#include "console/terminal_type.h"

extern "C" {
#include <unibilium.h>
}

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

std::string readToday(const std::string& term, const std::string& bytes) {
  auto decoder = InputDecoder::open(term);
  if (!decoder) throw std::runtime_error("libtermkey cannot be set up");
  return eventsText(decode(*decoder, bytes, false));
}

struct Row {
  int line;
  std::vector<std::string> terms;
  std::string bytes;
  std::string expected;
  std::string today;  // what the earlier decoder read where it differs; empty when the same
};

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
    Row row{line, {}, unescaped(fields[1]), fields[2], fields.size() > 3 ? fields[3] : ""};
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
      EXPECT_EQ(readNew(term, row.bytes), row.expected)
          << "line " << row.line << " TERM=" << term << " " << escaped(row.bytes);
      EXPECT_EQ(readNew(term, row.bytes, true), row.expected)
          << "byte by byte, line " << row.line << " TERM=" << term << " " << escaped(row.bytes);
    }
  }
}

TEST(KeyTable, TheEarlierDecoderReadsTheSame) {
  for (const Row& row : readTable()) {
    for (const std::string& term : row.terms) {
      EXPECT_EQ(readToday(term, row.bytes), row.today.empty() ? row.expected : row.today)
          << "line " << row.line << " TERM=" << term << " " << escaped(row.bytes);
    }
  }
}

// ----- writing the table ------------------------------------------------------------------

class Corpus {
 public:
  void add(const std::string& bytes) {
    if (!bytes.empty() && seen_.insert(bytes).second) sequences_.push_back(bytes);
  }
  const std::vector<std::string>& sequences() const { return sequences_; }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> sequences_;
};

void addTerminfoKeys(Corpus& corpus, const std::string& term) {
  unibi_term* entry = unibi_from_term(term.c_str());
  if (entry == nullptr) return;
  for (int i = unibi_string_begin_ + 1; i < unibi_string_end_; ++i) {
    const char* name = unibi_short_name_str(static_cast<unibi_string>(i));
    const char* value = unibi_get_str(entry, static_cast<unibi_string>(i));
    if (name != nullptr && name[0] == 'k' && value != nullptr) corpus.add(value);
  }
  for (std::size_t i = 0; i < unibi_count_ext_str(entry); ++i) {
    const char* name = unibi_get_ext_str_name(entry, i);
    const char* value = unibi_get_ext_str(entry, i);
    if (name != nullptr && name[0] == 'k' && value != nullptr) corpus.add(value);
  }
  unibi_destroy(entry);
}

std::string x10(int button, int column, int row) {
  return std::string("\x1b[M") + static_cast<char>(32 + button) + static_cast<char>(32 + column) +
         static_cast<char>(32 + row);
}

Corpus buildCorpus() {
  Corpus corpus;
  // What the end-to-end tests type.
  for (const char* typed : {"c", "d", "r", "C", "D", "R", "x", " ", "\x1b", "\x1b[A", "x\x1b[A", "\x1b[20~",
                            "\x1b[21~", "\x1b[2~", "\r", "\n", "\t", "\x07", "\x0b", "\x0c", "c   \x1b", "c \x1b",
                            "\x1b[ A", "\x1b[1;$A", "\x1b[!P", "\x1b[/Z", "\x9b A", "\x1b[=F", "\x1b[?A",
                            "\x1b[>R", "\x1b[<H", "\x1b[u", "\x1b[~", "\x1b[27~", "\x1b[27;5~", "\x1b[;u"}) {
    corpus.add(typed);
  }
  corpus.add("\x1b[1" + std::string(31, '5') + "u");
  for (const auto& [column, row] : std::vector<std::pair<int, int>>{{1, 1}, {85, 3}, {100, 20}, {80, 25}, {95, 33}}) {
    corpus.add(x10(0, column, row));
    corpus.add(x10(3, column, row));
    corpus.add(x10(0, column, row) + x10(3, column, row));
  }
  // The terminals' own key strings.
  for (const std::string& term : TERMS) {
    if (!term.empty()) addTerminfoKeys(corpus, term);
  }
  // Every byte alone, and after an Esc (Alt), and Alt with the common forms.
  for (int byte = 0; byte < 0x80; ++byte) {
    corpus.add(std::string(1, static_cast<char>(byte)));
    corpus.add(std::string("\x1b") + static_cast<char>(byte));
  }
  // The common forms with each modifier parameter.
  const std::string letters = "ABCDEFGHPQRSZabcdIO";
  const std::vector<std::string> modifiers = {"", "2", "3", "4", "5", "6", "7", "8", "9", "10", "13", "16"};
  for (const char letter : letters) {
    corpus.add(std::string("\x1b[") + letter);
    corpus.add(std::string("\x1b\x1b[") + letter);
    for (const std::string& m : modifiers) {
      if (!m.empty()) corpus.add("\x1b[1;" + m + letter);
    }
  }
  for (int number : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                     28, 29, 31, 32, 33, 34, 35, 200}) {
    const std::string n = std::to_string(number);
    for (const std::string& m : modifiers) corpus.add("\x1b[" + n + (m.empty() ? "" : ";" + m) + "~");
    for (const char* rxvt : {"$", "^", "@"}) corpus.add("\x1b[" + n + rxvt);
    corpus.add("\x1b\x1b[" + n + "~");
  }
  for (char final = 'A'; final <= 'z'; ++final) {
    corpus.add(std::string("\x1bO") + final);
    corpus.add(std::string("\x1b\x1bO") + final);
    for (const char* m : {"2", "3", "5", "9"}) corpus.add(std::string("\x1bO") + m + final);
  }
  for (char key = 'A'; key <= 'Z'; ++key) corpus.add(std::string("\x1b[[") + key);
  // CSI u and xterm's form for other keys.
  for (int code : {1, 8, 9, 13, 27, 32, 48, 65, 97, 127, 233, 8364, 57362, 57399}) {
    const std::string c = std::to_string(code);
    for (const std::string m : {"", "2", "3", "5", "7", "9"}) {
      corpus.add("\x1b[" + c + (m.empty() ? "" : ";" + m) + "u");
      if (!m.empty()) corpus.add("\x1b[27;" + m + ";" + c + "~");
    }
  }
  // Mouse reports.
  for (int button : {0, 1, 2, 3, 4, 8, 16, 32, 35, 64, 65, 66, 67}) {
    corpus.add(x10(button, 10, 5));
    for (const char* final : {"M", "m"}) corpus.add("\x1b[<" + std::to_string(button) + ";10;5" + final);
  }
  corpus.add("\x1b[<0;300;200M");
  // Characters, broken ones among them.
  for (const char* text : {"\xc3\xa9", "\xc2\xa3", "\xce\xb1", "\xe2\x98\xba", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                           "\xe2\x89\xa1", "\xc2\xa0", "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3",
                           "\xe2\x98", "\xc3x", "\x80" "a", "\x1b\xc3\xa9", "\x1b\xce\xb1", "\x1b\xc3", "\x1b\x9b",
                           "\x1b\x80x"}) {
    corpus.add(text);
  }
  // Runs of Escs and sequences cut short.
  for (const char* text : {"\x1b\x1b", "\x1b\x1b\x1b", "\x1b\x1b\x1bx", "\x1b\x1b\x1b[A", "\x1b\x1bx", "\x1b[",
                           "\x1b[2", "\x1b[2;", "\x1b[24", "\x1b[ ", "\x1b[?1", "\x1bO", "\x1bO5", "\x1b[[",
                           "\x1b\x1b[", "\x1b[1\x1b[a", "\x1b[1\x01", "\x1b[1$xa", "\x1b[>1ua", "\x1b[;5~",
                           "\x1b[1114112A", "\x1b[1;1;1;1;1;1;1;1;1A", "\x1b[<;;M", "\x1b[<;;Mx", "x\x1b[27;;;~y",
                           "x\x1b[0027~y", "\x1b[[\xff" "A", "a\x1b[Ab\r", "\x1b[[A\x1bx", "x\x1b[99zy",
                           "\x1b[?5;1R", "\x1b[?62;1c", "\x1b[123$", "\x1b[[F", "\x1bO5Z", "\x1b[M\xff\x80\x9b",
                           "\x1b[27;5;9~", "\x1b[97:65;2u", "\x1b[1:2A", "\x1bP1$r0m\x1b\\", "\x1b]11;rgb:0/0/0\x07"}) {
    corpus.add(text);
  }
  corpus.add(std::string(40, '5'));
  corpus.add("\x1b[" + std::string(40, '1') + "A" + "x");
  // The fuzz seeds, each as one stream.
  std::vector<std::filesystem::path> seeds;
  for (const auto& file : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) seeds.push_back(file.path());
  std::sort(seeds.begin(), seeds.end());
  for (const auto& path : seeds) {
    std::ifstream in(path, std::ios::binary);
    corpus.add(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  return corpus;
}

// LEDBOARD_WRITE_KEY_TABLE=FILE writes the table from the earlier decoder, with the new reading
// where it differs.
TEST(KeyTable, Write) {
  const char* path = std::getenv("LEDBOARD_WRITE_KEY_TABLE");
  if (path == nullptr) GTEST_SKIP() << "LEDBOARD_WRITE_KEY_TABLE not set";
  std::ofstream out(path);
  out << "# TERMs (* for all, none for TERM unset)\tbytes\twhat they read as (pollKey strings in hex; mouse events as "
         "press:BUTTON@ROW,COLUMN)\twhat the earlier decoder read, where it differs\n";
  const Corpus corpus = buildCorpus();
  for (const std::string& bytes : corpus.sequences()) {
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> groups;
    for (const std::string& term : TERMS) {
      groups[{readNew(term, bytes), readToday(term, bytes)}].push_back(term.empty() ? "none" : term);
    }
    for (const auto& [reading, terms] : groups) {
      std::string names;
      if (terms.size() == TERMS.size()) {
        names = "*";
      } else {
        for (const std::string& term : terms) names += (names.empty() ? "" : ",") + term;
      }
      out << names << '\t' << escaped(bytes) << '\t' << reading.first;
      if (reading.first != reading.second) out << '\t' << reading.second;
      out << '\n';
    }
  }
}

}  // namespace
}  // namespace console
