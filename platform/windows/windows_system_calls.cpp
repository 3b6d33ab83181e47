#include "windows_system_calls.h"

namespace zelvo {
namespace {

// Looked up at run time: a static import of a function the system lacks would stop the program from starting.
BOOL WINAPI setProcessInformationIfPresent(HANDLE process, PROCESS_INFORMATION_CLASS infoClass, LPVOID info,
                                           DWORD infoSize) {
    using Function = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    static const auto function = reinterpret_cast<Function>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
    return function != nullptr && function(process, infoClass, info, infoSize);
}

} // namespace

// Every operating-system function the backend calls for devices, timing and raw input is bound here and
// nowhere else; the HID class library's own entry points are resolved in windows_hid_enumeration's `load`.
const WindowsSystemCalls& windowsSystemCalls() {
    static const WindowsSystemCalls calls{
        ::LoadLibraryA,
        ::GetProcAddress,
        ::FreeLibrary,
        ::SetupDiGetClassDevsA,
        ::SetupDiEnumDeviceInterfaces,
        ::SetupDiGetDeviceInterfaceDetailA,
        ::SetupDiDestroyDeviceInfoList,
        ::CreateFileA,
        ::CreateFileW,
        ::CloseHandle,
        ::DeviceIoControl,
        ::WaitForSingleObject,
        ::GetOverlappedResult,
        ::CancelIoEx,
        ::Sleep,
        ::QueryPerformanceCounter,
        ::QueryPerformanceFrequency,
        ::timeBeginPeriod,
        ::timeEndPeriod,
        setProcessInformationIfPresent,
        ::RegisterRawInputDevices,
        ::GetRawInputData,
        ::GetRawInputDeviceInfoA,
        ::GetKeyboardLayout,
        ::MapVirtualKeyExW,
        ::ToUnicodeEx,
    };
    return calls;
}

} // namespace zelvo
