#include "support_report.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/utsname.h>

#include <fstream>
#endif

#include <string>

namespace zelvo {

#ifdef _WIN32

// GetVersionEx reports the version the manifest asks for, not the one running; ntdll tells the truth.
std::string operatingSystemDescription() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Through `void (*)()`, the generic function pointer, so the cast raises no cast-function-type warning.
    const auto getVersion =
        ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                    reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (!getVersion || getVersion(&version) != 0) {
        return "Windows (version unknown)";
    }
    return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) +
           " build " + std::to_string(version.dwBuildNumber);
}

#else

namespace {

// PRETTY_NAME of /etc/os-release without its quotes, "" when there is none.
std::string distribution() {
    std::ifstream release("/etc/os-release");
    const std::string key = "PRETTY_NAME=";
    for (std::string line; std::getline(release, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            std::string value = line.substr(key.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return {};
}

} // namespace

std::string operatingSystemDescription() {
    utsname names{};
    std::string description = uname(&names) == 0 ? std::string(names.sysname) + " " + names.release + " " +
                                                       names.machine
                                                 : std::string("unknown system");
    const std::string pretty = distribution();
    if (!pretty.empty()) {
        description += " (" + pretty + ")";
    }
    return description;
}

#endif

} // namespace zelvo
