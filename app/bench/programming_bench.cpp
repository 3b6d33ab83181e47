// Times one programming run at real pacing: from the first lamp state to the verdict, on one emulated foot
// switch, through the real window. Also checks that the window keeps painting and counting down meanwhile.
// Needs a display: xvfb-run -a zelvo-programming-bench

#include "forwarding_hid_backend.h"
#include "key_field.h"
#include "main_frame.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLimitSeconds = 9.2;
constexpr double kProtocolSeconds = 8.72;

// Notes when the first lamp state goes out and what the device's row shows after each step.
class TimingBackend : public ForwardingHidBackend {
public:
    explicit TimingBackend(std::unique_ptr<SimulatedHidBackend> inner) : ForwardingHidBackend(std::move(inner)) {}

    Clock::time_point firstLampState{};
    Clock::duration inWindow{};
    std::function<void()> afterStep;

    bool writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states, std::int32_t stepMs,
                          std::int32_t firstStepMs, std::string& error, const LedProgressCallback& progress,
                          LampWriteControl* control) override {
        return ForwardingHidBackend::writeLedSequence(device, states, stepMs, firstStepMs, error,
                                                      [this, &progress](std::uint64_t done, std::uint64_t total) {
                                                          // Relayed as the lamps play on: the first call
                                                          // may already name a later state.
                                                          if (firstLampState == Clock::time_point{}) {
                                                              firstLampState = Clock::now();
                                                          }
                                                          const auto before = Clock::now();
                                                          progress(done, total);
                                                          inWindow += Clock::now() - before;
                                                          afterStep();
                                                      },
                                                      control);
    }
};

// The summary box follows the row's verdict at once; answering it ends the run.
class SummaryCatcher : public wxModalDialogHook {
public:
    SummaryCatcher() { Register(); }
    ~SummaryCatcher() override { Unregister(); }
    Clock::time_point shownAt{};
    wxString message;

protected:
    int Enter(wxDialog* dialog) override {
        shownAt = Clock::now();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            message = box->GetMessage();
        }
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

template <typename T>
T* findChild(wxWindow* root) {
    for (wxWindow* child : root->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child)) {
            return found;
        }
        if (T* inner = findChild<T>(child)) {
            return inner;
        }
    }
    return nullptr;
}

int runBench() {
    auto simulation = std::make_unique<SimulatedHidBackend>(1.0);
    EmulatedDeviceSpec spec;
    spec.serialNumber = "4711";
    simulation->plugIn(spec);
    auto timing = std::make_unique<TimingBackend>(std::move(simulation));
    TimingBackend& backend = *timing;

    auto* frame = new MainFrame(Language::English, std::move(timing));
    frame->Show();
    wxTheApp->Yield(true);
    auto* list = findChild<wxListCtrl>(frame);
    auto* field = findChild<KeyField>(frame);
    wxWindow* program = frame->FindWindow(kIdProgram);
    if (!list || !field || !program) {
        std::fprintf(stderr, "window controls not found\n");
        return 1;
    }
    field->setUsage(0x04);

    int paints = 0;
    for (wxWindow* part : list->GetChildren()) {
        part->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
            ++paints;
            event.Skip();
        });
    }
    std::set<std::string> countdown;
    backend.afterStep = [&] { countdown.insert(list->GetItemText(0, 1).utf8_string()); };

    SummaryCatcher summary;
    wxCommandEvent click(wxEVT_BUTTON, kIdProgram);
    click.SetEventObject(program);
    program->ProcessWindowEvent(click);

    const double seconds = std::chrono::duration<double>(summary.shownAt - backend.firstLampState).count();
    const std::string verdict = list->GetItemText(0, 1).utf8_string();
    std::printf("first lamp state to verdict: %.3f s (limit %.1f s, lamp protocol alone %.2f s)\n", seconds,
                kLimitSeconds, kProtocolSeconds);
    std::printf("time the window spent in its progress steps: %.3f s\n",
                std::chrono::duration<double>(backend.inWindow).count());
    std::printf("verdict: %s; countdown texts seen: %zu; device list repainted %d times during the write\n",
                verdict.c_str(), countdown.size(), paints);
    frame->Destroy();

    const bool ok = verdict == "verified" && seconds <= kLimitSeconds && countdown.size() >= 10 && paints > 0;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}

} // namespace
} // namespace zelvo

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "The benchmark drives the real window and needs a display: xvfb-run -a %s\n", argv[0]);
        return 2;
    }
    // The window yields to "the" event loop; wxMSW dispatches only through an active one.
    wxEventLoop loop;
    wxEventLoopActivator activation(&loop);
    const int result = zelvo::runBench();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
