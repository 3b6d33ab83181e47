#include "live_check.h"

#include "key_field.h"
#include "key_rows.h"
#include "text_conversion.h"
#include "window_colours.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace zelvo {
namespace {

constexpr int kLiveLabelWrapWidth = 660;
constexpr std::chrono::nanoseconds kRepeatWindow(599'999'999);
constexpr int kMaxShownRepeats = 10;

} // namespace

LiveCheck::LiveCheck(const Controls& controls, HidBackend& backend, DeviceList& deviceList, KeyRows& keyRows,
                     Language language, Platform platform)
    : controls(controls), backend(backend), deviceList(deviceList), keyRows(keyRows), language(language),
      platform(platform) {}

void LiveCheck::showMessage(const wxString& message, const wxColour& colour) {
    if (wxStaticText* liveLabel = controls.liveLabel) {
        liveLabel->SetLabel(message);
        liveLabel->SetForegroundColour(colour);
        liveLabel->Wrap(liveLabel->FromDIP(kLiveLabelWrapWidth));
    }
    describeForScreenReaders();
    layoutCheckArea();
}

// The live line rewraps and the settings button comes and goes; the Check area and the panel around it follow.
void LiveCheck::layoutCheckArea() {
    if (controls.checkSizer) {
        controls.checkSizer->Layout();
    }
    if (controls.rootPanel) {
        controls.rootPanel->Layout();
    }
}

void LiveCheck::reset() {
    lastLiveKeycode = 0;
    lastLivePath.clear();
    liveRepeatCount = 0;
    lastLiveTime = SteadyTime{};
    showMessage(plain(text(Text::CheckHint, language)), hintColour());
}

void LiveCheck::restartListening() {
    backend.stopListening();
    const std::vector<HidDeviceInfo> listened = deviceList.takeFreshRecords(backend.listDevices());
    if (listened.empty()) {
        return;
    }
    std::string error;
    const auto forward = [this](const HidDeviceInfo& device, const KeyReport& report) { onDeviceReport(device, report); };
    if (backend.startListening(listened, forward, error)) {
        listenError_.clear();
    } else {
        listenError_ = error;
    }
}

void LiveCheck::onDeviceReport(const HidDeviceInfo& device, const KeyReport& report) {
    if (report.size() <= 2) {
        return;
    }
    const std::uint8_t reportModifiers = report[0];
    const std::uint8_t key = report[2];
    if (key == 0 && reportModifiers == 0) {
        return;
    }
    const SteadyTime now = std::chrono::steady_clock::now();
    keyRows.stampDeviceReport(now);
    if (key == 0) {
        return;
    }
    std::uint8_t modifiers = modifiersFromReportByte(reportModifiers);
    // Windows produces AltGr as right Alt plus a Control key; the user pressed one key, so show one.
    const auto altGr = static_cast<std::uint8_t>(ModifierBit::AltGr);
    if (platform == Platform::Windows && (modifiers & altGr) != 0) {
        modifiers &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(ModifierBit::Control));
    }
    const Keycode keycode = makeKeycode(modifiers, key);
    countRepeat(keycode, device.path, now);
    // "#1 left desk, pedal 2: F6" when the setup last verified on the device sends it.
    showMessage(deviceList.pedalOf(device.path, keycode) + liveText(keycode), receivedColour());
    deviceList.highlight(device.path, now);
}

// Quick presses of the same pedal with the same combination count up, so that a pedal set to repeat while
// held visibly repeats; the count wraps so the line stays short.
void LiveCheck::countRepeat(Keycode keycode, const std::string& path, SteadyTime now) {
    const bool repeated = liveRepeatCount > 0 && keycode == lastLiveKeycode && path == lastLivePath &&
                          now - lastLiveTime <= kRepeatWindow;
    liveRepeatCount = repeated ? (liveRepeatCount % kMaxShownRepeats) + 1 : 1;
    lastLiveKeycode = keycode;
    lastLivePath = path;
    lastLiveTime = now;
}

wxString LiveCheck::liveText(Keycode keycode) const {
    const std::string keyText = keyDisplayLabel(static_cast<std::uint8_t>(keycode & 0xFF), language);
    std::string shown = modifierPrefix(modifiersOf(keycode), platform, language) + keyText;
    if (!keyText.empty()) {
        for (int i = 1; i < liveRepeatCount; ++i) {
            shown += " " + keyText;
        }
    }
    return plain(shown);
}

void LiveCheck::setSettingsButtonVisible(bool visible) {
    if (!controls.settingsButton || controls.settingsButton->IsShown() == visible) {
        return;
    }
    controls.settingsButton->Show(visible);
    layoutCheckArea();
}

// On Linux no setting grants the access but a udev rule and the seat the session runs at; the backend says
// which node it could not use and why.
wxString LiveCheck::inputAccessDeniedText(const std::string& reason) const {
#ifdef __linux__
    wxString shown = plain(text(Text::InputAccessDeniedLinux, language));
    if (!reason.empty()) {
        shown += wxS("\n(") + plain(reason) + wxS(")");
    }
    return shown;
#else
    static_cast<void>(reason);
    return plain(text(Text::InputAccessDenied, language));
#endif
}

void LiveCheck::checkInputAccess() {
    std::string message;
    if (!backend.ensureInputAccess(message)) {
        inputAccessOk_ = false;
        showMessage(inputAccessDeniedText(message), problemColour());
        setSettingsButtonVisible(true);
        return;
    }
    inputAccessOk_ = true;
    restartListening();
    if (!listenError_.empty()) {
        showMessage(plain(text(Text::InputAccessNeedsRestart, language)), problemColour());
        return;
    }
    setSettingsButtonVisible(false);
    reset();
}

} // namespace zelvo
