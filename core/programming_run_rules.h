#pragma once

#include "device_setup.h"
#include "hid_backend.h"
#include "key_catalog.h"
#include "localization.h"
#include "run_clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zelvo {

constexpr std::int32_t kLampStepMs = 50;
constexpr std::int32_t kLampFirstStepMs = 120;
constexpr std::chrono::milliseconds kAcknowledgeTimeout(2500);
constexpr int kAttemptsPerDevice = 2;

// Where one device stands; every change is reported to the front end.
enum class DeviceRunState {
    CheckingChannel,          // the lamp channel is being probed
    NotAnswering,             // the probe failed
    Programming,              // its turn has come
    Failed,                   // its serial string gives no number: nothing written
    AwaitingAcknowledgement,  // written, listening for the letter
    ResponseDiffers,          // missing or wrong letter, or lamps changed meanwhile (the detail says which): written once more
    Verified,
    NotConfirmed,             // see DeviceOutcome::detail
};
void PrintTo(DeviceRunState state, std::ostream* out);

// What a front end (the window, a command line) does for a run. Everything is called on the thread that runs it.
class ProgrammingRunFrontEnd {
public:
    virtual ~ProgrammingRunFrontEnd() = default;

    // Lets the front end do its own work (paint, take commands). False once the user asked to stop: the run
    // then ends at the next step it controls, without a verdict for the rest.
    virtual bool keepGoing() = 0;
    // Called over and over while the run listens for an acknowledgement; returns after a short while, at the
    // latest at `deadline`, so that reports can arrive meanwhile.
    virtual void waitForAcknowledgement(RunTime deadline) = 0;
    // The clock the acknowledgement window is measured on.
    virtual RunTime now() = 0;

    // `detail` is set for NotConfirmed only: "no-ack", "mismatch", "lamps-changed", "io" or "0x" and a code.
    virtual void deviceStateChanged(std::size_t device, DeviceRunState state, const std::string& detail) = 0;
    // Every attempt starts at 0 of `total` lamp states.
    virtual void writeStarted(std::size_t device, std::uint64_t total) = 0;
    virtual void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) = 0;
};

// The detail of a device that another program held to itself whenever the run tried it.
constexpr const char* kHeldElsewhereDetail = "held-elsewhere";

// What a device may hold that has no verdict: what a stopped run can truly say about it, whatever its firmware.
enum class StopLeaves {
    OldAssignment,  // nothing reached it, or every write's rest broke a serial digit still to come
    MayHoldNew,     // a write got past its serial digits: a firmware that checks nothing else took the payload
    MayHoldWrong,   // someone else changed its lamps during a write: a firmware may have taken what it misread
};
void PrintTo(StopLeaves leaves, std::ostream* out);

struct DeviceOutcome {
    DeviceRunState state = DeviceRunState::CheckingChannel;  // the last one reached
    std::string detail;
    StopLeaves leaves = StopLeaves::OldAssignment;
};

enum class RunEnd {
    Finished,              // every device has its verdict
    ChannelsNotAnswering,  // a probe failed: nothing was written
    Interrupted,           // the front end stopped it
};
void PrintTo(RunEnd end, std::ostream* out);

struct ProgrammingRunResult {
    RunEnd end = RunEnd::Finished;
    int attempted = 0;
    int confirmed = 0;
    std::vector<DeviceOutcome> devices;  // one per device given, in that order
};

// Programs `assignment` into each of `devices` (the programmable ones, in list order): probes them all first
// and writes nothing if one does not answer; then writes the payload into all of them at the same time, each on
// its own lamps, waits for each one's acknowledgement letter, and writes once more, again all together, into
// those with a missing or wrong letter, or whose lamps someone else changed during the write (such an attempt
// is never verified; its detail is "lamps-changed", and its late letter is waited out before the retry), while
// the others keep their verdicts. Each attempt listens to its device and takes exclusive access to it before the
// first lamp state, and takes only a key from its own device that arrived after its end symbol was set, whenever
// it is handed over. A write is never cut short: when the front end stops the run during one, every write plays
// on with frameTheDeviceRejects as the rest, and so does a spoiled one and one whose request failed with the
// device still there; only an unplug ends a write at once. Listening is the run's own: the caller stops its listening before and
// restarts it after.
//
// `setups` holds one setup per device, in the same order: each device is written, and judged by the letter of,
// its own payload.
ProgrammingRunResult runProgramming(HidBackend& backend, const std::vector<HidDeviceInfo>& devices,
                                    const std::vector<DeviceSetup>& setups, ProgrammingRunFrontEnd& frontEnd);
// Every device gets one pedal sending `assignment`, the others none.
ProgrammingRunResult runProgramming(HidBackend& backend, const std::vector<HidDeviceInfo>& devices,
                                    const KeyAssignment& assignment, ProgrammingRunFrontEnd& frontEnd);

// The rest every write of `payload` takes once it is diverted (someone else changed the lamps, a request failed
// with the device still there, the user stopped the run): the payload's lamp sequence with its last serial digit
// and its check byte inverted and a closing symbol that is not all lamps off (Num and Caps Lock on, the clock
// off, so it is still a clock step), then a few clock steps that are neither the start nor the end symbol. From
// any state up to the last serial digit's last, it gives a frame whose serial digits are not the device's, which
// every firmware that checks them drops; up to the check byte's last, one whose check fails; up to the end, one
// that does not close as the protocol closes one. A device that lost some states of the frame, and so would
// take the next write's first states as its rest, completes it within the clock steps after, and rejects it.
std::vector<std::uint8_t> frameTheDeviceRejects(const std::vector<std::uint8_t>& payload);

// The reason shown after "not confirmed" for a failed lamp write: "0x" plus the last hexadecimal code in the
// backend's error text (at most four digits, case kept), or "io" when the text carries no code.
std::string writeErrorDetail(const std::string& error);

// "not confirmed (detail)" as a front end shows it: a device held elsewhere by its reason in words.
std::string notConfirmedText(const std::string& detail, Language language);

// Whole seconds the remaining lamp symbols take at 50 ms each, rounded up.
int secondsLeft(std::uint64_t done, std::uint64_t total);

} // namespace zelvo
