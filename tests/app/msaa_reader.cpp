// Reads another program's windows the way a Windows screen reader does: over MSAA, from a process of its own.
//
//   msaa_reader walk <title>   every window below the first visible top-level window whose title starts with
//                              <title> (ends with it too when <title> ends with "$"), one line each, then the
//                              rows of every list, then the focused window and the owner of an open menu
//   msaa_reader watch <title>  the name, value and reorder events that window's process raises, one line each as
//                              they come, until the window is gone
//   msaa_reader time <title> <count> <pause ms>
//                              asks that window's device list (its first list view) for its object and name
//                              <count> times, <pause ms> apart, and prints how long each answer took and what
//                              the list's first row said then
//
// Lines are tab-separated UTF-8; tabs and line breaks inside a text are written as \t and \n:
//   window <handle> <class> <left> <top> <width> <height> <role> <name> <value> <states> <window text>
//   row <list handle> <child number> <role> <name> <states>
//   focus <handle>
//   menu <owner handle>
//   event <name-change|value-change|reorder> <handle> <child number> <name> <value>
//   answer <milliseconds> <name> <first row>
// Exit status 2 when no such window exists; each window's object comes from AccessibleObjectFromWindow on its
// own handle (the children that AccessibleChildren hands out answer nothing under Wine).
#include <windows.h>
#include <oleacc.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    std::string escaped;
    for (wchar_t c : text) {
        if (c == L'\t') {
            escaped += "\\t";
            continue;
        }
        if (c == L'\n') {
            escaped += "\\n";
            continue;
        }
        if (c == L'\r') {
            continue;
        }
        wchar_t one[2] = {c, 0};
        char bytes[8] = {};
        const int length = WideCharToMultiByte(CP_UTF8, 0, one, 1, bytes, sizeof bytes, nullptr, nullptr);
        escaped.append(bytes, static_cast<std::size_t>(length > 0 ? length : 0));
    }
    return escaped;
}

// The title from the wide command line: the narrow argv comes in the ANSI code page, not in UTF-8, so a title
// with an umlaut ("Taste auswählen") would never match.
std::wstring titleArgument() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring title = (arguments && count >= 3) ? std::wstring(arguments[2]) : std::wstring();
    LocalFree(arguments);
    return title;
}

std::wstring takeString(BSTR text) {
    std::wstring value = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return value;
}

VARIANT childVariant(long child) {
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    return id;
}

struct ObjectFacts {
    std::wstring role;
    std::wstring name;
    std::wstring value;
    std::wstring states;
};

std::wstring roleName(const VARIANT& role) {
    if (role.vt != VT_I4) {
        return L"-";
    }
    wchar_t text[128] = {};
    if (GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128) == 0) {
        return std::to_wstring(role.lVal);
    }
    return text;
}

std::wstring stateNames(long state) {
    static const std::pair<long, const wchar_t*> kStates[] = {
        {STATE_SYSTEM_UNAVAILABLE, L"unavailable"}, {STATE_SYSTEM_FOCUSED, L"focused"},
        {STATE_SYSTEM_FOCUSABLE, L"focusable"},     {STATE_SYSTEM_CHECKED, L"checked"},
        {STATE_SYSTEM_SELECTED, L"selected"},       {STATE_SYSTEM_SELECTABLE, L"selectable"},
        {STATE_SYSTEM_INVISIBLE, L"invisible"},     {STATE_SYSTEM_READONLY, L"readonly"},
    };
    std::wstring names;
    for (const auto& [bit, name] : kStates) {
        if (state & bit) {
            names += (names.empty() ? L"" : L",") + std::wstring(name);
        }
    }
    return names.empty() ? L"-" : names;
}

ObjectFacts factsOf(IAccessible* object, long child) {
    ObjectFacts facts;
    const VARIANT id = childVariant(child);
    BSTR text = nullptr;
    if (object->get_accName(id, &text) == S_OK) {
        facts.name = takeString(text);
    }
    text = nullptr;
    if (object->get_accValue(id, &text) == S_OK) {
        facts.value = takeString(text);
    }
    VARIANT role;
    VariantInit(&role);
    facts.role = object->get_accRole(id, &role) == S_OK ? roleName(role) : L"-";
    VariantClear(&role);
    VARIANT state;
    VariantInit(&state);
    facts.states = object->get_accState(id, &state) == S_OK && state.vt == VT_I4 ? stateNames(state.lVal) : L"-";
    VariantClear(&state);
    return facts;
}

IAccessible* objectOf(HWND window) {
    IAccessible* object = nullptr;
    // __uuidof rather than IID_IAccessible: linked against oleacc's import library, that name is the address
    // of an import thunk, not the interface's identifier.
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object)))) {
        return nullptr;
    }
    return object;
}

// A title pattern is a prefix; a "$" at its end asks for the whole title.
struct TopLevelSearch {
    std::wstring prefix;
    bool whole = false;
    HWND found = nullptr;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TopLevelSearch*>(parameter);
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    const std::wstring shown(title);
    const bool matches = search->whole ? shown == search->prefix : shown.rfind(search->prefix, 0) == 0;
    if (IsWindowVisible(window) && matches) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND topLevel(std::wstring pattern) {
    TopLevelSearch search;
    search.whole = !pattern.empty() && pattern.back() == L'$';
    if (search.whole) {
        pattern.pop_back();
    }
    search.prefix = pattern;
    EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK collect(HWND window, LPARAM parameter) {
    reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(window);
    return TRUE;
}

std::string handleText(HWND window) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(window));
}

void printWindow(HWND window) {
    wchar_t className[128] = {};
    GetClassNameW(window, className, 128);
    RECT rect{};
    GetWindowRect(window, &rect);
    IAccessible* object = objectOf(window);
    const ObjectFacts facts = object ? factsOf(object, CHILDID_SELF) : ObjectFacts{L"-", L"", L"", L"-"};
    // The window's own text, for the native controls that Wine's standard objects leave unnamed.
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    std::printf("window\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%s\t%s\t%s\t%s\t%s\n", handleText(window).c_str(),
                utf8(className).c_str(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                utf8(facts.role).c_str(), utf8(facts.name).c_str(), utf8(facts.value).c_str(),
                utf8(facts.states).c_str(), utf8(text).c_str());
    if (object) {
        object->Release();
    }
}

// The rows of a list are simple elements of the list's own object, numbered from 1.
void printRows(HWND window) {
    IAccessible* object = objectOf(window);
    if (!object) {
        return;
    }
    VARIANT role;
    VariantInit(&role);
    long count = 0;
    if (object->get_accRole(childVariant(CHILDID_SELF), &role) == S_OK && role.vt == VT_I4 &&
        role.lVal == ROLE_SYSTEM_LIST && object->get_accChildCount(&count) == S_OK) {
        for (long child = 1; child <= count; ++child) {
            const ObjectFacts facts = factsOf(object, child);
            std::printf("row\t%s\t%ld\t%s\t%s\t%s\n", handleText(window).c_str(), child, utf8(facts.role).c_str(),
                        utf8(facts.name).c_str(), utf8(facts.states).c_str());
        }
    }
    VariantClear(&role);
    object->Release();
}

int walk(HWND top) {
    std::vector<HWND> windows{top};
    EnumChildWindows(top, collect, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
        printWindow(window);
    }
    for (HWND window : windows) {
        printRows(window);
    }
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &thread) && thread.hwndFocus) {
        std::printf("focus\t%s\n", handleText(thread.hwndFocus).c_str());
    }
    if ((thread.flags & GUI_INMENUMODE) && thread.hwndMenuOwner) {
        std::printf("menu\t%s\n", handleText(thread.hwndMenuOwner).c_str());
    }
    return 0;
}

const char* eventName(DWORD event) {
    switch (event) {
    case EVENT_OBJECT_NAMECHANGE: return "name-change";
    case EVENT_OBJECT_VALUECHANGE: return "value-change";
    case EVENT_OBJECT_REORDER: return "reorder";
    default: return nullptr;
    }
}

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG objectId, LONG childId, DWORD, DWORD) {
    const char* name = eventName(event);
    if (!name || !window || objectId != OBJID_CLIENT) {
        return;
    }
    IAccessible* object = nullptr;
    VARIANT child;
    VariantInit(&child);
    ObjectFacts facts;
    if (AccessibleObjectFromEvent(window, objectId, childId, &object, &child) == S_OK && object) {
        facts = factsOf(object, child.vt == VT_I4 ? child.lVal : CHILDID_SELF);
        object->Release();
    }
    std::printf("event\t%s\t%s\t%ld\t%s\t%s\n", name, handleText(window).c_str(), static_cast<long>(childId),
                utf8(facts.name).c_str(), utf8(facts.value).c_str());
    std::fflush(stdout);
}

// Out of context: the events come as messages to this thread, which has to pump them.
int watch(HWND top) {
    DWORD process = 0;
    GetWindowThreadProcessId(top, &process);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_REORDER, EVENT_OBJECT_VALUECHANGE, nullptr, onEvent, process,
                                         0, WINEVENT_OUTOFCONTEXT);
    if (!hook) {
        std::fprintf(stderr, "msaa_reader: SetWinEventHook failed (%lu)\n", GetLastError());
        return 1;
    }
    std::printf("watching\t%s\n", handleText(top).c_str());
    std::fflush(stdout);
    const UINT_PTR timer = SetTimer(nullptr, 0, 200, nullptr);
    MSG message;
    while (IsWindow(top) && GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    KillTimer(nullptr, timer);
    UnhookWinEvent(hook);
    return 0;
}

// Each question crosses into the window's process and is answered by its GUI thread, as a screen reader's are:
// the time it takes is how long that thread leaves a screen reader waiting.
int timeAnswers(HWND top, int count, int pauseMs) {
    std::vector<HWND> windows;
    EnumChildWindows(top, collect, reinterpret_cast<LPARAM>(&windows));
    HWND list = nullptr;
    for (HWND window : windows) {
        wchar_t className[128] = {};
        GetClassNameW(window, className, 128);
        if (std::wcscmp(className, L"SysListView32") == 0) {
            list = window;
            break;
        }
    }
    if (!list) {
        std::fprintf(stderr, "msaa_reader: the window has no list view\n");
        return 1;
    }
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    for (int i = 0; i < count; ++i) {
        LARGE_INTEGER start{};
        QueryPerformanceCounter(&start);
        IAccessible* object = objectOf(list);
        std::wstring name;
        BSTR text = nullptr;
        if (object && object->get_accName(childVariant(CHILDID_SELF), &text) == S_OK) {
            name = takeString(text);
        }
        if (object) {
            object->Release();
        }
        LARGE_INTEGER end{};
        QueryPerformanceCounter(&end);
        const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                          static_cast<double>(frequency.QuadPart);
        // What the first row said then, untimed: whether the answer fell into a run.
        std::wstring firstRow;
        if (IAccessible* rows = objectOf(list)) {
            text = nullptr;
            if (rows->get_accName(childVariant(1), &text) == S_OK) {
                firstRow = takeString(text);
            }
            rows->Release();
        }
        std::printf("answer\t%.2f\t%s\t%s\n", ms, utf8(name).c_str(), utf8(firstRow).c_str());
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(pauseMs));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    const bool timing = mode == "time" && argc == 5;
    if (!timing && (argc != 3 || (mode != "walk" && mode != "watch"))) {
        std::fprintf(stderr, "usage: msaa_reader walk|watch <title>, msaa_reader time <title> <count> <pause ms>\n");
        return 64;
    }
    CoInitialize(nullptr);
    const HWND top = topLevel(titleArgument());
    if (!top) {
        std::fprintf(stderr, "msaa_reader: no window titled \"%s...\"\n", argv[2]);
        CoUninitialize();
        return 2;
    }
    const int status = timing ? timeAnswers(top, std::atoi(argv[3]), std::atoi(argv[4]))
                       : mode == "walk" ? walk(top)
                                        : watch(top);
    std::fflush(stdout);
    CoUninitialize();
    return status;
}
