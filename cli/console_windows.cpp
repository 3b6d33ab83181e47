#include "console.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>

namespace zelvo {
namespace {

std::string utf8(const wchar_t* wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

// The code page and the error stream's mode belong to the console window, which outlives this program: a
// command that runs after it must find them as they were.
UINT savedOutputCodePage = 0;
DWORD savedErrorMode = 0;
bool errorModeChanged = false;

void restoreConsole() {
    if (savedOutputCodePage != 0) {
        SetConsoleOutputCP(savedOutputCodePage);
    }
    if (errorModeChanged) {
        SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), savedErrorMode);
    }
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

bool prepareConsole() {
    savedOutputCodePage = GetConsoleOutputCP();  // 0 without a console
    std::atexit(restoreConsole);
    SetConsoleOutputCP(CP_UTF8);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &savedErrorMode)) {
        return false;  // a pipe or a file
    }
    // The bar redraws its line with an escape sequence; an old console without them gets plain lines.
    errorModeChanged = SetConsoleMode(error, savedErrorMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return errorModeChanged;
}

void dispatchPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace zelvo
