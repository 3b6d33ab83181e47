// Times programming runs at real pacing through the real window, from the first lamp state to the closing box:
// one emulated foot switch, then 2 and 4 written together, which may take hardly longer than one. Also checks
// that the window keeps painting and that every row counts down meanwhile.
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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLimitSeconds = 9.2;
constexpr double kProtocolSeconds = 8.72;
// How much longer than one device several written together may take.
constexpr double kLimitFactorForTwo = 1.05;
constexpr double kLimitFactorForFour = 1.1;

// Notes when the first lamp state goes out and how long the window's front end took over each step.
class TimingBackend : public ForwardingHidBackend {
public:
    explicit TimingBackend(std::unique_ptr<SimulatedHidBackend> inner) : ForwardingHidBackend(std::move(inner)) {}

    Clock::time_point firstLampState{};
    Clock::duration inWindow{};
    int deviceWrites = 0;        // a device written twice had its first attempt prove nothing
    std::string writeFailures;  // of the writes that failed

    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        ForwardingHidBackend::writeLedSequences(
            writes, stepMs, firstStepMs, [this, &progress](std::size_t write, std::uint64_t done, std::uint64_t total) {
                // Relayed as the lamps play on: the first call may already name a later state.
                if (firstLampState == Clock::time_point{}) {
                    firstLampState = Clock::now();
                }
                const auto before = Clock::now();
                progress(write, done, total);
                inWindow += Clock::now() - before;
            });
        deviceWrites += static_cast<int>(writes.size());
        for (const LampWrite& write : writes) {
            if (!write.written) {
                writeFailures += " [" + write.error + "]";
            }
        }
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

struct Measured {
    double seconds = 0;
    double inWindowSeconds = 0;
    bool allVerified = false;
    std::size_t fewestCountdownTexts = 0;  // of any row
    int paints = 0;
    int deviceWrites = 0;
    std::string writeFailures;
};

// One run over `devices` emulated foot switches, all programmable, in a window of its own.
bool measureRun(int devices, Measured& measured) {
    auto simulation = std::make_unique<SimulatedHidBackend>(1.0);
    for (int i = 0; i < devices; ++i) {
        EmulatedDeviceSpec spec;
        spec.serialNumber = std::to_string(4711 + i);
        simulation->plugIn(spec);
    }
    auto timing = std::make_unique<TimingBackend>(std::move(simulation));
    TimingBackend& backend = *timing;

    auto* frame = new MainFrame(Language::English, std::move(timing));
    frame->Show();
    wxTheApp->Yield(true);
    auto* list = findChild<wxListCtrl>(frame);
    auto* field = findChild<KeyField>(frame);
    wxWindow* program = frame->FindWindow(kIdProgram);
    if (!list || !field || !program || list->GetItemCount() != devices) {
        std::fprintf(stderr, "window controls or rows not found\n");
        frame->Destroy();
        return false;
    }
    field->setUsage(0x04);

    for (wxWindow* part : list->GetChildren()) {
        part->Bind(wxEVT_PAINT, [&measured](wxPaintEvent& event) {
            ++measured.paints;
            event.Skip();
        });
    }
    std::vector<std::set<std::string>> countdowns(static_cast<std::size_t>(devices));
    SummaryCatcher summary;
    wxCommandEvent click(wxEVT_BUTTON, kIdProgram);
    click.SetEventObject(program);
    program->ProcessWindowEvent(click);
    // The run goes on a thread of its own; the rows are what the user sees of it meanwhile.
    while (summary.shownAt == Clock::time_point{}) {
        wxTheApp->Yield(true);
        for (int row = 0; row < devices; ++row) {
            countdowns[static_cast<std::size_t>(row)].insert(list->GetItemText(row, 1).utf8_string());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    measured.seconds = std::chrono::duration<double>(summary.shownAt - backend.firstLampState).count();
    measured.inWindowSeconds = std::chrono::duration<double>(backend.inWindow).count();
    measured.deviceWrites = backend.deviceWrites;
    measured.writeFailures = backend.writeFailures;
    measured.allVerified = true;
    measured.fewestCountdownTexts = countdowns[0].size();
    for (int row = 0; row < devices; ++row) {
        measured.allVerified = measured.allVerified && list->GetItemText(row, 1) == "verified";
        measured.fewestCountdownTexts =
            std::min(measured.fewestCountdownTexts, countdowns[static_cast<std::size_t>(row)].size());
    }
    frame->Destroy();
    wxTheApp->Yield(true);
    return true;
}

bool report(int devices, const Measured& measured, double limitSeconds) {
    std::printf("%d device(s): first lamp state to closing box %.3f s (limit %.3f s); window's progress steps "
                "%.3f s; all verified: %s; fewest countdown texts of a row: %zu; list repainted %d times; device "
                "writes %d%s\n",
                devices, measured.seconds, limitSeconds, measured.inWindowSeconds,
                measured.allVerified ? "yes" : "no", measured.fewestCountdownTexts, measured.paints,
                measured.deviceWrites, measured.writeFailures.c_str());
    return measured.allVerified && measured.seconds <= limitSeconds && measured.fewestCountdownTexts >= 10 &&
           measured.paints > 0;
}

int runBench() {
    Measured one;
    Measured two;
    Measured four;
    if (!measureRun(1, one) || !measureRun(2, two) || !measureRun(4, four)) {
        return 1;
    }
    std::printf("lamp protocol alone: %.2f s\n", kProtocolSeconds);
    bool ok = report(1, one, kLimitSeconds);
    ok = report(2, two, kLimitFactorForTwo * one.seconds) && ok;
    ok = report(4, four, kLimitFactorForFour * one.seconds) && ok;
    std::printf("2 devices: %.3f x the time of 1; 4 devices: %.3f x\n", two.seconds / one.seconds,
                four.seconds / one.seconds);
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
    // The benchmark turns "the" event loop; wxMSW dispatches only through an active one.
    wxEventLoop loop;
    wxEventLoopActivator activation(&loop);
    const int result = zelvo::runBench();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
