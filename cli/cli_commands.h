#pragma once

#include "cli_options.h"
#include "device_identity.h"
#include "hid_backend.h"
#include "key_catalog.h"
#include "localization.h"
#include "programming_run_rules.h"
#include "run_clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

constexpr int kExitAllConfirmed = 0;
constexpr int kExitNotAllConfirmed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoDevice = 3;

// What a command works with. Results go to `out`; progress, hints and problems to `err`, so that a script
// reading `out` gets the verdicts (or the JSON) alone.
struct CliContext {
    HidBackend& backend;
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // progress as a bar redrawn in place; otherwise one plain line per step
    bool json = false;
    Language language = Language::English;
    Platform platform = Platform::Windows;
    const std::atomic<bool>& stopRequested;  // Ctrl+C
    // Every wait is measured and slept on this clock: the steady clock, or the simulation's stepped one.
    RunClock& clock;
    // Does the platform's pending work between two short sleeps (Windows delivers pedal reports as messages
    // to a window of this thread).
    std::function<void()> dispatchPending;
};

// One keyboard collection of a foot switch, classified as the window classifies its rows.
struct CliDevice {
    std::size_t number = 0;  // 1-based, as the window's "#" column
    HidDeviceInfo info;
    DeviceCapability capability;
    bool programmable = false;
};
std::vector<CliDevice> attachedDevices(HidBackend& backend);

// The device list's row text of the window for `device`.
std::string rowText(const CliDevice& device, Language language);

int runList(CliContext& context);
int runProgram(CliContext& context, const KeyAssignment& assignment);
int runCheck(CliContext& context);
// The support report: what the window's Help menu copies, without a last run (each call is a run of its own).
int runReport(CliContext& context);
// Replaces `options.assignment` by the one saved in `options.assignmentFile`, if one is named; false (after
// saying why on `err`) when that file is not taken.
bool takeAssignmentFile(CliOptions& options, Language language, std::ostream& err);

} // namespace zelvo
