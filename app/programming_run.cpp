#include "programming_run.h"

#include "main_frame.h"

#include "key_field.h"
#include "programming_run_rules.h"
#include "text_conversion.h"
#include "window_colours.h"
#include "zelvo_protocol.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

namespace zelvo {
namespace {

constexpr std::int32_t kStepMs = 50;
constexpr std::int32_t kFirstStepMs = 120;
constexpr std::uint8_t kFirstAcknowledgeUsage = 0x5D;  // checksum letters 'a'..'p' map to usages A..P
constexpr std::chrono::milliseconds kAcknowledgeTimeout(2500);
constexpr unsigned long kAcknowledgePollMs = 15;
constexpr int kAttemptsPerDevice = 2;

constexpr int kGaugeSteps = 50;

// The backend's lamp pauses start only after the window's progress step, so every repaint delays the
// sequence; moving the bar in 2 % steps keeps it smooth to the eye at a fraction of the repaints.
void advanceGauge(wxGauge& gauge, int value) {
    const int step = std::max(1, gauge.GetRange() / kGaugeSteps);
    if (value >= gauge.GetRange() || value - gauge.GetValue() >= step) {
        gauge.SetValue(value);
    }
}

} // namespace

int secondsLeft(std::uint64_t done, std::uint64_t total) {
    const std::uint64_t remaining = total > done ? total - done : 0;
    return static_cast<int>((remaining * kStepMs + 999) / 1000);
}

void MainFrame::onProgram(wxCommandEvent&) {
    if (runInProgress || !hasAnyKey()) {
        return;
    }
    runInProgress = true;
    prepareRun();
    resetRowsForRun();
    const std::vector<std::size_t> unanswered = checkChannels();
    if (!closeRequested) {
        if (unanswered.empty()) {
            programDevices();
        } else {
            reportUnansweredChannels(unanswered);
        }
    }
    runInProgress = false;
    if (closeRequested) {
        Destroy();
        return;
    }
    restoreAfterRun();
}

// Processes pending events so the window paints and the countdown moves. False once the user has asked to
// close the window: the run then stops at the next point it controls.
bool MainFrame::yieldToEvents() {
    wxTheApp->Yield(true);
    return !closeRequested;
}

void MainFrame::prepareRun() {
    backend->stopListening();
    timer.Stop();
    for (KeyField* field : {pressField, releaseField}) {
        if (field) {
            field->acceptsKeys = false;
        }
    }
    if (deviceList) {
        deviceList->SetFocus();
    }
    resetLiveCheck();
}

// Wipes the verdicts of an earlier run.
void MainFrame::resetRowsForRun() {
    for (std::size_t row = 0; row < devices.size(); ++row) {
        setRowText(row, rowText(devices[row]));
        setRowTextColour(row, devices[row].programmable ? wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)
                                                        : kProblemColour);
    }
}

// Nothing is written unless every programmable device answers: a half-programmed set of pedals is worse
// than an unchanged one.
std::vector<std::size_t> MainFrame::checkChannels() {
    std::vector<std::size_t> unanswered;
    for (std::size_t row = 0; row < devices.size(); ++row) {
        if (!devices[row].programmable) {
            continue;
        }
        setRowText(row, wide(text(Text::Verifying, language)));
        if (!yieldToEvents()) {
            break;
        }
        std::string error;
        if (!backend->probeLedChannel(devices[row].info, error)) {
            unanswered.push_back(row);
            setRowText(row, wide(text(Text::NotAnswering, language)));
            setRowTextColour(row, kProblemColour);
        }
    }
    return unanswered;
}

void MainFrame::reportUnansweredChannels(const std::vector<std::size_t>& unanswered) {
    for (std::size_t row = 0; row < devices.size(); ++row) {
        const bool answered = std::find(unanswered.begin(), unanswered.end(), row) == unanswered.end();
        if (devices[row].programmable && answered) {
            setRowText(row, rowText(devices[row]));
        }
    }
    wxMessageBox(plain(text(Text::NotAnsweringHelp, language)), wide(text(Text::WindowTitle, language)),
                 wxOK | wxICON_WARNING, this);
}

void MainFrame::programDevices() {
    std::vector<Keycode> keys;
    mergePressReleaseKeys({pressKeycode()}, {releaseKeycode()}, 1, keys);
    const std::uint8_t repeat = (repeatBox && repeatBox->GetValue()) ? 1 : 0;

    int attempted = 0;
    int confirmed = 0;
    for (std::size_t row = 0; row < devices.size() && !closeRequested; ++row) {
        if (!devices[row].programmable) {
            continue;
        }
        ++attempted;
        if (programDevice(row, keys, repeat)) {
            ++confirmed;
        }
    }
    if (closeRequested) {
        return;
    }
    if (progressGauge) {
        progressGauge->Hide();
    }
    if (rootPanel) {
        rootPanel->Layout();
    }
    showRunSummary(confirmed, attempted);
}

bool MainFrame::programDevice(std::size_t row, const std::vector<Keycode>& keys, std::uint8_t repeat) {
    const HidDeviceInfo& info = devices[row].info;
    setRowText(row, wide(text(Text::Programming, language)));
    if (!yieldToEvents()) {
        return false;
    }
    const std::int64_t serial = dllSerialNumber(info.serialNumber);
    if (serial < 0) {
        setRowText(row, wide(text(Text::Failed, language)));
        return false;
    }
    const std::vector<std::uint8_t> payload =
        buildZelvo48Payload(static_cast<std::uint32_t>(serial & 0xFFFFFFFF), kZelvo48TypeByte, repeat, keys);
    const std::vector<std::uint8_t> sequence = encodeClockedLedSequence(payload, false);
    if (progressGauge) {
        progressGauge->SetRange(static_cast<int>(sequence.size()));
        progressGauge->SetValue(0);
        progressGauge->Show();
    }
    if (rootPanel) {
        rootPanel->Layout();
    }
    const int expected = checksumByte(payload) - kFirstAcknowledgeUsage;
    const LedProgressCallback progress = [this, row](std::uint64_t done, std::uint64_t total) {
        if (progressGauge) {
            advanceGauge(*progressGauge, static_cast<int>(done));
        }
        setRowText(row, wxString::Format(wide(text(Text::ProgrammingSecondsLeft, language)), secondsLeft(done, total)));
        yieldToEvents();
    };

    std::string detail;
    for (int attempt = 1; attempt <= kAttemptsPerDevice; ++attempt) {
        std::string error;
        if (!backend->writeLedSequence(info, sequence, kStepMs, kFirstStepMs, error, progress)) {
            detail = writeErrorDetail(error);
            break;
        }
        setRowText(row, wide(text(Text::Verifying, language)));
        if (!yieldToEvents()) {
            return false;
        }
        const int response = awaitAcknowledgement(info);
        if (closeRequested) {
            return false;
        }
        if (response == expected) {
            setRowText(row, wide(text(Text::Verified, language)));
            yieldToEvents();
            return true;
        }
        detail = response < 0 ? "no-ack" : "mismatch";
        if (attempt < kAttemptsPerDevice) {
            setRowText(row, wide(text(Text::ResponseDiffers, language)));
            if (!yieldToEvents()) {
                return false;
            }
        }
    }
    markNotConfirmed(row, detail);
    return false;
}

// The usage of the first key the device types after the write, or -1 when none arrives in time.
int MainFrame::awaitAcknowledgement(const HidDeviceInfo& device) {
    int response = -1;
    const DeviceReportCallback takeFirstKey = [&response](const HidDeviceInfo&, const KeyReport& report) {
        if (response < 0 && report.size() >= 3 && report[2] != 0) {
            response = report[2];
        }
    };
    std::string error;
    if (!backend->startListening({device}, takeFirstKey, error)) {
        return response;
    }
    const SteadyTime deadline = std::chrono::steady_clock::now() + kAcknowledgeTimeout;
    while (response < 0 && std::chrono::steady_clock::now() < deadline) {
        if (!yieldToEvents()) {
            break;
        }
        wxMilliSleep(kAcknowledgePollMs);
    }
    backend->stopListening();
    return response;
}

void MainFrame::markNotConfirmed(std::size_t row, const std::string& detail) {
    setRowText(row, wide(text(Text::NotConfirmed, language)) + wxS(" (") + wide(detail) + wxS(")"));
    setRowTextColour(row, kProblemColour);
    yieldToEvents();
}

void MainFrame::showRunSummary(int confirmed, int attempted) {
    const wxString caption = wide(text(Text::WindowTitle, language));
    if (confirmed == attempted) {
        wxMessageBox(wide(text(Text::AllProgrammed, language)), caption, wxOK | wxICON_INFORMATION, this);
    } else {
        wxMessageBox(wxString::Format(wide(text(Text::SomeProgrammed, language)), confirmed, attempted), caption,
                     wxOK | wxICON_WARNING, this);
    }
}

void MainFrame::restoreAfterRun() {
    timer.Start(kRefreshPeriodMs);
    restartListening();
    for (KeyField* field : {pressField, releaseField}) {
        if (field) {
            field->acceptsKeys = true;
        }
    }
    resetLiveCheck();
}

std::uint8_t MainFrame::modifiersFrom(const ModifierBoxes& boxes) const {
    std::uint8_t modifiers = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i] && boxes[i]->GetValue()) {
            modifiers |= kModifierOrder[i];
        }
    }
    return modifiers;
}

Keycode MainFrame::pressKeycode() const {
    if (!pressField || pressField->usage == 0) {
        return 0;
    }
    return makeKeycode(modifiersFrom(pressModifiers), pressField->usage);
}

Keycode MainFrame::releaseKeycode() const {
    if (!releaseField || releaseField->usage == 0) {
        return 0;
    }
    return makeKeycode(modifiersFrom(releaseModifiers), releaseField->usage);
}

} // namespace zelvo
