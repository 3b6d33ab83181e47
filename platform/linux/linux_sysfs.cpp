/*
 * Reads sysfs attributes and directories, checks and parses the names and values found there, and
 * opens device nodes held by an owning descriptor. Failures come back as empty results, and
 * `openDeviceNode` adds an errno value. That function ties the parts together: it uses
 * `readAttribute` to learn which device a sysfs directory describes and hands out a descriptor
 * only if the opened node is that device.
 */
#include "linux_sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace zelvo {

// The source is set to -1 so that only one of the two objects closes the descriptor.
ScopedFd::ScopedFd(ScopedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ScopedFd::~ScopedFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Reads until `read` returns 0 instead of relying on a reported file size. An error midway
// discards what was read, so a caller never gets a partial file; an empty file gives an empty
// vector.
std::optional<std::vector<std::uint8_t>> readFileBytes(const std::string& path) {
    const ScopedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) {
            return bytes;
        }
        if (count < 0) {
            return std::nullopt;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

std::optional<std::string> readAttribute(const std::string& path) {
    const auto bytes = readFileBytes(path);
    if (!bytes) {
        return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

// Both paths must exist, because `realpath` resolves symbolic links and dot segments on the real
// file system. The comparison therefore sees where a link leads, not how the path was spelled.
std::optional<std::string> resolveWithin(const std::string& root, const std::string& path) {
    char resolvedRoot[PATH_MAX];
    char resolvedPath[PATH_MAX];
    if (::realpath(root.c_str(), resolvedRoot) == nullptr || ::realpath(path.c_str(), resolvedPath) == nullptr) {
        return std::nullopt;
    }
    const std::string base(resolvedRoot);
    const std::string target(resolvedPath);
    if (target == base) {
        return target;
    }
    // The added slash keeps `/sysother` from passing as a path inside `/sys`. A root of `/`
    // already ends in one.
    const std::string prefix = base == "/" ? base : base + "/";
    if (target.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return target;
}

std::vector<std::string> directoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), &::closedir);
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    // `readdir` promises no order, so sorting makes the result repeatable. The order is by
    // character: `event10` comes before `event2`.
    std::sort(names.begin(), names.end());
    return names;
}

// At least one digit must follow the prefix: with `event`, the name `event12` passes while `event`
// and `event1x` do not.
bool isNumberedName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> ueventValue(const std::string& uevent, const std::string& key) {
    std::istringstream lines(uevent);
    std::string line;
    const std::string prefix = key + "=";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line.substr(prefix.size());
        }
    }
    return std::nullopt;
}

namespace {

// The `dev` attribute reads "major:minor".
std::optional<dev_t> deviceNumberIn(const std::string& sysDirectory) {
    const auto text = readAttribute(sysDirectory + "/dev");
    unsigned major = 0;
    unsigned minor = 0;
    char trailing = 0;
    // The extra `%c` catches trailing text: `13:64` converts two fields, `13:64x` three. It relies
    // on `readAttribute` having removed the final newline, which would otherwise count as the
    // third.
    if (!text || std::sscanf(text->c_str(), "%u:%u%c", &major, &minor, &trailing) != 2) {
        return std::nullopt;
    }
    return makedev(major, minor);
}

} // namespace

ScopedFd openDeviceNode(const DeviceNode& node, int flags, int& errorNumber) {
    const auto before = deviceNumberIn(node.sysDirectory);
    if (!before) {
        errorNumber = ENODEV;
        return ScopedFd();
    }
    ScopedFd fd(::open(node.node.c_str(), flags | O_CLOEXEC));
    if (!fd.valid()) {
        errorNumber = errno;
        return fd;
    }
    struct stat status {};
    // Node names can be reused when devices come and go. The number read before the open, that of
    // the opened node and the one read afterwards must all agree; if the attribute has vanished by
    // then, that counts as a mismatch too.
    if (::fstat(fd.get(), &status) != 0 || status.st_rdev != *before || deviceNumberIn(node.sysDirectory) != before) {
        errorNumber = ENXIO;
        return ScopedFd();
    }
    errorNumber = 0;
    return fd;
}

} // namespace zelvo
