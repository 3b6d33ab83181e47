#include "console.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zelvo {
namespace {

std::atomic<int>* stopTarget = nullptr;

extern "C" void storeStopSignal(int signal) {
    if (stopTarget) {
        stopTarget->store(signal);
    }
}

int terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0) {
            return value;
        }
    }
    return 80;
}

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

} // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

ProgressStyle prepareConsole() {
    // A stream the caller closed (">&-") would be handed to the next file this program opens, and the results
    // would land in it: one that refuses every write takes its place, so the failure shows.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) < 0) {
            open("/dev/null", O_RDONLY);
        }
    }
    const char* term = std::getenv("TERM");
    ProgressStyle style;
    style.redrawInPlace = isatty(STDERR_FILENO) != 0 && term && *term && std::strcmp(term, "dumb") != 0;
    style.columns = terminalColumns();
    style.showVerdicts = !sameFile(STDOUT_FILENO, STDERR_FILENO);
    return style;
}

void installStopSignals(std::atomic<int>& stopSignal) {
    stopTarget = &stopSignal;
    struct sigaction action {};
    action.sa_handler = storeStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void endBySignal(int signal) {
    discardTypedInput();
    std::signal(signal, SIG_DFL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

void discardTypedInput() {
    // Only in the foreground: a background process that touches the terminal would be stopped (SIGTTOU).
    if (isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

void dispatchPendingMessages() {}

} // namespace zelvo
