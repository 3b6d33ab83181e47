#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Small, failure-tolerant helpers for walking sysfs and /dev. Everything read from there is treated as
// outside input: directories are only entered after their real location was checked to lie inside the
// root being walked, so a stray or crafted symlink can never lead the backend elsewhere.
namespace zelvo {

// Owns one file descriptor; closes it when replaced or destroyed.
class ScopedFd {
public:
    ScopedFd() = default;
    explicit ScopedFd(int fd) : fd_(fd) {}
    ScopedFd(ScopedFd&& other) noexcept;
    ScopedFd& operator=(ScopedFd&& other) noexcept;
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ~ScopedFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The whole file, or nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::string& path);
// A sysfs attribute as text without its trailing newline, or nothing when it cannot be read.
std::optional<std::string> readAttribute(const std::string& path);
// The real location of `path` when it exists and lies inside `root` (or is `root`), else nothing.
std::optional<std::string> resolveWithin(const std::string& root, const std::string& path);
// Names in a directory, sorted, without "." and ".."; empty when it cannot be listed.
std::vector<std::string> directoryEntries(const std::string& directory);
// True for `prefix` followed by one or more decimal digits and nothing else ("event12" for "event").
bool isNumberedName(const std::string& name, const std::string& prefix);
// Value of KEY=value in a uevent text, or nothing.
std::optional<std::string> ueventValue(const std::string& uevent, const std::string& key);

} // namespace zelvo
