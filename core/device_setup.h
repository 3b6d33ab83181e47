#pragma once

#include "key_catalog.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace zelvo {

// What one pedal sends: taken once when a run starts, so nothing the user does during the run changes what is
// written.
struct KeyAssignment {
    Keycode press = 0;
    Keycode release = 0;
    bool repeat = false;
};
bool operator==(const KeyAssignment& a, const KeyAssignment& b);
inline bool operator!=(const KeyAssignment& a, const KeyAssignment& b) { return !(a == b); }
void PrintTo(const KeyAssignment& assignment, std::ostream* out);

// Foot switches of product 0x0041 are sold with one, two, three or eight inputs; the device cannot tell which,
// so the user says so.
constexpr int kMaxPedals = 8;
bool isPedalCount(int count);

// What one device is to hold: its pedal count and, for each pedal (input 0 first), what it sends. The payload
// carries pedals beyond the count as no key.
struct DeviceSetup {
    DeviceSetup() = default;
    // One pedal sending `pedal`: what a run writes when nobody chose more.
    explicit DeviceSetup(const KeyAssignment& pedal) : pedals{pedal} {}
    DeviceSetup(int pedalCount, std::vector<KeyAssignment> pedals);

    int pedalCount() const { return static_cast<int>(pedals.size()); }
    // Pedal `index` (from 0); no key for one beyond the count.
    KeyAssignment pedal(int index) const;
    // Sets the count, keeping the first pedals and giving new ones no key; a count that is not one of the
    // devices' counts is ignored.
    void setPedalCount(int count);
    void setPedal(int index, const KeyAssignment& keys);
    // True when some pedal sends a key on press or release.
    bool hasAnyKey() const;

    std::vector<KeyAssignment> pedals{KeyAssignment{}};  // one entry per pedal
};
bool operator==(const DeviceSetup& a, const DeviceSetup& b);
inline bool operator!=(const DeviceSetup& a, const DeviceSetup& b) { return !(a == b); }
void PrintTo(const DeviceSetup& setup, std::ostream* out);

// The 43-byte payload that programs `setup` into the device with serial number `serialValue` (its low 32 bits):
// pedal i's press and release in key slots 2i and 2i+1, its repeat flag in bit i of the repeat mask.
std::vector<std::uint8_t> setupPayload(std::uint32_t serialValue, const DeviceSetup& setup);

// The pedal (from 0) of `setup` whose press or release combination is `keycode`, the first one if several
// send it; -1 when none does.
int pedalSending(const DeviceSetup& setup, Keycode keycode);

} // namespace zelvo
