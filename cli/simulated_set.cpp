#include "simulated_set.h"

#include "simulated_hid_backend.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>

namespace zelvo {
namespace {

bool applyFault(EmulatedFaults& faults, const std::string& name) {
    constexpr int kEvery = std::numeric_limits<int>::max();
    if (name == "no-ack") {
        faults.unansweredPayloads = kEvery;
    } else if (name == "mismatch") {
        faults.wrongLetterPayloads = kEvery;
    } else if (name == "silent") {
        faults.channelNotAnswering = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<HidBackend> createSimulatedSet(const std::string& faults, const std::string& presses,
                                               const std::string& firmware, SteppedClock* steppedClock,
                                               std::string& error) {
    error.clear();
    const std::optional<EmulatedFirmware> chosenFirmware =
        firmware.empty() ? heldStartFirmware() : firmwareNamed(firmware);
    if (!chosenFirmware) {
        error = "ZELVO_SIMULATED_FIRMWARE: \"" + firmware + "\" is not one of " + firmwareNames();
        return nullptr;
    }
    auto backend = steppedClock ? std::make_unique<SimulatedHidBackend>(*steppedClock)
                                : std::make_unique<SimulatedHidBackend>(1.0);
    std::vector<std::pair<std::string, std::string>> pluggedBySerial;
    for (EmulatedDeviceSpec spec : demoDeviceSpecs()) {
        spec.firmware = *chosenFirmware;
        pluggedBySerial.emplace_back(spec.serialNumber, backend->plugIn(spec));
    }
    std::istringstream entries(faults);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        if (entry.empty()) {
            continue;
        }
        const auto equals = entry.find('=');
        const std::string serial = entry.substr(0, equals);
        const std::string fault = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        EmulatedFootSwitch* device = nullptr;
        for (const auto& [pluggedSerial, path] : pluggedBySerial) {
            if (!serial.empty() && pluggedSerial == serial) {
                device = backend->device(path);
            }
        }
        if (!device || !applyFault(device->faults(), fault)) {
            error = "ZELVO_SIMULATED_FAULTS: \"" + entry +
                    "\" is not SERIAL=FAULT with a serial of 4711 or 815 and a fault of no-ack, mismatch or silent";
            return nullptr;
        }
    }
    // The presses come from one second on, a few tenths apart: by then the command listens, and a press that
    // nobody listens to is gone, as on a real host.
    std::istringstream pressed(presses);
    Millis pressAt(1000);
    while (std::getline(pressed, entry, ',')) {
        const auto device = std::find_if(pluggedBySerial.begin(), pluggedBySerial.end(),
                                         [&entry](const auto& plugged) { return plugged.first == entry; });
        if (device == pluggedBySerial.end() || entry.empty()) {
            error = "ZELVO_SIMULATED_PRESSES: \"" + entry + "\" is not a serial of 4711 or 815";
            return nullptr;
        }
        backend->pressPedal(device->second, pressAt);
        backend->releasePedal(device->second, pressAt + Millis(100));
        pressAt += Millis(300);
    }
    return backend;
}

} // namespace zelvo
