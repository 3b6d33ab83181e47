#pragma once

#include "device_identity.h"
#include "hid_backend.h"
#include "programming_run_rules.h"

#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// The last programming run as a report shows it: the verdict of every device it worked on.
struct RunRecord {
    RunEnd end = RunEnd::Finished;
    int attempted = 0;
    int confirmed = 0;
    std::vector<HidDeviceInfo> devices;   // the programmable devices of the run, in run order
    std::vector<DeviceOutcome> outcomes;  // one per device
};

struct ReportedDevice {
    std::size_t number = 0;  // 1-based, as the device list's "#" column
    HidDeviceInfo info;
    DeviceCapability capability;
    bool programmable = false;
    DeviceAccessDetails access;
};

// What a user sends when a device is visible but does not work. It holds facts about the program, the system and
// the devices only: no key the user typed anywhere, no file name, nothing from the environment.
struct SupportReport {
    std::string program;  // "zelvo Configurator", "zelvo-cli"
    std::string version;
    int build = 0;
    std::string operatingSystem;
    std::string backend;
    std::vector<ReportedDevice> devices;
    bool inputAccess = true;
    std::string inputAccessReason;
    std::string listenError;  // the last failed start of listening, if any
    std::optional<RunRecord> lastRun;
};

// Asks the backend for its devices and for input access; changes no device and no lamp.
SupportReport gatherSupportReport(HidBackend& backend, const std::string& program, std::optional<RunRecord> lastRun,
                                  const std::string& listenError);

// The report in English, as text to paste into a message and as one JSON document (described in
// docs/assignment-file.md beside the saved assignments).
std::string supportReportText(const SupportReport& report);
std::string supportReportJson(const SupportReport& report);

// The stable name of a device's verdict in a run: "verified", "not-confirmed", "failed", "not-answering",
// "interrupted" or "not-written".
std::string verdictCode(const DeviceOutcome& outcome, RunEnd end);

// Name, release and machine of the running system, e.g. "Linux 6.1.0-28-amd64 x86_64 (Debian GNU/Linux 12)".
std::string operatingSystemDescription();

} // namespace zelvo
