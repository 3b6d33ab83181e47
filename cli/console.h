#pragma once

#include <string>
#include <vector>

namespace zelvo {

// The program's arguments in UTF-8, without the program name (Windows hands them over in its code page).
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Prepares the error stream for UTF-8 text; true when it is a terminal that can redraw a line in place.
bool prepareConsole();

// On Windows the pedal reports arrive as messages to a window of this thread: dispatches those that wait.
// Nothing to do elsewhere.
void dispatchPendingMessages();

} // namespace zelvo
