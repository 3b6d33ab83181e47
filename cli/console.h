#pragma once

#include "cli_commands.h"

#include <atomic>
#include <string>
#include <vector>

namespace zelvo {

// The program's arguments in UTF-8, without the program name (Windows hands them over in its code page).
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Prepares the streams for UTF-8 text and tells how progress may be shown on the error stream.
ProgressStyle prepareConsole();

// SIGINT, SIGTERM and SIGHUP store their number in `stopSignal` and end nothing themselves; a broken pipe becomes
// a failed write instead of the end of the process. On Windows Ctrl+C and Ctrl+Break store SIGINT and SIGBREAK,
// and a closed console window, a logoff or a shutdown SIGHUP's number (1), holding Windows off as long as it
// lets a program finish (about 5 s).
void installStopSignals(std::atomic<int>& stopSignal);

// Ends the process as `signal` ends it by default, so that a calling shell sees it (status 128 + signal).
[[noreturn]] void endBySignal(int signal);

// Throws away what was typed into the console while a run played with the lamps: a pedal's key or the
// acknowledgement letter that reached the terminal would end up in the shell's next command line.
void discardTypedInput();

// On Windows the pedal reports arrive as messages to a window of this thread: dispatches those that wait.
// Nothing to do elsewhere.
void dispatchPendingMessages();

} // namespace zelvo
