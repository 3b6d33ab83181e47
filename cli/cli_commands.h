#pragma once

#include "assignment_file.h"
#include "device_identity.h"
#include "device_memory.h"
#include "hid_backend.h"
#include "key_catalog.h"
#include "cli_options.h"
#include "key_parser.h"
#include "localization.h"
#include "programming_run_rules.h"
#include "run_clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

constexpr int kExitAllConfirmed = 0;
constexpr int kExitNotAllConfirmed = 1;  // check: the time ran out before the presses asked for
constexpr int kExitUsage = 2;
constexpr int kExitNoDevice = 3;  // also: no access
constexpr int kExitChannelsNotAnswering = 4;
constexpr int kExitBusy = 5;
constexpr int kExitOutputFailed = 6;
constexpr int kExitBySignalBase = 128;

// How progress goes to the error stream.
struct ProgressStyle {
    bool redrawInPlace = false;  // a terminal that understands escape codes: one line per device, redrawn
    int columns = 80;            // the terminal's width; a redrawn line never reaches the last column
    bool showVerdicts = true;    // false when the verdicts on standard output reach the same place
};

// What a command works with. Results go to `out`; progress, hints and problems to `err`, so that a script
// reading `out` gets the verdicts (or the JSON) alone.
struct CliContext {
    HidBackend& backend;
    std::ostream& out;
    std::ostream& err;
    ProgressStyle progress;
    bool json = false;
    Language language = Language::English;
    Platform platform = Platform::Windows;
    const KeyNames& keys;
    const std::atomic<int>& stopSignal;  // 0, or the signal that asked the program to end
    // Every wait is measured and slept on this clock: the steady clock, or the simulation's stepped one.
    RunClock& clock;
    // Does the platform's pending work between two short sleeps (Windows delivers pedal reports as messages
    // to a window of this thread).
    std::function<void()> dispatchPending;
    // Ends the process as `signal` would once a run stopped inside a lamp write has printed its verdicts:
    // finishing the write would finish the payload the user asked not to write. Does not return.
    std::function<void(int signal)> endBySignal;
    // The clock jumps over every pause (the emulated devices of the tests): only waiting for the user takes
    // real time.
    bool instantClock = false;
    // Where what each device holds is remembered (UTF-8); "" remembers nothing.
    std::string memoryPath;
};

// One keyboard collection of a foot switch, classified as the window classifies its rows.
struct CliDevice {
    std::size_t number = 0;  // 1-based, as the window's "#" column
    HidDeviceInfo info;
    DeviceCapability capability;
    bool programmable = false;
    RememberedDevice remembered;  // what this program knows of it, by its serial
};
std::vector<CliDevice> attachedDevices(HidBackend& backend);
// The same, each with what `memory` remembers of it.
std::vector<CliDevice> attachedDevices(HidBackend& backend, const DeviceMemory& memory);

// The device list's row text of the window for `device`.
std::string rowText(const CliDevice& device, Language language);

// Taken by a writer before it touches a lamp, so that one writer at a time plays lamp sequences.
enum class GateResult { Open, Busy, Stopped };
using WriterGate = std::function<GateResult(CliContext& context)>;

int runList(CliContext& context);
// What `program` writes: the pedals named on the command line, or a saved assignment.
struct ProgramRequest {
    std::map<int, KeyAssignment> pedals;       // pedal number (from 1) and its keys
    std::optional<int> pedalCount;             // --pedals: remembered for every device written
    std::vector<std::string> devices;          // --device: serials; empty for every programmable device
    std::optional<AssignmentDocument> file;    // --from
    KeyAssignment shown;                       // the JSON's "press", "release" and "repeat"
};
ProgramRequest programRequest(const CliOptions& options);

// The setup a device gets from the pedals named, its count and what is remembered of it: a pedal not named keeps
// the keys last verified on the device; one of which nothing is known gets no key and is listed in `unknown`
// (numbers from 1). The count is --pedals, else the remembered one, else the smallest that holds the pedals named.
DeviceSetup setupFromPedals(const ProgramRequest& request, const RememberedDevice& remembered,
                            std::vector<int>& unknown);

int runProgram(CliContext& context, const ProgramRequest& request, const WriterGate& gate = {});
// One pedal, the same for every device.
int runProgram(CliContext& context, const KeyAssignment& assignment, const WriterGate& gate = {});
// Names the device with `serial` (whether attached or not); an empty text removes the name.
int runName(CliContext& context, const std::string& serial, const std::string& name);
int runCheck(CliContext& context, std::optional<int> count, std::optional<std::chrono::milliseconds> timeout);
int runKeys(CliContext& context);
// The lamp self-test on the foot switches with `serials` (empty: every attached one), or with `anyKeyboard` on
// every other keyboard; one writer at a time, as a run.
int runSelfTest(CliContext& context, const std::vector<std::string>& serials, bool anyKeyboard,
                const WriterGate& gate = {});
// The support report: what the window's Help menu copies, without a last run (each call is a run of its own).
int runReport(CliContext& context);
// Replaces `options.assignment` by the one saved in `options.assignmentFile`, if one is named; false (after
// saying why on `err`) when that file is not taken.
bool takeAssignmentFile(CliOptions& options, Language language, std::ostream& err);

// A usage or start-up problem: the message on the error stream, and with --json also a document on standard
// output in the shape of `command`'s.
int reportFailure(CliContext& context, const std::string& command, const std::string& status, int exitCode,
                  const std::string& message);
void printJsonFailure(std::ostream& out, const std::string& command, const std::string& status, int exitCode,
                      const std::string& message);

// The display width of UTF-8 text in a terminal, one column per character.
std::size_t displayWidth(const std::string& text);
// `content` cut to at most `columns` characters.
std::string fitToWidth(const std::string& content, std::size_t columns);

} // namespace zelvo
