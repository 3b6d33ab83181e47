#pragma once

#include <windows.h>

#include <mmsystem.h>
#include <setupapi.h>

namespace zelvo {

// The operating-system calls through which the Windows backend reaches devices, time and raw keyboard input.
// Production code uses `windowsSystemCalls()`, bound to the real functions; tests hand in a copy whose
// device-facing entries talk to emulated foot switches instead (Wine has no such hardware).
// Window creation and message dispatch are not in the table: they work the same everywhere.
struct WindowsSystemCalls {
    // Run-time loading of the HID class library.
    HMODULE(WINAPI* loadLibraryA)(LPCSTR name);
    FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
    BOOL(WINAPI* freeLibrary)(HMODULE module);

    // Device interface enumeration.
    HDEVINFO(WINAPI* setupDiGetClassDevsA)(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI* setupDiEnumDeviceInterfaces)(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* classGuid,
                                              DWORD index, PSP_DEVICE_INTERFACE_DATA data);
    BOOL(WINAPI* setupDiGetDeviceInterfaceDetailA)(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize,
                                                   PDWORD requiredSize, PSP_DEVINFO_DATA info);
    BOOL(WINAPI* setupDiDestroyDeviceInfoList)(HDEVINFO set);

    // Device handles and the indicator requests.
    HANDLE(WINAPI* createFileA)(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
    HANDLE(WINAPI* createFileW)(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL(WINAPI* closeHandle)(HANDLE handle);
    BOOL(WINAPI* deviceIoControl)(HANDLE device, DWORD code, LPVOID input, DWORD inputSize, LPVOID output,
                                  DWORD outputSize, LPDWORD returned, LPOVERLAPPED overlapped);
    DWORD(WINAPI* waitForSingleObject)(HANDLE handle, DWORD timeoutMs);
    BOOL(WINAPI* getOverlappedResult)(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
    BOOL(WINAPI* cancelIoEx)(HANDLE device, LPOVERLAPPED overlapped);

    // The lamp channel's pauses: sleeps, the clock they are measured by, and the timer resolution.
    VOID(WINAPI* sleep)(DWORD milliseconds);
    BOOL(WINAPI* queryPerformanceCounter)(LARGE_INTEGER* count);
    BOOL(WINAPI* queryPerformanceFrequency)(LARGE_INTEGER* countsPerSecond);
    MMRESULT(WINAPI* timeBeginPeriod)(UINT periodMs);
    MMRESULT(WINAPI* timeEndPeriod)(UINT periodMs);
    // SetProcessInformation where the system has it (Windows 8 and later); FALSE elsewhere.
    BOOL(WINAPI* setProcessInformation)(HANDLE process, PROCESS_INFORMATION_CLASS infoClass, LPVOID info,
                                        DWORD infoSize);

    // Raw keyboard input.
    BOOL(WINAPI* registerRawInputDevices)(PCRAWINPUTDEVICE devices, UINT count, UINT recordSize);
    UINT(WINAPI* getRawInputData)(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize);
    UINT(WINAPI* getRawInputDeviceInfoA)(HANDLE device, UINT command, LPVOID data, PUINT size);

    // The user's keyboard layout.
    HKL(WINAPI* getKeyboardLayout)(DWORD threadId);
    UINT(WINAPI* mapVirtualKeyExW)(UINT code, UINT mapType, HKL layout);
    int(WINAPI* toUnicodeEx)(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferSize,
                             UINT flags, HKL layout);
};

// The table bound to the real Windows functions.
const WindowsSystemCalls& windowsSystemCalls();

} // namespace zelvo
