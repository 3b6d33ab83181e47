#include "device_setup.h"

#include "zelvo_protocol.h"

#include <iomanip>

namespace zelvo {

bool operator==(const KeyAssignment& a, const KeyAssignment& b) {
    return a.press == b.press && a.release == b.release && a.repeat == b.repeat;
}

void PrintTo(const KeyAssignment& assignment, std::ostream* out) {
    const auto flags = out->flags();
    *out << std::hex << std::setfill('0') << "{press 0x" << std::setw(4) << assignment.press << ", release 0x"
         << std::setw(4) << assignment.release << ", repeat " << (assignment.repeat ? "on" : "off") << "}";
    out->flags(flags);
}

bool isPedalCount(int count) {
    return count == 1 || count == 2 || count == 3 || count == kMaxPedals;
}

DeviceSetup::DeviceSetup(int pedalCount, std::vector<KeyAssignment> keys) : pedals(std::move(keys)) {
    setPedalCount(isPedalCount(pedalCount) ? pedalCount : 1);
}

KeyAssignment DeviceSetup::pedal(int index) const {
    return index >= 0 && index < pedalCount() ? pedals[static_cast<std::size_t>(index)] : KeyAssignment{};
}

void DeviceSetup::setPedalCount(int count) {
    if (isPedalCount(count)) {
        pedals.resize(static_cast<std::size_t>(count));
    }
}

void DeviceSetup::setPedal(int index, const KeyAssignment& keys) {
    if (index >= 0 && index < pedalCount()) {
        pedals[static_cast<std::size_t>(index)] = keys;
    }
}

bool DeviceSetup::hasAnyKey() const {
    for (const KeyAssignment& keys : pedals) {
        if (keys.press != 0 || keys.release != 0) {
            return true;
        }
    }
    return false;
}

bool operator==(const DeviceSetup& a, const DeviceSetup& b) {
    return a.pedals == b.pedals;
}

void PrintTo(const DeviceSetup& setup, std::ostream* out) {
    *out << setup.pedalCount() << " pedal(s)";
    for (const KeyAssignment& keys : setup.pedals) {
        *out << " ";
        PrintTo(keys, out);
    }
}

std::vector<std::uint8_t> setupPayload(std::uint32_t serialValue, const DeviceSetup& setup) {
    std::vector<Keycode> press;
    std::vector<Keycode> release;
    std::uint8_t repeatMask = 0;
    for (int i = 0; i < setup.pedalCount() && i < kMaxPedals; ++i) {
        const KeyAssignment keys = setup.pedal(i);
        press.push_back(keys.press);
        release.push_back(keys.release);
        repeatMask = static_cast<std::uint8_t>(repeatMask | (keys.repeat ? 1u << i : 0u));
    }
    std::vector<Keycode> slots;
    mergePressReleaseKeys(press, release, static_cast<std::uint64_t>(press.size()), slots);
    return buildZelvo48Payload(serialValue, kZelvo48TypeByte, repeatMask, slots);
}

int pedalSending(const DeviceSetup& setup, Keycode keycode) {
    if (keycode == 0) {
        return -1;
    }
    for (int i = 0; i < setup.pedalCount(); ++i) {
        const KeyAssignment keys = setup.pedal(i);
        if (keys.press == keycode || keys.release == keycode) {
            return i;
        }
    }
    return -1;
}

} // namespace zelvo
