#pragma once

#include "hid_backend.h"
#include "linux_evdev_queries.h"
#include "linux_key_codes.h"
#include "linux_sysfs.h"
#include "run_clock.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {

// How long taking exclusive access waits for a held pedal to come up. A user who holds a pedal while pressing
// Program lets go within a moment; one who keeps it down gets a failed attempt rather than a stuck key.
constexpr std::chrono::milliseconds kKeyReleaseWait{2000};

// Reads the key events of the listened interfaces' event nodes and hands each key press on as a boot-keyboard
// report. Listening is per node: a node that is missing or refused when listening starts (udev grants access
// a moment after the node appears) is opened later, when udev announces a device or on a slow retry, and a
// node that goes away is dropped without ending the others. The wait is on the descriptors themselves, so
// with every node open and no key pressed nothing wakes.
class EvdevKeyListener {
public:
    EvdevKeyListener(std::string sysRoot, std::string devRoot, std::shared_ptr<const EvdevQueries> queries,
                     RunClock& clock);
    ~EvdevKeyListener();
    EvdevKeyListener(const EvdevKeyListener&) = delete;
    EvdevKeyListener& operator=(const EvdevKeyListener&) = delete;

    // Replaces any earlier listening and reads on a thread of its own, which calls `onReport`. Fails only when
    // `devices` is empty or the thread's wait cannot be set up.
    bool start(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport, std::string& error);
    // Once this returns the callback is not running and is not called again. Not to be called from the callback.
    void stop();
    // Grabs every event node of the listened devices for this listener's own handles until `stop` (or a new
    // `start`): the input core then hands their key events to these handles only, so no key a device types reaches
    // the focused application, and drops the lamp changes of the other input handlers (the console's keyboard,
    // the LED class). Waits up to `kKeyReleaseWait` for every key of those nodes to be up first, and fails, grabbing
    // nothing, if one stays down or a node is not open.
    bool takeExclusiveAccess(std::string& error);
    // How many lamp changes the input core has passed on for the listened device `path` since listening began,
    // or nothing when none of its nodes is open. The grab does not stop them all: a lamp change written to the
    // same event node by another program (the desktop does so for every keyboard) goes through, and is seen here.
    std::optional<std::uint64_t> lampChangesOf(const std::string& path) const;
    // Reads on the calling thread for `timeoutMs`, calling `onReport` there.
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs, const DeviceReportCallback& onReport,
                std::string& error);

    class Session;

private:
    std::string sysRoot_;
    std::string devRoot_;
    std::shared_ptr<const EvdevQueries> queries_;
    RunClock& clock_;
    std::unique_ptr<Session> session_;
    std::thread reader_;
};

} // namespace zelvo
