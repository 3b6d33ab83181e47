#include "writer_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo {
namespace {

// Opened for reading only: flock works on any open file, and a file another user created (with that user's
// umask) can always be read. Never through a symbolic link, which anyone can plant in a shared folder. Without
// O_CREAT first, because a sticky world-writable folder refuses O_CREAT on another user's file where the kernel
// protects regular files.
int openLockFile(const std::string& path) {
    int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 && errno == ENOENT) {
        descriptor = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor >= 0) {
            fchmod(descriptor, 0644);
        } else if (errno == EEXIST) {
            descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    return descriptor;
}

} // namespace

struct WriterLock::Handle {
    int descriptor = -1;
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
    const int descriptor = openLockFile(place);
    if (descriptor < 0) {
        error = place + ": " + std::strerror(errno);
        return Result::Unavailable;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        close(descriptor);
        if (reason == EWOULDBLOCK) {
            return Result::Busy;
        }
        error = place + ": " + std::strerror(reason);
        return Result::Unavailable;
    }
    handle = std::make_unique<Handle>(Handle{descriptor});
    return Result::Acquired;
}

void WriterLock::release() {
    if (handle) {
        close(handle->descriptor);  // drops the lock
        handle.reset();
    }
}

std::string writerLockPlace(bool simulated) {
    const char* directory = std::getenv("ZELVO_LOCK_DIR");
    if (directory && *directory) {
        return std::string(directory) + (simulated ? "/zelvo-simulated.lock" : "/zelvo-configurator.lock");
    }
    if (simulated) {
        return {};
    }
    struct stat folder {};
    return stat("/run/lock", &folder) == 0 ? "/run/lock/zelvo-configurator.lock" : "/tmp/zelvo-configurator.lock";
}

} // namespace zelvo
