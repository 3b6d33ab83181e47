#include "console.h"

#include <unistd.h>

namespace zelvo {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool prepareConsole() {
    return isatty(STDERR_FILENO) != 0;
}

void dispatchPendingMessages() {}

} // namespace zelvo
