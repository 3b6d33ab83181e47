#pragma once

#include "device_list.h"
#include "hid_backend.h"
#include "key_catalog.h"
#include "localization.h"

#include <wx/string.h>

#include <string>

class wxButton;
class wxColour;
class wxSizer;
class wxStaticText;
class wxWindow;

namespace zelvo {

class KeyRows;

// The Check area: which combination the pedal pressed last sends, whether the window may read the pedals at
// all, and the listening to the listed devices behind both.
class LiveCheck {
public:
    struct Controls {
        wxStaticText* liveLabel = nullptr;
        wxButton* settingsButton = nullptr;
        wxSizer* checkSizer = nullptr;
        wxWindow* rootPanel = nullptr;  // laid out again when the area changes its size
    };
    LiveCheck(const Controls& controls, HidBackend& backend, DeviceList& deviceList, KeyRows& keyRows,
              Language language, Platform platform);

    // Listens to exactly the listed devices.
    void restartListening();
    void onDeviceReport(const HidDeviceInfo& device, const KeyReport& report);
    // Asks the backend for input access and shows the result.
    void checkInputAccess();
    bool inputAccessOk() const { return inputAccessOk_; }
    // Why listening failed last; empty while it works.
    const std::string& listenError() const { return listenError_; }
    // Forgets the last combination and shows the hint.
    void reset();

    void describeForScreenReaders();

private:
    void countRepeat(Keycode keycode, const std::string& path, SteadyTime now);
    wxString liveText(Keycode keycode) const;
    wxString inputAccessDeniedText(const std::string& reason) const;
    void showMessage(const wxString& message, const wxColour& colour);
    void layoutCheckArea();
    void setSettingsButtonVisible(bool visible);

    Controls controls;
    HidBackend& backend;
    DeviceList& deviceList;
    KeyRows& keyRows;
    Language language;
    Platform platform;
    std::string listenError_;
    bool inputAccessOk_ = true;

    Keycode lastLiveKeycode = 0;
    std::string lastLivePath;
    int liveRepeatCount = 0;
    SteadyTime lastLiveTime{};

    friend class MainFrameTestAccess;
};

} // namespace zelvo
