#pragma once

#include "hid_backend.h"
#include "windows_system_calls.h"

#include <string>
#include <vector>

namespace zelvo {

// The lamp self-test on Windows: toggles Scroll Lock on the keyboard collection at `path` with the keyboard class
// requests a run sends (opened with access 0, as a run opens it), reads it back, reads the lamps of every keyboard
// in `others` before and after, and sets the lamps back. Every failed request is listed with its GetLastError.
LampSelfTest selfTestWindowsKeyboardLed(const std::wstring& path, const std::vector<std::wstring>& others,
                                        const WindowsSystemCalls& calls = windowsSystemCalls());

} // namespace zelvo
