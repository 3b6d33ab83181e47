#pragma once

#include "windows_system_calls.h"

#include <windows.h>

#include <hidsdi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// Entry points of the HID class library "hid.dll", resolved at run time so that the program starts even
// where the library is missing. `HidD_GetProductString` is optional; all others are required.
struct HidApi {
    HMODULE module = nullptr;
    decltype(&::HidD_GetHidGuid) HidD_GetHidGuid = nullptr;
    decltype(&::HidD_GetAttributes) HidD_GetAttributes = nullptr;
    decltype(&::HidD_GetSerialNumberString) HidD_GetSerialNumberString = nullptr;
    decltype(&::HidD_GetProductString) HidD_GetProductString = nullptr;
    decltype(&::HidD_GetPreparsedData) HidD_GetPreparsedData = nullptr;
    decltype(&::HidD_FreePreparsedData) HidD_FreePreparsedData = nullptr;
    decltype(&::HidP_GetCaps) HidP_GetCaps = nullptr;
};

// One HID interface of vendor 0x0D50 as enumeration found it.
struct WindowsHidDevice {
    std::string path;
    std::string serialNumber;
    std::string product;
    std::uint16_t productId = 0;
    std::uint16_t releaseNumber = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t vendorId = 0;  // 0x0D50 but from findWindowsKeyboardCollections
};

// Loads "hid.dll" into `api.module` and resolves its entry points; true when every required one was found.
// The caller frees `api.module` when it is not null, also after a false result.
bool load(HidApi& api, const WindowsSystemCalls& calls = windowsSystemCalls());

// Every present HID interface of vendor 0x0D50 that can be opened for querying, in SetupAPI order.
// Never fails: an interface that cannot be queried is left out, a missing library gives an empty list.
std::vector<WindowsHidDevice> findWindowsHidDevices(const WindowsSystemCalls& calls = windowsSystemCalls());

// Every present keyboard collection (usage page 1, usage 6) of any vendor, as findWindowsHidDevices finds them.
std::vector<WindowsHidDevice> findWindowsKeyboardCollections(const WindowsSystemCalls& calls = windowsSystemCalls());

// Reduces a NUL-terminated UTF-16 string to ASCII: each code unit above 0x7F becomes one '?'.
std::string narrow(const wchar_t* text);

} // namespace zelvo
