/*
 * Fits the command line to the Windows console: it fetches the arguments as UTF-16 and converts
 * them, prepares the output for UTF-8 and records stop signals instead of ending on them. The
 * signal handler reaches the caller's atomic through a file-level pointer, so that atomic must
 * outlive the installed handlers.
 */
#include "console.h"

#include <windows.h>

#include <shellapi.h>

#include <csignal>
#include <cstdlib>

namespace zelvo {
namespace {

std::atomic<int>* stopTarget = nullptr;

extern "C" void storeStopSignal(int signal) {
    if (stopTarget) {
        stopTarget->store(signal);
    }
    std::signal(signal, storeStopSignal);  // the C runtime resets the handler after each call
}

std::string utf8(const wchar_t* wide) {
    // Given length -1, the size includes the terminating zero: "ab" yields 3. So 0 means failure
    // and 1 an empty string, and the zero is cut off again below.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// GetConsoleMode fails for files and pipes, so a redirected stream counts as no console.
bool isConsole(DWORD which) {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(which);
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

} // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        return std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(utf8(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

ProgressStyle prepareConsole() {
    SetConsoleOutputCP(CP_UTF8);
    ProgressStyle style;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (isConsole(STD_ERROR_HANDLE) && GetConsoleMode(error, &mode)) {
        // The bar redraws its line with an escape sequence; an old console without them gets plain lines.
        style.redrawInPlace = SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(error, &info)) {
            style.columns = info.srWindow.Right - info.srWindow.Left + 1;
        }
    } else if (const char* columns = std::getenv("COLUMNS")) {
        style.columns = std::atoi(columns) > 0 ? std::atoi(columns) : style.columns;
    }
    // Verdicts are left out only when both streams are consoles; redirecting either one turns them
    // on.
    style.showVerdicts = !(isConsole(STD_OUTPUT_HANDLE) && isConsole(STD_ERROR_HANDLE));
    return style;
}

void installStopSignals(std::atomic<int>& stopSignal) {
    // Set before the handlers, so that the first signal already has a place to go.
    stopTarget = &stopSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGBREAK}) {
        std::signal(signal, storeStopSignal);
    }
}

void endBySignal(int signal) {
    discardTypedInput();
    // _Exit flushes no streams and runs no destructors, so pending output must be flushed
    // beforehand. SIGINT, 2, gives status 130.
    std::_Exit(128 + signal);
}

void discardTypedInput() {
    if (isConsole(STD_INPUT_HANDLE)) {
        FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    }
}

void dispatchPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace zelvo
