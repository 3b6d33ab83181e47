#include "gui_thread_backend.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <chrono>
#include <utility>

namespace zelvo {

GuiThreadBackend::GuiThreadBackend(std::unique_ptr<HidBackend> inner, std::shared_ptr<DeviceReportStamp> reportStamp)
    : PassingHidBackend(*inner), inner_(std::move(inner)), reportStamp_(std::move(reportStamp)),
      listeningGeneration_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

// A caller on another thread (the window's run) takes its reports on the backend's thread as they come: it
// waits for them there, and the GUI thread may be busy meanwhile. They are stamped all the same, since the
// key a device types reaches a focused key field as well.
bool GuiThreadBackend::startListening(const std::vector<HidDeviceInfo>& devices,
                                      const DeviceReportCallback& onReport, std::string& error) {
    const std::uint64_t generation = ++*listeningGeneration_;
    auto current = listeningGeneration_;
    const bool toGuiThread = wxThread::IsMain();
    const DeviceReportCallback post = [current, generation, onReport, toGuiThread, stamp = reportStamp_](
                                          const HidDeviceInfo& device, const KeyReport& report) {
        if (report.size() > 2 && (report[0] != 0 || report[2] != 0)) {
            stamp->stamp(std::chrono::steady_clock::now());
        }
        if (!toGuiThread) {
            onReport(device, report);
            return;
        }
        if (wxTheApp == nullptr) {
            return;
        }
        wxTheApp->CallAfter([current, generation, onReport, device, report] {
            if (*current == generation) {
                onReport(device, report);
            }
        });
    };
    return PassingHidBackend::startListening(devices, post, error);
}

void GuiThreadBackend::stopListening() {
    ++*listeningGeneration_;
    PassingHidBackend::stopListening();
}

} // namespace zelvo
