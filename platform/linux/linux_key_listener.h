#pragma once

#include "hid_backend.h"
#include "linux_key_codes.h"
#include "linux_sysfs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

// One listened interface and the event nodes its keys arrive on.
struct KeySource {
    HidDeviceInfo device;
    std::vector<std::string> nodes;
};

// Reads the key events of the listened interfaces' event nodes and hands each key press on as a
// boot-keyboard report. It never reads on its own: whoever owns it calls `poll` from the event loop, so
// reports reach the callback on that thread and never from inside `start`.
class EvdevKeyListener {
public:
    // Replaces any earlier listening. Fails, and listens to nothing, when `sources` is empty or a node
    // cannot be opened for reading.
    bool start(const std::vector<KeySource>& sources, const DeviceReportCallback& onReport, std::string& error);
    // After this returns the callback is not called again, also when `stop` is called from inside it.
    void stop();
    bool listening() const { return listening_; }
    // Delivers the key presses queued on the nodes. Does nothing when called again from inside a callback
    // (for example through a nested event loop), which would otherwise deliver later presses first.
    void poll();

private:
    struct OpenNode {
        ScopedFd fd;
        std::size_t device = 0;
        EvdevKeyboardState keyboard;  // modifiers are held per keyboard, not across devices
    };

    // False when listening was stopped or replaced from inside the callback.
    bool drain(std::size_t nodeIndex);
    bool deliver(std::size_t device, const KeyReport& report);

    std::vector<HidDeviceInfo> devices_;
    std::vector<OpenNode> nodes_;
    DeviceReportCallback onReport_;
    std::uint64_t generation_ = 0;
    bool listening_ = false;
    bool polling_ = false;
};

} // namespace zelvo
