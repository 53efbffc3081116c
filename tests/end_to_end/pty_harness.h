// Runs a program on a pseudo-terminal and reads its screen back through libvterm.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

// Colour numbers a Cell reports besides the palette index 0-255.
constexpr int DEFAULT_COLOR = -1;  // no SGR colour in effect (SGR 0, 39, 49)
constexpr int DIRECT_COLOR = -2;   // a 24-bit colour (SGR 38;2 / 48;2)

// One cell of the emulated screen.
struct Cell {
  std::string text = " ";  // UTF-8; " " for an empty cell, "" for the right half of a wide one
  int fg = DEFAULT_COLOR;  // palette index; bold is not folded into it
  int bg = DEFAULT_COLOR;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool operator==(const Cell&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Cell& cell);

struct PtyOptions {
  int cols = 80;
  int rows = 25;
  std::string term = "xterm-256color";  // TERM for the child; empty leaves TERM unset
  // "NAME=VALUE" set in the child's environment, or "NAME" to remove it. The child otherwise
  // inherits this process's environment without LINES and COLUMNS (they would hide the pty size).
  std::vector<std::string> environment{};
  // Paths the child's standard streams are redirected to (stdout/stderr truncated or created);
  // unset means the terminal. The terminal stays the controlling terminal either way.
  std::optional<std::string> stdinFile{};
  std::optional<std::string> stdoutFile{};
  std::optional<std::string> stderrFile{};
  std::optional<termios> modes{};  // the terminal's modes before the child starts; unset: the kernel's
};

// A child process on its own pseudo-terminal (session leader, the pty its controlling terminal),
// with every byte it writes there fed to a libvterm screen of the same size. Nothing is ever
// written back but what send() is given: the program must not query the terminal.
// Rows and columns are 1-based everywhere.
class PtySession {
 public:
  // Starts `program` (a path, no PATH search) with `args` (argv[1]...); throws std::runtime_error
  // when the pty cannot be made or the program cannot be executed.
  PtySession(std::string program, std::vector<std::string> args, PtyOptions options = {});
  // Kills the child's process group (SIGKILL) if the child has not been reaped, and reaps it.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // --- driving ---
  // Writes `bytes` to the terminal's input, reading output meanwhile; throws after 20 s blocked.
  void send(std::string_view bytes);
  // Same, one byte at a time with `gap` of output pumping between bytes.
  void sendSlowly(std::string_view bytes,
                  std::chrono::milliseconds gap = std::chrono::milliseconds(20));
  // Changes the terminal's size; the kernel sends SIGWINCH to the foreground process group
  // when the size differs from the previous one. Output already readable is fed first.
  void resize(int cols, int rows);
  // Sends `sig` to the child (not its group); ignored once the child has been reaped.
  void signal(int sig);
  // Closes the terminal's other side, as when its window is closed: the kernel hangs up the
  // child's session. Its modes cannot be read any more.
  void closeTerminal();
  // Changes the terminal's size without reading what is waiting, as for a terminal whose reader
  // has stopped; the emulated screen keeps its size.
  void resizeUnread(int cols, int rows);
  // True once the child has ended within `timeout`, while none of its output is read.
  bool endsUnread(std::chrono::milliseconds timeout) const;

  // --- waiting (each pumps the output into the screen meanwhile) ---
  // True as soon as `predicate` holds; false if it still fails after `timeout` or once the child
  // is gone and its output drained.
  bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
  // waitUntil the trimmed screen text contains `text`.
  bool waitForText(std::string_view text, std::chrono::milliseconds timeout);
  // True once no output has arrived for `quiet`; false if output still flows after `timeout`.
  bool waitQuiet(std::chrono::milliseconds quiet,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The child's exit status, or 128 + the signal that killed it; nullopt if it is still running
  // after `timeout`. Reads all its remaining output (until no process holds the terminal, or
  // the timeout) and reaps it. Later calls return the same status at once.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  // The signal that killed the child, once waitExit reported its end; nullopt for a normal exit.
  std::optional<int> terminatingSignal() const { return terminatingSignal_; }
  pid_t pid() const { return pid_; }

  // --- screen ---
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Throws std::out_of_range outside the screen.
  Cell cell(int row, int col) const;
  // The row's characters, padded with spaces to the terminal's width.
  std::string rowText(int row) const;
  // The row's characters without trailing spaces.
  std::string rowTextTrimmed(int row) const;
  // Every row trimmed, joined with '\n'.
  std::string screenText() const;
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  bool cursorVisible() const { return cursorVisible_; }
  // Whether the alternate screen was ever switched on.
  bool everUsedAltScreen() const { return everUsedAltScreen_; }
  // The window title as last set (OSC 0 or 2); empty before any. libvterm keeps no title stack.
  const std::string& title() const { return title_; }

  // --- raw traffic ---
  // Every byte the child wrote to the terminal so far, in order.
  const std::string& output() const { return output_; }
  // What a real terminal would have answered to the child's queries (never sent).
  const std::string& unansweredReplies() const { return replies_; }

  // --- terminal modes ---
  // The terminal's modes now, as the child's side sees them (also after the child has ended).
  termios currentModes() const;
  // The modes the terminal had when the child started.
  const termios& initialModes() const { return initialModes_; }

 private:
  void start(const std::string& program, const std::vector<std::string>& args,
             const PtyOptions& options);
  void shutdown();
  bool childHasExited() const;
  // Waits up to `maxWait` for output and feeds all that is readable; true if bytes arrived.
  bool pump(std::chrono::milliseconds maxWait);
  bool readAvailable();
  void feed(const char* bytes, std::size_t length);
  void reap();

  friend struct VtermBridge;  // libvterm's callbacks, in the .cpp

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::optional<int> terminatingSignal_;
  int master_ = -1;
  bool hungUp_ = false;  // no process holds the terminal's other side open (read gave EIO)
  int rows_;
  int cols_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int cursorRow_ = 1;
  int cursorCol_ = 1;
  bool cursorVisible_ = true;
  bool everUsedAltScreen_ = false;
  std::string title_;
  std::string output_;
  std::string replies_;
  termios initialModes_{};
};

// Whether two mode sets agree in everything `stty -g` shows: the four flag words and every c_cc.
bool sameModes(const termios& a, const termios& b);
// The modes in the form `stty -g` prints them.
std::string modesText(const termios& modes);

}  // namespace e2e
