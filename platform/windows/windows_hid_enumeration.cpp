/*
 * Finds the HID interfaces present on the system and describes them by path, vendor, product,
 * strings and usage. SetupAPI supplies the interface paths; each path is then opened, queried
 * through entry points resolved from "hid.dll", and closed again. The library is loaded anew for
 * every search and freed after the last query, so the resolved pointers do not outlive the search.
 * The two public searches share this pass and differ in the vendor filter and in the usage check
 * made afterwards.
 */
#include "windows_hid_enumeration.h"

#include "hid_backend.h"

#include <array>

namespace zelvo {

namespace {

// Both sizes count bytes, as the HidD string calls expect; the arrays divide them by the size of a
// wide character, so 256 bytes hold 128 units, the last one kept for the terminator.
constexpr ULONG kSerialBufferBytes = 256;
constexpr ULONG kProductBufferBytes = 512;

// GetProcAddress hands back a generic function pointer; the detour through `void (*)()` is the
// sanctioned way to convert it without a cast-function-type warning.
template <typename Function>
void resolve(const WindowsSystemCalls& calls, HMODULE module, const char* name, Function& target) {
    // A missing export leaves `target` null; `load` decides afterwards whether that matters.
    target = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(calls.getProcAddress(module, name)));
}

std::vector<std::string> presentHidInterfacePaths(const GUID& hidGuid, const WindowsSystemCalls& calls) {
    std::vector<std::string> paths;
    HDEVINFO set = calls.setupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return paths;
    }
    // The index has no known upper bound: the first enumeration call that returns false ends the
    // loop.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        // SetupAPI checks this size to recognise the structure, so it must be set before the call.
        interfaceData.cbSize = sizeof(interfaceData);
        if (!calls.setupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &interfaceData)) {
            break;
        }
        DWORD requiredSize = 0;
        // This first call passes no buffer and is expected to fail; it is made only for the size
        // it stores in `requiredSize`.
        calls.setupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &requiredSize, nullptr);
        if (requiredSize == 0) {
            continue;
        }
        // The detail record is variable-sized: its fixed part is followed by the path text.
        std::vector<unsigned char> buffer(requiredSize);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        // The size of the fixed structure goes here, not that of the whole buffer, which is passed
        // separately as `requiredSize`.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (calls.setupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, requiredSize, nullptr, nullptr)) {
            paths.emplace_back(detail->DevicePath);
        }
    }
    calls.setupDiDestroyDeviceInfoList(set);
    return paths;
}

// Reads one open interface; false when it is not of `vendor` (unless `anyVendor`) or cannot be queried.
bool queryInterface(const HidApi& api, HANDLE handle, bool anyVendor, WindowsHidDevice& device) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(attributes);
    if (!api.HidD_GetAttributes(handle, &attributes) || (!anyVendor && attributes.VendorID != kZelvoVendorId)) {
        return false;
    }
    device.vendorId = attributes.VendorID;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!api.HidD_GetPreparsedData(handle, &preparsed)) {
        return false;
    }
    HIDP_CAPS caps{};
    const bool capsRead = api.HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
    if (capsRead) {
        std::array<wchar_t, kSerialBufferBytes / sizeof(wchar_t)> serial{};
        // The result is not checked: the array starts zeroed, so when the call writes nothing the
        // device is still listed, with an empty serial number.
        api.HidD_GetSerialNumberString(handle, serial.data(), kSerialBufferBytes);
        std::array<wchar_t, kProductBufferBytes / sizeof(wchar_t)> product{};
        if (api.HidD_GetProductString != nullptr) {
            api.HidD_GetProductString(handle, product.data(), kProductBufferBytes);
        }
        // A string that fills its whole buffer arrives without a terminator; keep the walk inside the buffer.
        serial.back() = L'\0';
        product.back() = L'\0';
        device.serialNumber = narrow(serial.data());
        device.product = narrow(product.data());
        device.productId = attributes.ProductID;
        device.releaseNumber = attributes.VersionNumber;
        device.usagePage = caps.UsagePage;
        device.usage = caps.Usage;
    }
    // Reached whether or not the capabilities were read, so the preparsed data is released on both
    // paths.
    api.HidD_FreePreparsedData(preparsed);
    return capsRead;
}

} // namespace

bool load(HidApi& api, const WindowsSystemCalls& calls) {
    api.module = calls.loadLibraryA("hid.dll");
    if (api.module == nullptr) {
        return false;
    }
    resolve(calls, api.module, "HidD_GetHidGuid", api.HidD_GetHidGuid);
    resolve(calls, api.module, "HidD_GetAttributes", api.HidD_GetAttributes);
    resolve(calls, api.module, "HidD_GetSerialNumberString", api.HidD_GetSerialNumberString);
    resolve(calls, api.module, "HidD_GetProductString", api.HidD_GetProductString);
    resolve(calls, api.module, "HidD_GetPreparsedData", api.HidD_GetPreparsedData);
    resolve(calls, api.module, "HidD_FreePreparsedData", api.HidD_FreePreparsedData);
    resolve(calls, api.module, "HidP_GetCaps", api.HidP_GetCaps);
    // The product string entry is left out of this test; `queryInterface` checks that pointer
    // before calling it.
    return api.HidD_GetHidGuid != nullptr && api.HidD_GetAttributes != nullptr &&
           api.HidD_GetSerialNumberString != nullptr && api.HidD_GetPreparsedData != nullptr &&
           api.HidD_FreePreparsedData != nullptr && api.HidP_GetCaps != nullptr;
}

namespace {

std::vector<WindowsHidDevice> findInterfaces(bool anyVendor, const WindowsSystemCalls& calls) {
    std::vector<WindowsHidDevice> devices;
    HidApi api;
    if (!load(api, calls)) {
        // The library may have loaded and yet lack a required entry point; its handle must then be
        // released here.
        if (api.module != nullptr) {
            calls.freeLibrary(api.module);
        }
        return devices;
    }
    GUID hidGuid{};
    api.HidD_GetHidGuid(&hidGuid);
    for (const std::string& path : presentHidInterfacePaths(hidGuid, calls)) {
        // Access 0 queries without read or write rights, so keyboards held open by the system still answer.
        HANDLE handle = calls.createFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            continue;
        }
        // A fresh record per path, since a failed query may leave the vendor filled in; such a
        // record is dropped.
        WindowsHidDevice device;
        device.path = path;
        if (queryInterface(api, handle, anyVendor, device)) {
            devices.push_back(std::move(device));
        }
        calls.closeHandle(handle);
    }
    calls.freeLibrary(api.module);
    return devices;
}

} // namespace

std::vector<WindowsHidDevice> findWindowsHidDevices(const WindowsSystemCalls& calls) {
    return findInterfaces(false, calls);
}

std::vector<WindowsHidDevice> findWindowsKeyboardCollections(const WindowsSystemCalls& calls) {
    std::vector<WindowsHidDevice> keyboards;
    for (WindowsHidDevice& found : findInterfaces(true, calls)) {
        if (found.usagePage == kUsagePageGenericDesktop && found.usage == kUsageKeyboard) {
            keyboards.push_back(std::move(found));
        }
    }
    return keyboards;
}

std::string narrow(const wchar_t* text) {
    std::string result;
    for (const wchar_t* unit = text; *unit != L'\0'; ++unit) {
        result.push_back(*unit <= 0x7F ? static_cast<char>(*unit) : '?');
    }
    return result;
}

} // namespace zelvo
