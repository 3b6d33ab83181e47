#pragma once

#include "hid_backend.h"
#include "windows_system_calls.h"

#include <memory>

namespace zelvo {

// The Windows backend over the given system calls; `createHidBackend()` binds the real ones.
// `calls` must outlive the backend.
std::unique_ptr<HidBackend> createWindowsHidBackend(const WindowsSystemCalls& calls);

} // namespace zelvo
