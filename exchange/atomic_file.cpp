#include "atomic_file.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zelvo {
namespace {

void step(const std::function<void(ReplaceStep)>& beforeStep, ReplaceStep which) {
    if (beforeStep) {
        beforeStep(which);
    }
}

// Writes `content` into the open temporary file in two halves and flushes it to the disk; false with `error` set
// when any of it fails.
template <typename File>
bool writeTemporary(File file, const std::string& content, std::string& error,
                    const std::function<void(ReplaceStep)>& beforeStep);

#ifdef _WIN32

std::string lastError(const char* what) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", GetLastError());
    return std::string(what) + " failed (" + code + ")";
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool flushToDisk(HANDLE file) { return FlushFileBuffers(file) != 0; }

bool replace(const std::filesystem::path& target, const std::filesystem::path& temporary, const std::string& content,
             std::string& error, const std::function<void(ReplaceStep)>& beforeStep) {
    step(beforeStep, ReplaceStep::CreateTemporary);
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastError("creating the temporary file");
        return false;
    }
    bool ok = writeTemporary(file, content, error, beforeStep);
    CloseHandle(file);
    if (ok) {
        step(beforeStep, ReplaceStep::Rename);
        ok = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        if (!ok) {
            error = lastError("replacing the file");
        }
    }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
    step(beforeStep, ReplaceStep::FlushFolder);
    return ok;
}

#else

std::string lastError(const char* what) {
    return std::string(what) + " failed: " + std::strerror(errno);
}

bool writeAll(int file, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool flushToDisk(int file) { return ::fsync(file) == 0; }

bool replace(const std::filesystem::path& target, const std::filesystem::path& temporary, const std::string& content,
             std::string& error, const std::function<void(ReplaceStep)>& beforeStep) {
    step(beforeStep, ReplaceStep::CreateTemporary);
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        error = lastError("creating the temporary file");
        return false;
    }
    bool ok = writeTemporary(file, content, error, beforeStep);
    if (::close(file) != 0 && ok) {
        ok = false;
        error = lastError("closing the temporary file");
    }
    if (!ok) {
        return false;
    }
    step(beforeStep, ReplaceStep::Rename);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = lastError("replacing the file");
        return false;
    }
    // Without this the rename itself may be lost with the power, leaving the old file: still whole.
    step(beforeStep, ReplaceStep::FlushFolder);
    const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

#endif

template <typename File>
bool writeTemporary(File file, const std::string& content, std::string& error,
                    const std::function<void(ReplaceStep)>& beforeStep) {
    const std::size_t half = content.size() / 2;
    step(beforeStep, ReplaceStep::WriteFirstHalf);
    bool ok = writeAll(file, content.data(), half);
    if (ok) {
        step(beforeStep, ReplaceStep::WriteSecondHalf);
        ok = writeAll(file, content.data() + half, content.size() - half);
    }
    if (ok) {
        step(beforeStep, ReplaceStep::Flush);
        ok = flushToDisk(file);
    }
    if (!ok) {
        error = lastError("writing the temporary file");
    }
    return ok;
}

} // namespace

bool replaceFileAtomically(const std::string& path, const std::string& content, std::string& error,
                           const std::function<void(ReplaceStep)>& beforeStep) {
    error.clear();
    const std::filesystem::path target = std::filesystem::u8path(path);
    std::filesystem::path temporary = target;
    // Of this process alone, so that two programs saving at once never write into one temporary file.
#ifdef _WIN32
    temporary += ".partial-" + std::to_string(GetCurrentProcessId());
#else
    temporary += ".partial-" + std::to_string(::getpid());
#endif
    const bool ok = replace(target, temporary, content, error, beforeStep);
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return ok;
}

} // namespace zelvo
