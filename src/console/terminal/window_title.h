// The hint in the terminal's window title while the program runs: which terminals show a title,
// the hint's words, and the bytes that show it and put the user's own title back.
#pragma once

#include <string>
#include <string_view>

namespace console {

// Whether a terminal of type `term` shows a window or pane title set by OSC 2: the xterm family
// and the terminals that follow it (VTE, Konsole, kitty, foot, rxvt, …), tmux and screen panes;
// never the Linux console, nor a type without a name. A type not named here counts when its
// terminfo status line (`toStatusLine`, its tsl; empty when it has none) is an OSC.
bool showsWindowTitle(std::string_view term, std::string_view toStatusLine);

// The tsl string of `term` in this machine's terminfo; empty when there is none.
std::string lookUpStatusLine(const char* term);

// The hint's words for each screen, the key that matters there first: a status line that cuts a
// title short (tmux's, at 21 characters) still shows it.
struct TitleHints {
  std::string start;  // at the start screen: the mode keys, then S2 and Esc
  std::string mode;   // in a mode: what presses S2, then Esc
};

// On a board other than the virtual one, S2 is the board's, and the board's name (as the trace
// header gives it) ends each hint.
TitleHints titleHints(bool virtualBoard, std::string_view boardName);
// The wiring check's hint: the check's keys first, then the board checked.
std::string checkTitleHint(std::string_view boardName);

// Saves the user's title where the terminal keeps a stack of titles, then shows `hint`, any
// control byte in it made harmless. Ended by ST, not BEL, which stays the screen's beep alone.
std::string titleShowBytes(std::string_view hint);
// Shows `hint` in place of the program's title, saving nothing.
std::string titleChangeBytes(std::string_view hint);
// Clears the title and takes the user's back from the stack: where the terminal keeps no stack,
// the title is left empty rather than the program's.
inline constexpr std::string_view TITLE_RESTORE = "\x1b]2;\x1b\\\x1b[23;0t";

}  // namespace console
