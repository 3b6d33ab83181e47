#pragma once

#include "cli_commands.h"
#include "simulated_hid_backend.h"
#include "stepped_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace zelvo {

// The demo's set, as `--simulated` builds it: 4711 and 815 programmable, one device from before 2014. The run,
// the devices and the acknowledgement window on one clock that jumps over every pause: the verdicts do not
// depend on how busy the machine is.
class DemoSetFixture : public testing::Test {
protected:
    DemoSetFixture() : backend(clock) {}

    void plugDemoSet() {
        for (const EmulatedDeviceSpec& spec : demoDeviceSpecs()) {
            paths.push_back(backend.plugIn(spec));
        }
    }

    SteppedClock clock;
    SimulatedHidBackend backend;
    std::vector<std::string> paths;
    KeyNames keys;
    std::atomic<int> stop{0};
};

} // namespace zelvo
