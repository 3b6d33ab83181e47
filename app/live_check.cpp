#include "main_frame.h"

#include "key_field.h"
#include "text_conversion.h"
#include "window_colours.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

namespace zelvo {
namespace {

constexpr int kLiveLabelWrapWidth = 660;
constexpr std::chrono::nanoseconds kRepeatWindow(599'999'999);
constexpr std::chrono::milliseconds kHighlightDuration(700);
constexpr int kMaxShownRepeats = 10;

} // namespace

void MainFrame::showLiveMessage(const wxString& message, const wxColour& colour) {
    if (liveLabel) {
        liveLabel->SetLabel(message);
        liveLabel->SetForegroundColour(colour);
        liveLabel->Wrap(liveLabel->FromDIP(kLiveLabelWrapWidth));
    }
    describeCheckArea();
    layoutCheckArea();
}

// The live line rewraps and the settings button comes and goes; the Check area and the panel around it follow.
void MainFrame::layoutCheckArea() {
    if (checkSizer) {
        checkSizer->Layout();
    }
    if (rootPanel) {
        rootPanel->Layout();
    }
}

void MainFrame::resetLiveCheck() {
    lastLiveKeycode = 0;
    lastLivePath.clear();
    liveRepeatCount = 0;
    lastLiveTime = SteadyTime{};
    showLiveMessage(plain(text(Text::CheckHint, language)), hintColour());
}

void MainFrame::restartListening() {
    backend->stopListening();
    const std::vector<HidDeviceInfo> fresh = backend->listDevices();
    std::vector<HidDeviceInfo> listened;
    for (ListedDevice& device : devices) {
        const auto match = std::find_if(fresh.begin(), fresh.end(),
                                        [&device](const HidDeviceInfo& info) { return info.path == device.info.path; });
        if (match != fresh.end()) {
            device.info = *match;
        }
        listened.push_back(device.info);
    }
    if (listened.empty()) {
        return;
    }
    std::string error;
    const auto forward = [this](const HidDeviceInfo& device, const KeyReport& report) { onDeviceReport(device, report); };
    if (backend->startListening(listened, forward, error)) {
        listenError.clear();
    } else {
        listenError = error;
    }
}

void MainFrame::onDeviceReport(const HidDeviceInfo& device, const KeyReport& report) {
    if (report.size() <= 2) {
        return;
    }
    const std::uint8_t reportModifiers = report[0];
    const std::uint8_t key = report[2];
    if (key == 0 && reportModifiers == 0) {
        return;
    }
    const SteadyTime now = std::chrono::steady_clock::now();
    for (KeyField* field : {pressField, releaseField}) {
        if (field) {
            field->lastDeviceReport = now;
        }
    }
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
    showLiveMessage(liveText(keycode), receivedColour());
    highlightRow(device.path, now);
}

// Quick presses of the same pedal with the same combination count up, so that a pedal set to repeat while
// held visibly repeats; the count wraps so the line stays short.
void MainFrame::countRepeat(Keycode keycode, const std::string& path, SteadyTime now) {
    const bool repeated = liveRepeatCount > 0 && keycode == lastLiveKeycode && path == lastLivePath &&
                          now - lastLiveTime <= kRepeatWindow;
    liveRepeatCount = repeated ? (liveRepeatCount % kMaxShownRepeats) + 1 : 1;
    lastLiveKeycode = keycode;
    lastLivePath = path;
    lastLiveTime = now;
}

wxString MainFrame::liveText(Keycode keycode) const {
    const std::string keyText = keyDisplayLabel(static_cast<std::uint8_t>(keycode & 0xFF), language);
    std::string shown = modifierPrefix(modifiersOf(keycode), platform, language) + keyText;
    if (!keyText.empty()) {
        for (int i = 1; i < liveRepeatCount; ++i) {
            shown += " " + keyText;
        }
    }
    return plain(shown);
}

void MainFrame::highlightRow(const std::string& path, SteadyTime now) {
    if (rowHighlightUntil.size() < devices.size()) {
        rowHighlightUntil.resize(devices.size(), SteadyTime{});
    }
    for (std::size_t row = 0; row < devices.size(); ++row) {
        if (devices[row].info.path == path) {
            paintRowHighlight(row, true);
            rowHighlightUntil[row] = now + kHighlightDuration;
        } else if (rowHighlightUntil[row] != SteadyTime{}) {
            paintRowHighlight(row, false);
            rowHighlightUntil[row] = SteadyTime{};
        }
    }
}

// On a dark appearance the theme's light text would vanish on the light highlight: the row gets dark text for
// as long as it is highlighted, then its own colour and the list's background back.
void MainFrame::paintRowHighlight(std::size_t row, bool highlighted) {
    if (!deviceList || row >= static_cast<std::size_t>(deviceList->GetItemCount())) {
        return;
    }
    const long item = static_cast<long>(row);
    const WindowPalette& palette = currentPalette();
    if (!darkAppearance()) {
        deviceList->SetItemBackgroundColour(item, highlighted ? toColour(palette.highlightBackground) : *wxWHITE);
        return;
    }
    if (rowTextBeforeHighlight.size() <= row) {
        rowTextBeforeHighlight.resize(row + 1);
    }
    const wxColour highlightText = toColour(palette.highlightText);
    if (highlighted) {
        if (deviceList->GetItemTextColour(item) != highlightText) {
            rowTextBeforeHighlight[row] = deviceList->GetItemTextColour(item);
        }
        deviceList->SetItemBackgroundColour(item, toColour(palette.highlightBackground));
        deviceList->SetItemTextColour(item, highlightText);
        return;
    }
    deviceList->SetItemBackgroundColour(item, deviceList->GetBackgroundColour());
    if (deviceList->GetItemTextColour(item) == highlightText) {
        deviceList->SetItemTextColour(item, rowTextBeforeHighlight[row]);
    }
}

void MainFrame::setSettingsButtonVisible(bool visible) {
    if (!settingsButton || settingsButton->IsShown() == visible) {
        return;
    }
    settingsButton->Show(visible);
    layoutCheckArea();
}

// On Linux no setting grants the access but a udev rule and the seat the session runs at; the backend says
// which node it could not use and why.
wxString MainFrame::inputAccessDeniedText(const std::string& reason) const {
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

void MainFrame::checkInputAccess() {
    std::string message;
    if (!backend->ensureInputAccess(message)) {
        inputAccessOk = false;
        showLiveMessage(inputAccessDeniedText(message), problemColour());
        setSettingsButtonVisible(true);
        return;
    }
    inputAccessOk = true;
    restartListening();
    if (!listenError.empty()) {
        showLiveMessage(plain(text(Text::InputAccessNeedsRestart, language)), problemColour());
        return;
    }
    setSettingsButtonVisible(false);
    resetLiveCheck();
}

} // namespace zelvo
