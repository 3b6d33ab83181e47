#pragma once

#include "atomic_file.h"
#include "device_setup.h"
#include "localization.h"

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

// What this program knows of a device it cannot ask: the protocol reads nothing back, so all there is, is what
// was written and seen verified.
enum class HeldKeys {
    NotProgrammedHere,  // no run of this program wrote it
    Verified,           // the last run that wrote it verified `lastVerified`
    Unknown,            // a run wrote it without confirmation: it may hold that run's setup or the one before
};
// As devices.json and zelvo-cli's JSON name it: "not-programmed-here", "verified", "unknown".
const char* heldKeysCode(HeldKeys held);
void PrintTo(HeldKeys held, std::ostream* out);

// One device, found by its USB serial number string.
struct RememberedDevice {
    std::string serial;
    std::string name;        // given by the user, "" for none
    int pedalCount = 0;      // as the user said, 0 while nobody did
    HeldKeys held = HeldKeys::NotProgrammedHere;
    DeviceSetup lastVerified;   // the setup last verified on it, when `verifiedAt` is not empty
    std::string verifiedAt;     // when, in UTC: "2027-01-04T06:12:09Z"

    bool knowsItsKeys() const { return held == HeldKeys::Verified; }
};
bool operator==(const RememberedDevice& a, const RememberedDevice& b);
void PrintTo(const RememberedDevice& device, std::ostream* out);

class DeviceMemory {
public:
    // The device's record; nullptr when nothing is remembered of it.
    const RememberedDevice* find(const std::string& serial) const;
    // The record, made when there was none.
    RememberedDevice& at(const std::string& serial);

    // A run's verdict on `serial`, to which it wrote `written`: only a verified write changes what the device
    // is known to hold; an unconfirmed one makes it unknown.
    void recordVerified(const std::string& serial, const DeviceSetup& written, const std::string& when);
    void recordUnconfirmed(const std::string& serial);

    std::vector<RememberedDevice> devices;  // in the order they were first remembered
};

// What a run writes into a device for which the user chose `chosen`: every pedal the user gave a key, and for
// the others, up to the larger of the chosen and the remembered pedal count, the keys last verified on the
// device. Those of which nothing is known get no key and are listed in `unknown` (numbers from 1).
DeviceSetup completedSetup(const DeviceSetup& chosen, const RememberedDevice& remembered, std::vector<int>& unknown);

// "2027-01-04T06:12:09Z" of a point in time.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

std::string deviceMemoryJson(const DeviceMemory& memory);

enum class DeviceMemoryProblem {
    None,        // read, or there was no file yet
    Unreadable,  // there is a file, but it cannot be read: nothing is written over it
    Damaged,     // not a document of this program, or cut off: kept aside, the memory starts empty
    Newer,       // written by a newer version: read as far as known, nothing is written over it
};

struct DeviceMemoryRead {
    DeviceMemory memory;
    DeviceMemoryProblem problem = DeviceMemoryProblem::None;
    std::string detail;   // English
    std::string keptAs;   // Damaged: where the damaged file now is (UTF-8), "" when it could not be moved
};
DeviceMemoryRead parseDeviceMemoryJson(const std::string& text);

// Where the devices are remembered: `$XDG_CONFIG_HOME/zelvo-configurator/` (else `~/.config/...`), on Windows
// `%APPDATA%\zelvo Configurator\`; `file` is the file name within. "" when the system names no such folder.
std::string deviceMemoryPath(const std::string& file = "devices.json");

// Reads the file at `path`; a missing file is an empty memory. A damaged file is moved aside to
// `path` + ".damaged-" + a timestamp, never deleted, and reported.
DeviceMemoryRead loadDeviceMemory(const std::string& path);

// Reads the file afresh, applies `change` and replaces the file atomically, so that what another program
// remembered meanwhile is kept. Refuses to write over a file it could not read or one of a newer version.
// `read` receives what was read before the change (with its problem, for the caller to report).
bool updateDeviceMemory(const std::string& path, const std::function<void(DeviceMemory&)>& change,
                        DeviceMemoryRead& read, std::string& error,
                        const std::function<void(ReplaceStep)>& beforeStep = {});

// The message for a problem of the file, in `language`, naming it as `fileName`; "" for None.
std::string deviceMemoryProblemMessage(const DeviceMemoryRead& read, const std::string& fileName,
                                       Language language);

} // namespace zelvo
