#include "windows_system_calls.h"

namespace zelvo {

// Every operating-system function the backend calls for devices, timing and raw input is bound here and
// nowhere else; the HID class library's own entry points are resolved in windows_legacy_vendor's `load`.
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
