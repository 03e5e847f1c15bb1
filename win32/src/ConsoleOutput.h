// Where the console's text goes, and what the program leaves on the terminal when it ends.
//
// Text never holds the program up: when standard output is something that can stop taking
// text (a terminal under Ctrl+S, a pipe whose reader stalls), the program's writes go into a
// pipe of the console's own, and a thread of the console passes them on as fast as the output
// takes them. A clock written over at the same place before the terminal took it is dropped;
// the terminal gets the newest one when it takes text again. The console's screen buffer keeps
// its cells when the terminal's window changes its size, and shows them again after it. Every end of the program (an
// error, ExitProcess, Ctrl+C, a kill, a closed terminal) puts the terminal's cursor on the
// line below the last line written and gives back the title that the terminal had before.
#pragma once

#include <string>

namespace win32 {

// Sets the console's text up, once, before anything is written: terminal is the controlling
// terminal opened for writing without blocking (-1 without one), outputIsConsole says that
// standard output is that terminal. The title the terminal has now is kept, and the screen is
// cleared when standard output is the terminal.
void StartConsoleOutput(int terminal, bool outputIsConsole);

// Writes bytes to the console's terminal (a title), in turn with the program's text.
void WriteToTerminal(const std::string& bytes);

// Shows the line (a message box's text, with its line end) on standard error, on a line of its
// own, after everything the program has written.
void ShowErrorLine(const std::string& line);

// The end of the program's text: what it wrote is passed on (waiting a little for an output
// that has stopped), the cursor goes below the last line, and the title is given back.
void EndConsoleOutput();

}  // namespace win32
