/*
 * Builds the emulated foot switches for a simulated run from the text settings in
 * SimulatedSetChoice. The firmware is settled first, then the devices are plugged in, and only
 * then are faults and pedal presses applied, because both look devices up by serial in the list
 * that plugging in produces. The first setting that cannot be understood ends the work with a null
 * result and a message naming the variable.
 */
#include "simulated_set.h"

#include "simulated_hid_backend.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>

namespace zelvo {
namespace {

bool applyFault(EmulatedFaults& faults, const std::string& name) {
    // A count no run will reach, so the fault lasts for the whole run.
    constexpr int kEvery = std::numeric_limits<int>::max();
    if (name == "no-ack") {
        faults.unansweredPayloads = kEvery;
    } else if (name == "mismatch") {
        faults.wrongLetterPayloads = kEvery;
    } else if (name == "silent") {
        faults.channelNotAnswering = true;
    } else {
        // Nothing has been changed for an unknown name, and the caller turns false into an error
        // message.
        return false;
    }
    return true;
}

// The demo's set, or the programmable ones given by their serials and the one from before 2014.
std::vector<EmulatedDeviceSpec> specsOf(const std::string& serials) {
    std::vector<EmulatedDeviceSpec> specs = demoDeviceSpecs();
    if (serials.empty()) {
        return specs;
    }
    std::vector<EmulatedDeviceSpec> chosen;
    std::istringstream entries(serials);
    std::string serial;
    // Two commas in a row give an empty serial, which createSimulatedSet refuses; a comma at the
    // very end adds no entry.
    while (std::getline(entries, serial, ',')) {
        EmulatedDeviceSpec spec;
        spec.serialNumber = serial;
        chosen.push_back(spec);
    }
    // The demo's last device is the one from before 2014. It is put last here too, because the
    // serial check relies on that position.
    chosen.push_back(specs.back());
    return chosen;
}

std::string serialsOf(const std::vector<std::pair<std::string, std::string>>& pluggedBySerial) {
    std::string names;
    for (const auto& plugged : pluggedBySerial) {
        // A device without a serial cannot be addressed by the settings, so it is left out of the
        // list shown in error messages.
        if (!plugged.first.empty()) {
            names += (names.empty() ? "" : ", ") + plugged.first;
        }
    }
    return names;
}

} // namespace

std::unique_ptr<HidBackend> createSimulatedSet(const SimulatedSetChoice& choice, SteppedClock* steppedClock,
                                               std::string& error) {
    const std::string& faults = choice.faults;
    const std::string& presses = choice.presses;
    const std::string& firmware = choice.firmware;
    error.clear();
    // An unknown firmware name leaves this empty, while an empty setting selects the held-start
    // firmware and cannot fail.
    const std::optional<EmulatedFirmware> chosenFirmware =
        firmware.empty() ? heldStartFirmware() : firmwareNamed(firmware);
    if (!chosenFirmware) {
        error = "ZELVO_SIMULATED_FIRMWARE: \"" + firmware + "\" is not one of " + firmwareNames();
        return nullptr;
    }
    auto backend = steppedClock ? std::make_unique<SimulatedHidBackend>(*steppedClock)
                                : std::make_unique<SimulatedHidBackend>(1.0);
    const std::vector<EmulatedDeviceSpec> specs = specsOf(choice.serials);
    // Stops before the last device, which may have no serial. Writing i + 1 < size instead of size
    // - 1 also avoids wrapping around if the list were empty.
    for (std::size_t i = 0; i + 1 < specs.size(); ++i) {
        if (specs[i].serialNumber.empty()) {
            error = "ZELVO_SIMULATED_SERIALS: \"" + choice.serials + "\" has an empty serial";
            return nullptr;
        }
    }
    std::vector<std::pair<std::string, std::string>> pluggedBySerial;
    // Copied on purpose: the firmware is set on the copy, and the list itself is const.
    for (EmulatedDeviceSpec spec : specs) {
        spec.firmware = *chosenFirmware;
        // plugIn returns the path under which the backend knows the device; faults and presses
        // need it to reach the device again.
        pluggedBySerial.emplace_back(spec.serialNumber, backend->plugIn(spec));
    }
    std::istringstream entries(faults);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        if (entry.empty()) {
            continue;
        }
        // "815=no-ack" splits into serial "815" and fault "no-ack". Without an equals sign the
        // whole entry is the serial and the fault stays empty, which applyFault refuses.
        const auto equals = entry.find('=');
        const std::string serial = entry.substr(0, equals);
        const std::string fault = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        EmulatedFootSwitch* device = nullptr;
        for (const auto& [pluggedSerial, path] : pluggedBySerial) {
            // An empty serial must not match, or "=silent" would hit a device that has none.
            if (!serial.empty() && pluggedSerial == serial) {
                device = backend->device(path);
            }
        }
        // The device is tested first, so applyFault never works on a null pointer. Several entries
        // for one device add up.
        if (!device || !applyFault(device->faults(), fault)) {
            error = "ZELVO_SIMULATED_FAULTS: \"" + entry + "\" is not SERIAL=FAULT with a serial of " +
                    serialsOf(pluggedBySerial) + " and a fault of no-ack, mismatch or silent";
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
        // Unlike in the fault list, an empty entry is an error here; it could otherwise find the
        // device without a serial.
        if (device == pluggedBySerial.end() || entry.empty()) {
            error = "ZELVO_SIMULATED_PRESSES: \"" + entry + "\" is not a serial of " + serialsOf(pluggedBySerial);
            return nullptr;
        }
        backend->pressPedal(device->second, pressAt);
        backend->releasePedal(device->second, pressAt + Millis(100));
        // For "4711,815" the first pedal is down from 1000 to 1100 ms and the second from 1300 to
        // 1400 ms, so presses never overlap.
        pressAt += Millis(300);
    }
    return backend;
}

} // namespace zelvo
