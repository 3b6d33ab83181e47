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

// A node under /dev and the sysfs directory of the device it is meant to reach (the one holding `dev`).
struct DeviceNode {
    std::string node;          // e.g. /dev/hidraw3
    std::string sysDirectory;  // e.g. .../0003:0D50:0041.0007/hidraw/hidraw3
};

// Opens the node only when it is still the device sysfs names. Node names are reused: after an unplug the next
// keyboard may get the same name within moments, so the opened node's device number is compared with the one
// in sysfs, and sysfs is read again after the open; the sysfs directory of a HID device is never reused, so a
// match after the open means the descriptor reaches that device. On failure `errorNumber` holds the reason,
// ENXIO when the node belongs to another device.
ScopedFd openDeviceNode(const DeviceNode& node, int flags, int& errorNumber);

} // namespace zelvo
