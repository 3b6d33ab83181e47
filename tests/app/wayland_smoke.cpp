// Opens the configurator window over one emulated foot switch as a native Wayland client, puts the Z key
// (usage 0x1C, the key right of T) into the press field and prints what the field shows. Exit status 0 when the
// window opened on a Wayland display whose keyboard has a German layout and the field came to show "z": the
// compositor may send its keymap only after the label was first drawn, and the field must follow it. Run by
// scripts/wayland-smoke.sh.
#include "key_field.h"
#include "main_frame.h"
#include "simulated_hid_backend.h"
#include "stepped_clock.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <wx/app.h>
#include <wx/init.h>
#include <wx/stattext.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

namespace zelvo {

// Reaches the press field as the window tests do.
class MainFrameTestAccess {
public:
    explicit MainFrameTestAccess(MainFrame& frame) : frame(frame) {}
    KeyField& pressField() const { return *frame.controls.keyRows.pressField; }

private:
    MainFrame& frame;
};

class KeyFieldTestAccess {
public:
    static wxString shownLabel(KeyField& field) { return field.keyLabelText->GetLabel(); }
};

namespace {

bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool onWayland() {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default());
#else
    return false;
#endif
}

bool compositorHasKeyboard() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    return seat && (gdk_seat_get_capabilities(seat) & GDK_SEAT_CAPABILITY_KEYBOARD) != 0;
}

int run() {
    SteppedClock clock;
    auto backend = std::make_unique<SimulatedHidBackend>(clock);
    EmulatedDeviceSpec spec;
    spec.serialNumber = "4711";
    backend->plugIn(spec);
    auto* frame = new MainFrame(Language::German, std::move(backend));
    frame->Show();
    const bool opened = pumpUntil([frame] { return frame->IsShownOnScreen(); }, std::chrono::seconds(60));
    if (!opened) {
        std::fprintf(stderr, "the window did not open\n");
    }
    if (opened && !onWayland()) {
        std::fprintf(stderr, "the window opened, but not as a Wayland client\n");
    }
    if (!compositorHasKeyboard()) {
        std::fprintf(stderr, "the compositor offers no keyboard, so no keymap reaches the window\n");
    }
    KeyField& field = MainFrameTestAccess(*frame).pressField();
    field.setUsage(0x1C);
    const bool showsZ = pumpUntil([&field] { return KeyFieldTestAccess::shownLabel(field) == "z"; },
                                  std::chrono::seconds(30));
    const wxString label = KeyFieldTestAccess::shownLabel(field);
    std::printf("window opened on Wayland; the Z key reads \"%s\"\n", static_cast<const char*>(label.utf8_str()));
    // The frame's backend runs on the clock above: the frame goes first.
    const wxWeakRef<MainFrame> closing(frame);
    frame->Destroy();
    pumpUntil([&closing] { return !closing; }, std::chrono::seconds(30));
    return opened && onWayland() && showsZ ? 0 : 1;
}

} // namespace
} // namespace zelvo

int main(int argc, char** argv) {
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    const int status = zelvo::run();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
