#include "console.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <streambuf>

namespace zelvo {
namespace {

std::atomic<int>* stopTarget = nullptr;

// Closing the console window, logging off and shutting down stop the program as SIGHUP does on Linux; its
// number makes the exit status the same (129).
constexpr int kSessionEnds = 1;

constexpr wchar_t kSessionWindowClass[] = L"zelvoSessionEndWindow";

void requestStop(int signal) {
    if (stopTarget) {
        stopTarget->store(signal);
    }
}

// Windows ends the process once the handler of a closing console or an ending session returns, and anyway a
// few seconds after it was told (about 5 s). Until then the run plays the rest of every write and prints its
// verdicts; the main thread ends the process itself when it is done, and with it this wait.
[[noreturn]] void waitForTheEnd() {
    while (true) {
        Sleep(INFINITE);
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: requestStop(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: requestStop(SIGBREAK); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: requestStop(kSessionEnds); waitForTheEnd();
    default: return FALSE;
    }
}

// A console program that uses windows hears of a logoff or a shutdown only as a window does (its console handler
// gets neither): a hidden top-level window of its own thread, since the raw input window is message-only and
// gets no broadcasts.
LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYENDSESSION) {
        return TRUE;
    }
    if (message == WM_ENDSESSION && wParam != FALSE) {
        requestStop(kSessionEnds);
        waitForTheEnd();
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI watchSessionEnd(void*) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = sessionWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSessionWindowClass;
    RegisterClassExW(&windowClass);
    if (!CreateWindowExW(0, kSessionWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         windowClass.hInstance, nullptr)) {
        return 1;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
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

// The error stream's mode belongs to the console window, which outlives this program: a command that runs after
// it must find it as it was.
DWORD savedErrorMode = 0;
bool errorModeChanged = false;

void restoreConsole() {
    if (errorModeChanged) {
        SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), savedErrorMode);
    }
}

bool isConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

bool isConsole(DWORD which) { return isConsoleHandle(GetStdHandle(which)); }

// The bytes of `text` up to the last whole UTF-8 character: a character cut by a flush is written with the
// rest of it.
std::size_t wholeCharacters(const std::string& text) {
    std::size_t end = text.size();
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;  // a continuation byte: look further back for its lead
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) {
            end = text.size() - back;
        }
        break;
    }
    return end;
}

// What the program prints, to the console as UTF-16 (WriteConsoleW shows every character whatever the
// console's code page; the C runtime's streams hand the bytes to the code page and German comes out as
// "geprÃ¼ft"), and to a file or a pipe as the UTF-8 bytes they are.
class WindowsOutput : public std::streambuf {
public:
    explicit WindowsOutput(HANDLE handle) : handle(handle), console(isConsoleHandle(handle)) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending.append(text, static_cast<std::size_t>(count));
        return pending.size() > kLongestPending && sync() != 0 ? 0 : count;
    }

    int_type overflow(int_type character) override {
        if (!traits_type::eq_int_type(character, traits_type::eof())) {
            pending.push_back(traits_type::to_char_type(character));
        }
        return traits_type::not_eof(character);
    }

    int sync() override {
        const bool written = console ? writeConsole() : writeFile();
        return written ? 0 : -1;
    }

private:
    static constexpr std::size_t kLongestPending = 4096;

    bool writeConsole() {
        const std::size_t whole = wholeCharacters(pending);
        if (whole == 0) {
            return true;
        }
        const int units = MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), &wide[0], units);
        pending.erase(0, whole);
        for (std::size_t done = 0; done < wide.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ||
                written == 0) {
                return false;
            }
            done += written;
        }
        return true;
    }

    // Lines end in CR LF, as the C runtime's text mode ended them.
    bool writeFile() {
        std::string bytes;
        bytes.reserve(pending.size() + pending.size() / 16);
        for (const char c : pending) {
            if (c == '\n') {
                bytes.push_back('\r');
            }
            bytes.push_back(c);
        }
        pending.clear();
        for (std::size_t done = 0; done < bytes.size();) {
            DWORD written = 0;
            if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
                written == 0) {
                return false;  // a closed pipe or a full disk: the caller sees a failed stream
            }
            done += written;
        }
        return true;
    }

    HANDLE handle;
    bool console;
    std::string pending;
};

// Asking a console for escape sequences proves nothing: Wine's accepts the mode and prints them as text. So an
// erase to the end of the line, which moves nothing where it is drawn, is written, and the cursor looked at;
// where it moved, the sequence was printed, and its cells are blanked again.
bool consoleDrawsEscapeSequences(HANDLE console) {
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO before;
    if (!GetConsoleMode(console, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 ||
        !GetConsoleScreenBufferInfo(console, &before)) {
        return false;
    }
    static const wchar_t kProbe[] = L"\x1b[K";
    DWORD written = 0;
    CONSOLE_SCREEN_BUFFER_INFO after;
    if (!WriteConsoleW(console, kProbe, static_cast<DWORD>(std::wcslen(kProbe)), &written, nullptr) ||
        !GetConsoleScreenBufferInfo(console, &after)) {
        return false;
    }
    const COORD at = before.dwCursorPosition;
    const COORD now = after.dwCursorPosition;
    if (now.X == at.X && now.Y == at.Y) {
        return true;
    }
    const LONG width = before.dwSize.X;
    const LONG cells = (static_cast<LONG>(now.Y) - at.Y) * width + (static_cast<LONG>(now.X) - at.X);
    DWORD blanked = 0;
    FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(std::max<LONG>(cells, 0)), at, &blanked);
    SetConsoleCursorPosition(console, at);
    return false;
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
    // Never destroyed: the streams are flushed once more after every static object is gone.
    std::cout.rdbuf(new WindowsOutput(GetStdHandle(STD_OUTPUT_HANDLE)));
    std::cerr.rdbuf(new WindowsOutput(GetStdHandle(STD_ERROR_HANDLE)));
    std::atexit(restoreConsole);
    ProgressStyle style;
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(STD_ERROR_HANDLE) && GetConsoleMode(error, &savedErrorMode)) {
        // The bar redraws its rows with escape sequences; a console that prints them instead gets plain lines.
        errorModeChanged = SetConsoleMode(error, savedErrorMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        style.redrawInPlace = errorModeChanged && consoleDrawsEscapeSequences(error);
        if (errorModeChanged && !style.redrawInPlace) {
            restoreConsole();
            errorModeChanged = false;
        }
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(error, &info)) {
            style.columns = info.srWindow.Right - info.srWindow.Left + 1;
        }
    } else if (const char* columns = std::getenv("COLUMNS")) {
        style.columns = std::atoi(columns) > 0 ? std::atoi(columns) : style.columns;
    }
    style.showVerdicts = !(isConsole(STD_OUTPUT_HANDLE) && isConsole(STD_ERROR_HANDLE));
    return style;
}

void installStopSignals(std::atomic<int>& stopSignal) {
    stopTarget = &stopSignal;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    if (const HANDLE watcher = CreateThread(nullptr, 0, watchSessionEnd, nullptr, 0, nullptr)) {
        CloseHandle(watcher);
    }
}

void endBySignal(int signal) {
    discardTypedInput();
    restoreConsole();  // _Exit runs no atexit handlers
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
