#include "localization.h"
#include "main_frame.h"
#include "simulated_devices_window.h"
#include "writer_lock.h"
#include "simulated_hid_backend.h"

#include <wx/app.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace zelvo {

// The real configurator window over emulated foot switches at real pacing, plus a window to work their pedals.
class DemoApp : public wxApp {
public:
    bool Initialize(int& argc, wxChar** argv) override {
        if (wxApp::Initialize(argc, argv)) {
            return true;
        }
        // Name the program as it was started, so the hint can be pasted as it stands.
        const wxString program = argc > 0 ? wxString(argv[0]) : wxString(wxS("zelvo-configurator-demo"));
        std::fprintf(stderr,
                     "zelvo-configurator-demo needs a graphical display and could not open one.\n"
                     "Without a desktop, run it on a virtual X server:\n"
                     "    xvfb-run -a %s\n",
                     program.utf8_str().data());
        return false;
    }

    bool OnInit() override {
        const std::vector<EmulatedDeviceSpec> specs = demoDeviceSpecs();
        auto backend = std::make_unique<SimulatedHidBackend>(1.0);
        SimulatedHidBackend& simulation = *backend;
        for (const EmulatedDeviceSpec& spec : specs) {
            simulation.plugIn(spec);
        }
        const Language language = detectSystemLanguage();
        auto* frame = new MainFrame(language, std::move(backend));
        frame->setWriterLock(writerLockPlace(true));
        frame->Show();
        // A child of the frame, so it goes with the frame, before anything can use the backend it points to.
        auto* devicesWindow = new SimulatedDevicesWindow(frame, simulation, specs, language);
        devicesWindow->placeBeside(*frame);
        devicesWindow->Show();
        return true;
    }
};

} // namespace zelvo

wxIMPLEMENT_APP(zelvo::DemoApp);
