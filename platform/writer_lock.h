#pragma once

#include <memory>
#include <string>

namespace zelvo {

// One writer of lamp sequences at a time on this computer, whichever program (the window, zelvo-cli) and
// whichever user: two sequences played into one device at once garble both payloads. Advisory: every writer
// of this system takes it before its first lamp state and holds it until its run has ended; the operating
// system drops it when the process ends, however it ends.
class WriterLock {
public:
    // `place`: a lock file on Linux, the name of a kernel mutex on Windows (see writerLockPlace).
    explicit WriterLock(std::string place);
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    enum class Result { Acquired, Busy, Unavailable };
    // Does not wait. Unavailable: the lock itself cannot be made (`error` says why); nothing is held.
    Result tryAcquire(std::string& error);
    void release();

private:
    struct Handle;
    std::string place;
    std::unique_ptr<Handle> handle;
};

// Where the writers of real devices meet: /run/lock/zelvo-configurator.lock on Linux (world-writable, so
// that every user's writer finds the same file), the kernel mutex "Global\zelvo-configurator-writer" on
// Windows (the Global namespace spans every session: another user's desktop reaches the same devices).
// With `ZELVO_LOCK_DIR` set, the lock file (on Windows a mutex named after that folder) is taken there
// instead, for emulated devices: they belong to one process, so only writers that are told to meet do.
// Empty for emulated devices without it.
std::string writerLockPlace(bool simulated);

} // namespace zelvo
