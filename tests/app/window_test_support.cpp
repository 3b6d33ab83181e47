/*
 * Carries the window tests: it opens a MainFrame over emulated devices, plays the user's clicks
 * and keeps events flowing. WindowTest owns the stepped clock, and SetUp publishes it through
 * testClock so that pumpEventsUntil can advance it. A programming run works on its own thread, so
 * clickProgram handles its posted events until it ends, and onGuiThread brings hooks from that
 * thread back to the window. Expected message boxes are recorded and answered, while unexpected
 * ones fail the test.
 */
#include "window_test_support.h"

#include <wx/choice.h>
#include <wx/listctrl.h>

#include "text_conversion.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <future>
#include <thread>

// Lies in the global namespace, where wxString is declared, because GoogleTest finds PrintTo by
// argument-dependent lookup.
void PrintTo(const wxString& text, std::ostream* out) {
    *out << '"' << text.utf8_str() << '"';
}

namespace zelvo {

// Sends the button's event directly, then returns only when the run it started has ended or 120
// seconds have passed. A click during a run, or one that starts none, returns at once.
void MainFrameTestAccess::clickProgram() const {
    const bool runWasOn = frame.run->inProgress();
    wxCommandEvent click(wxEVT_BUTTON, kIdProgram);
    click.SetEventObject(frame.controls.programButton);
    frame.controls.programButton->ProcessWindowEvent(click);
    if (runWasOn || !frame.run->inProgress()) {
        return;
    }
    // The run drives the test's clock itself, on its own thread; this thread only handles what it posts. No
    // idle time passes meanwhile, so a window the run closed is still there when the call returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Only pending events are processed here; Yield with ProcessIdle, as in pumpEventsUntil, would
    // delete a window already marked for destruction.
    while (frame.run->inProgress() && std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_FALSE(frame.run->inProgress()) << "the run did not end";
}

// On the main thread the step runs directly, since waiting there for a queued call would block the
// very thread that has to run it. Any other thread queues it and waits, which also keeps the
// captured references valid until the step is done.
void onGuiThread(wxEvtHandler& queue, const std::function<void()>& step) {
    if (wxThread::IsMain()) {
        step();
        return;
    }
    std::promise<void> done;
    queue.CallAfter([&step, &done] {
        step();
        done.set_value();
    });
    done.get_future().wait();
}

void MainFrameTestAccess::clickClose() const {
    auto* close = dynamic_cast<wxButton*>(frame.FindWindow(wxID_CLOSE));
    ASSERT_NE(close, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, wxID_CLOSE);
    click.SetEventObject(close);
    close->ProcessWindowEvent(click);
}

void PrintTo(const ShownMessage& shown, std::ostream* out) {
    *out << "{caption \"" << shown.caption.utf8_str() << "\", message \"" << shown.message.utf8_str()
         << "\", style 0x" << std::hex << shown.style << std::dec << "}";
}

// SetSelection sends no event, so the one a user's choice would cause is sent by hand.
void MainFrameTestAccess::choose(wxChoice& choice, int index) const {
    choice.SetSelection(index);
    wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
    event.SetEventObject(&choice);
    event.SetInt(index);
    choice.ProcessWindowEvent(event);
}

// Ticks the row, then tells the device list and the run itself, so the program button reflects the
// new choice when the call returns.
void MainFrameTestAccess::chooseDevice(long row, bool chosen) const {
    frame.controls.deviceList->CheckItem(row, chosen);
    frame.deviceList->onRowChecked(static_cast<std::size_t>(row), chosen);
    frame.run->updateProgramButton();
}

int ExpectMessageBox::OnInvoked(wxMessageDialog* dialog) const {
    record->message = dialog->GetMessage();
    record->caption = dialog->GetCaption();
    record->style = dialog->GetMessageDialogStyle();
    return wxID_OK;
}

// Returns an answer without showing the dialog, so the test fails instead of waiting for a user. A
// message box is reported by its message, other dialogs by their title.
int NoDialogExpected::Enter(wxDialog* dialog) {
    auto* box = dynamic_cast<wxMessageDialog*>(dialog);
    ADD_FAILURE() << "unexpected dialog: " << (box ? box->GetMessage() : dialog->GetTitle()).utf8_str();
    return wxID_CANCEL;
}

namespace {

// The clock of the window test that is open, if any.
SteppedClock* testClock = nullptr;

} // namespace

// The condition is tested first, so one that already holds costs no events and no time. The limit
// counts real time, whereas the test clock moves 2 ms per pass: 50 passes advance it by 100 ms,
// however long they really take.
bool pumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        wxTheApp->Yield(true);
        // Idle processing is what finally deletes destroyed top-level windows; without it, waiting
        // for the frame to vanish would time out.
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (testClock) {
            testClock->advance(std::chrono::milliseconds(2));
        }
    }
    return true;
}

wxString wxText(Text id, Language language) {
    return wide(text(id, language));
}

wxColour rowTextColour(const wxListCtrl& list, long row) {
    return list.GetItemTextColour(row);
}

wxString rowText(const wxListCtrl& list, long row, int column) {
    return list.GetItemText(row, column);
}

wxKeyEvent keyEvent(wxEventType type, int keyCode, bool shift, bool control) {
    wxKeyEvent event(type);
    event.m_keyCode = keyCode;
    event.SetShiftDown(shift);
    event.SetControlDown(control);
    return event;
}

void WindowTest::SetUp() {
    testClock = &clock;
}

void WindowTest::TearDown() {
    if (frame) {
        frame->Destroy();
    }
    // The clock stays published during this wait and is withdrawn only afterwards, so no later
    // call can advance the clock of a finished test.
    pumpEventsUntil([this] { return !frame; }, std::chrono::milliseconds(2000));
    testClock = nullptr;
}

namespace {

MainFrame* showWindow(Language language, std::unique_ptr<HidBackend> backend) {
    auto* opened = new MainFrame(language, std::move(backend));
    opened->Show();
    // The deferred input-access check runs once the loop turns.
    wxTheApp->Yield(true);
    return opened;
}

} // namespace

// The devices are plugged in before the window exists, so it finds them at its start. The window
// takes over the backend, and simulation remains a plain pointer into it. Paths are appended, not
// reset, when a test opens a second window.
MainFrame& WindowTest::openWindow(const std::vector<EmulatedDeviceSpec>& specs, Language language) {
    auto backend = std::make_unique<SimulatedHidBackend>(clock);
    simulation = backend.get();
    for (const EmulatedDeviceSpec& spec : specs) {
        paths.push_back(simulation->plugIn(spec));
    }
    frame = showWindow(language, std::move(backend));
    access().useRunClock(clock);
    return *frame;
}

RecordingBackend& WindowTest::openRecordedWindow(const std::vector<EmulatedDeviceSpec>& specs, Language language) {
    auto backend = std::make_unique<RecordingBackend>(clock);
    RecordingBackend& recording = *backend;
    simulation = &recording.simulation();
    for (const EmulatedDeviceSpec& spec : specs) {
        paths.push_back(simulation->plugIn(spec));
    }
    frame = showWindow(language, std::move(backend));
    // Set after the window is built and before a test can click, so that runs use the stepped
    // clock.
    access().useRunClock(clock);
    // The hooks look at the window, as the user would while the run's thread writes.
    recording.runHook = [window = frame.get()](const std::function<void()>& hook) { onGuiThread(*window, hook); };
    return recording;
}

EmulatedDeviceSpec WindowTest::programmable(const std::string& serial) {
    EmulatedDeviceSpec spec;
    spec.serialNumber = serial;
    return spec;
}

EmulatedDeviceSpec WindowTest::older() {
    EmulatedDeviceSpec spec;
    spec.productId = kProductOlder;
    spec.releaseNumber = 5;
    return spec;
}

// An index never handed out makes at() throw; a known path without a plugged-in device throws
// here.
EmulatedFootSwitch& WindowTest::device(std::size_t index) const {
    EmulatedFootSwitch* found = simulation->device(paths.at(index));
    if (!found) {
        throw std::runtime_error("emulated device " + std::to_string(index) + " is not plugged in");
    }
    return *found;
}

// Clicks, waits for the run and answers its closing message box with OK. If no box appears,
// wxTEST_DIALOG reports it.
ShownMessage WindowTest::programAndConfirm() {
    ShownMessage shown;
    wxTEST_DIALOG(access().clickProgram(), ExpectMessageBox(shown));
    return shown;
}

} // namespace zelvo
