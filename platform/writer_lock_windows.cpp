#include "writer_lock.h"

#include <windows.h>

#include <cstdlib>

namespace zelvo {
namespace {

std::wstring wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    out.resize(out.size() - 1);
    return out;
}

} // namespace

struct WriterLock::Handle {
    HANDLE mutex = nullptr;
};

WriterLock::WriterLock(std::string place) : place(std::move(place)) {}

WriterLock::~WriterLock() {
    release();
}

WriterLock::Result WriterLock::tryAcquire(std::string& error) {
    error.clear();
    if (handle) {
        return Result::Acquired;
    }
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(place).c_str());
    if (!mutex) {
        // Another user's writer made it, and its default security keeps this user out: it is in use.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return Result::Busy;
        }
        error = place + ": error " + std::to_string(GetLastError());
        return Result::Unavailable;
    }
    const DWORD waited = WaitForSingleObject(mutex, 0);
    // An abandoned mutex is a writer that died: its devices' receptions have timed out since.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        handle = std::make_unique<Handle>(Handle{mutex});
        return Result::Acquired;
    }
    CloseHandle(mutex);
    return Result::Busy;
}

void WriterLock::release() {
    if (handle) {
        ReleaseMutex(handle->mutex);
        CloseHandle(handle->mutex);
        handle.reset();
    }
}

std::string writerLockPlace(bool simulated) {
    const char* directory = std::getenv("ZELVO_LOCK_DIR");
    if (directory && *directory) {
        // Named after the folder, in this session's namespace: the writers a test starts side by side.
        std::string name = simulated ? "Local\\zelvo-simulated-" : "Local\\zelvo-configurator-";
        for (const char c : std::string(directory)) {
            name += c == '\\' ? '/' : c;  // a backslash would be taken for a namespace
        }
        return name;
    }
    return simulated ? std::string() : std::string("Global\\zelvo-configurator-writer");
}

} // namespace zelvo
