#pragma once

#include "device_setup.h"
#include "localization.h"

#include <wx/string.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class wxChoice;

namespace zelvo {

class DeviceList;
class KeyRows;

// Whose setup the key rows edit, and which of its pedals: one setup for all devices alike, or a device's own,
// each with its pedal count. The key rows show one pedal at a time; the pedal chooser switches between them.
class WindowSetups {
public:
    struct Controls {
        wxChoice* target = nullptr;      // "all devices alike", then every programmable device
        wxChoice* pedalCount = nullptr;  // 1, 2, 3, 8
        wxChoice* pedal = nullptr;       // 1 .. the count
    };
    WindowSetups(const Controls& controls, KeyRows& keyRows, DeviceList& deviceList, Language language);

    // The devices changed: the target choice lists the programmable ones.
    void devicesChanged();
    // Takes what the key rows show into the pedal they edit.
    void takeShown();
    // What the user chose for the device with `serial`: its own setup, else the one for all.
    DeviceSetup setupFor(const std::string& serial) const;
    bool anyKey() const;
    // A device's pedal count the user chose, to be remembered.
    void onPedalCountChosen(std::function<void(const std::string& serial, int count)> chosen) {
        countChosen = std::move(chosen);
    }
    const DeviceSetup& forAll() const { return forAll_; }
    const std::map<std::string, DeviceSetup>& own() const { return own_; }
    // Replaces every setup, as an opened file gives them, and shows the one for all.
    void replace(const std::optional<DeviceSetup>& forAll, const std::map<std::string, DeviceSetup>& own);

    void describeForScreenReaders();

private:
    DeviceSetup edited() const;
    DeviceSetup startingSetup() const;
    void change(const std::function<void(DeviceSetup&)>& how);
    void show();
    void onTarget();
    void onPedalCount();
    void onPedal();
    void fillPedals();

    Controls controls;
    KeyRows& keyRows;
    DeviceList& deviceList;
    Language language;
    DeviceSetup forAll_;
    std::map<std::string, DeviceSetup> own_;  // by serial
    std::vector<std::string> targets;         // serial per entry of the target choice after the first
    std::string targetSerial;                 // "" for all devices alike
    int pedal = 0;
    std::function<void(const std::string&, int)> countChosen;
};

} // namespace zelvo
