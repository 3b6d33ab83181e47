#pragma once

#include "device_report_stamp.h"
#include "hid_backend.h"
#include "passing_hid_backend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelvo {

// The window's view of a backend: pedal reports that a backend hands out on a thread of its own are posted to
// the GUI thread's event queue, and reports still queued when listening stops or restarts are dropped there, so
// the window only ever sees reports of what it listens to now, on its own thread. Listening started from another
// thread (the window's run) gets its reports where the backend hands them out. Every other call is passed on.
// A report that carries a key or modifier is stamped in `reportStamp` the moment the backend hands it out.
class GuiThreadBackend : public PassingHidBackend {
public:
    GuiThreadBackend(std::unique_ptr<HidBackend> inner, std::shared_ptr<DeviceReportStamp> reportStamp);

    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override;
    void stopListening() override;

private:
    std::unique_ptr<HidBackend> inner_;
    std::shared_ptr<DeviceReportStamp> reportStamp_;
    // Counts every start and stop; a queued report carries the count it was sent under.
    std::shared_ptr<std::atomic<std::uint64_t>> listeningGeneration_;
};

} // namespace zelvo
