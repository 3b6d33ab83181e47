#include "simulated_set.h"

#include "atomic_file.h"
#include "simulated_hid_backend.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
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

// "SERIAL=VALUE" entries split at "," and "=".
std::vector<std::pair<std::string, std::string>> entriesOf(const std::string& text, char separator) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream list(text);
    std::string entry;
    while (std::getline(list, entry, ',')) {
        if (entry.empty()) {
            continue;
        }
        const auto at = entry.find(separator);
        entries.emplace_back(entry.substr(0, at), at == std::string::npos ? std::string() : entry.substr(at + 1));
    }
    return entries;
}

std::optional<int> wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

// What the devices store, one line per serial: the serial, then per input press, release and repeat as
// "0105:0000:0". A line this version cannot read is skipped: the device then starts as it was made.
using StoredInputs = std::array<KeyAssignment, kPayloadInputs>;

std::vector<std::pair<std::string, StoredInputs>> readState(const std::string& file) {
    std::vector<std::pair<std::string, StoredInputs>> state;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string serial;
        words >> serial;
        StoredInputs inputs;
        bool whole = !serial.empty();
        for (KeyAssignment& keys : inputs) {
            unsigned press = 0;
            unsigned release = 0;
            int repeat = 0;
            char colon1 = 0;
            char colon2 = 0;
            words >> std::hex >> press >> colon1 >> release >> colon2 >> std::dec >> repeat;
            whole = whole && words && colon1 == ':' && colon2 == ':' && press <= 0xFFFF && release <= 0xFFFF;
            keys = KeyAssignment{static_cast<Keycode>(press), static_cast<Keycode>(release), repeat != 0};
        }
        if (whole) {
            state.emplace_back(serial, inputs);
        }
    }
    return state;
}

// The emulated set that keeps what its devices store in a file when it ends, as real devices keep it over a
// power cycle.
class KeptSimulatedSet : public SimulatedHidBackend {
public:
    KeptSimulatedSet(SteppedClock& clock, std::string file) : SimulatedHidBackend(clock), file(std::move(file)) {}
    explicit KeptSimulatedSet(std::string file) : SimulatedHidBackend(1.0), file(std::move(file)) {}

    ~KeptSimulatedSet() override {
        if (!file.empty()) {
            save();
        }
    }

    void restore() {
        for (const auto& [serial, inputs] : readState(file)) {
            for (const std::string& path : keyboardPaths()) {
                EmulatedFootSwitch* device = this->device(path);
                if (device && device->usbSerialNumber() == serial) {
                    device->restoreInputs(inputs);
                }
            }
        }
    }

private:
    void save() {
        std::ostringstream out;
        out << std::hex << std::uppercase << std::setfill('0');
        for (const std::string& path : keyboardPaths()) {
            const EmulatedFootSwitch* device = this->device(path);
            if (!device || device->usbSerialNumber().empty()) {
                continue;
            }
            out << device->usbSerialNumber();
            for (const KeyAssignment& keys : device->inputs()) {
                out << " " << std::setw(4) << keys.press << ":" << std::setw(4) << keys.release << ":"
                    << (keys.repeat ? 1 : 0);
            }
            out << "\n";
        }
        std::string error;
        replaceFileAtomically(file, out.str(), error);
    }

    std::string file;
};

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
    const std::optional<EmulatedFirmware> chosenFirmware =
        firmware.empty() ? heldStartFirmware() : firmwareNamed(firmware);
    if (!chosenFirmware) {
        error = "ZELVO_SIMULATED_FIRMWARE: \"" + firmware + "\" is not one of " + firmwareNames();
        return nullptr;
    }
    auto backend = steppedClock ? std::make_unique<KeptSimulatedSet>(*steppedClock, choice.stateFile)
                                : std::make_unique<KeptSimulatedSet>(choice.stateFile);
    std::vector<EmulatedDeviceSpec> specs = specsOf(choice.serials);
    for (const auto& [serial, count] : entriesOf(choice.pedals, '=')) {
        const auto spec = std::find_if(specs.begin(), specs.end() - 1,
                                       [&serial](const EmulatedDeviceSpec& s) { return s.serialNumber == serial; });
        const std::optional<int> pedals = wholeNumber(count);
        if (spec == specs.end() - 1 || !pedals || !isPedalCount(*pedals)) {
            error = "ZELVO_SIMULATED_PEDALS: \"" + serial + "=" + count +
                    "\" is not SERIAL=COUNT with a serial of the programmable devices and a count of 1, 2, 3 or 8";
            return nullptr;
        }
        spec->pedalCount = *pedals;
    }
    for (std::size_t i = 0; i + 1 < specs.size(); ++i) {
        if (specs[i].serialNumber.empty()) {
            error = "ZELVO_SIMULATED_SERIALS: \"" + choice.serials + "\" has an empty serial";
            return nullptr;
        }
    }
    std::vector<std::pair<std::string, std::string>> pluggedBySerial;
    for (EmulatedDeviceSpec spec : specs) {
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
            error = "ZELVO_SIMULATED_FAULTS: \"" + entry + "\" is not SERIAL=FAULT with a serial of " +
                    serialsOf(pluggedBySerial) + " and a fault of no-ack, mismatch or silent";
            return nullptr;
        }
    }
    if (!choice.stateFile.empty()) {
        backend->restore();
    }
    // The presses come from one second on, a few tenths apart: by then the command listens, and a press that
    // nobody listens to is gone, as on a real host.
    Millis pressAt(1000);
    for (const auto& [serial, pedalWritten] : entriesOf(presses, ':')) {
        const auto device = std::find_if(pluggedBySerial.begin(), pluggedBySerial.end(),
                                         [&serial = serial](const auto& plugged) { return plugged.first == serial; });
        const std::optional<int> pedal = pedalWritten.empty() ? 1 : wholeNumber(pedalWritten);
        EmulatedFootSwitch* pressed = device == pluggedBySerial.end() ? nullptr : backend->device(device->second);
        if (!pressed || serial.empty() || !pedal || *pedal < 1 || *pedal > pressed->pedalCount()) {
            error = "ZELVO_SIMULATED_PRESSES: \"" + serial + (pedalWritten.empty() ? "" : ":" + pedalWritten) +
                    "\" is not a serial of " + serialsOf(pluggedBySerial) + ", with \":N\" a pedal it has";
            return nullptr;
        }
        backend->pressPedal(device->second, pressAt, *pedal - 1);
        backend->releasePedal(device->second, pressAt + Millis(100));
        pressAt += Millis(300);
    }
    return backend;
}

} // namespace zelvo
