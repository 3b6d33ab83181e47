#include "windows_keyboard_led.h"

#include "lamp_player.h"

#include <ntddkbd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvo {

static_assert(IOCTL_KEYBOARD_QUERY_INDICATORS == 0x000B0040, "keyboard class request code");
static_assert(IOCTL_KEYBOARD_SET_INDICATORS == 0x000B0008, "keyboard class request code");

namespace {

constexpr DWORD kRequestTimeoutMs = 1000;
constexpr DWORD kCancelWaitMs = 1000;
constexpr UINT kFineTimerPeriodMs = 1;

// Everything a driver may touch while a request is outstanding. It lives on the heap so that a request
// which outlives its call can be kept alive instead of pointing into a dead stack frame.
struct IoctlRequest {
    OVERLAPPED overlapped{};
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
};

// Requests whose cancellation did not finish within the wait. Freeing them would let the driver write
// into released memory later; waiting without a limit (GetOverlappedResult with wait) could freeze the
// window for good on a hung driver. Parking them costs a few dozen bytes per hung request, and they are
// released as soon as the driver reports them done. A sequence plays on a thread of its own while the window's
// thread may probe, so the list is guarded.
std::mutex abandonedRequestsMutex;

std::vector<std::unique_ptr<IoctlRequest>>& abandonedRequests() {
    static std::vector<std::unique_ptr<IoctlRequest>> requests;
    return requests;
}

void releaseFinishedAbandonedRequests() {
    const std::lock_guard<std::mutex> lock(abandonedRequestsMutex);
    auto& requests = abandonedRequests();
    for (auto it = requests.begin(); it != requests.end();) {
        it = HasOverlappedIoCompleted(&(*it)->overlapped) ? requests.erase(it) : it + 1;
    }
}

// The driver's part in a request that went pending is over once the I/O status left STATUS_PENDING.
void releaseOrPark(std::unique_ptr<IoctlRequest> request) {
    if (!HasOverlappedIoCompleted(&request->overlapped)) {
        const std::lock_guard<std::mutex> lock(abandonedRequestsMutex);
        abandonedRequests().push_back(std::move(request));
    }
}

bool queryIndicators(HANDLE device, HANDLE event, KEYBOARD_INDICATOR_PARAMETERS& indicators, DWORD timeoutMs,
                     const WindowsSystemCalls& calls) {
    return ioctlWithTimeout(device, event, IOCTL_KEYBOARD_QUERY_INDICATORS, nullptr, 0, &indicators,
                            sizeof(indicators), timeoutMs, calls);
}

bool setIndicators(HANDLE device, HANDLE event, const KEYBOARD_INDICATOR_PARAMETERS& indicators, DWORD timeoutMs,
                   const WindowsSystemCalls& calls) {
    return ioctlWithTimeout(device, event, IOCTL_KEYBOARD_SET_INDICATORS, &indicators, sizeof(indicators), nullptr,
                            0, timeoutMs, calls);
}

HANDLE createManualResetEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// One complete line per failure, written at once so that it cannot interleave with other output.
void printFailure(const std::string& what) {
    const DWORD error = GetLastError();
    const std::string line = what + ": " + std::to_string(error) + "\n";
    std::fputs(line.c_str(), stderr);
}

void reportSendingState(const ProgressCallback& progress, std::size_t index, std::size_t total) {
    if (!progress) {
        return;
    }
    ProgressEvent event;
    event.stage = ProgressStage::SendingLedState;
    event.current = static_cast<std::int32_t>(index + 1);
    event.total = static_cast<std::int32_t>(total);
    event.message = "Sending device LED state";
    progress(event);
}

// Windows wakes a sleeping thread on its timer tick, 15.6 ms apart unless some program asked for finer ticks:
// a 50 ms pause would last up to 65.6 ms, a whole sequence over a second longer than the lamps' clock. Finer
// ticks cost the whole system power, so they are asked for only while a sequence plays, and given back on
// every way out of it. Windows 11 ignores the request of a process whose windows are minimised or covered
// unless the process opts out of that throttling, which it does for the same time.
class FineTimerResolution {
public:
    explicit FineTimerResolution(const WindowsSystemCalls& calls) : calls(calls) {
        {
            const std::lock_guard<std::mutex> lock(throttlingMutex);
            if (throttlingHolders++ == 0) {
                throttlingOptedOut = honourTimerResolution(calls, true);
            }
        }
        raised = calls.timeBeginPeriod(kFineTimerPeriodMs) == TIMERR_NOERROR;
    }
    ~FineTimerResolution() {
        {
            const std::lock_guard<std::mutex> lock(throttlingMutex);
            if (--throttlingHolders == 0 && throttlingOptedOut) {
                honourTimerResolution(calls, false);
                throttlingOptedOut = false;
            }
        }
        if (raised) {
            calls.timeEndPeriod(kFineTimerPeriodMs);
        }
    }
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

private:
    // `always`: the system honours the finer timer even while no window shows; otherwise it decides again.
    static bool honourTimerResolution(const WindowsSystemCalls& calls, bool always) {
        PROCESS_POWER_THROTTLING_STATE state{};
        state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
        state.ControlMask = always ? PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION : 0;
        state.StateMask = 0;
        return calls.setProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state) != FALSE;
    }

    // timeBeginPeriod counts its callers itself; the throttling state is one setting of the whole process, which
    // the last call decides. So the writes that play at once share it: the first to begin opts out, the last to
    // end gives it back, and none switches it back while another still plays.
    static std::mutex throttlingMutex;
    static int throttlingHolders;
    static bool throttlingOptedOut;

    const WindowsSystemCalls& calls;
    bool raised = false;
};

std::mutex FineTimerResolution::throttlingMutex;
int FineTimerResolution::throttlingHolders = 0;
bool FineTimerResolution::throttlingOptedOut = false;

// The performance counter as the lamp player's clock. Sleep counts in timer ticks and can end a fraction of one
// before its time; the device reads the lamps by their hold times, so a hold lasts until the counter says it is
// over, never shorter.
class PerformanceCounterClock : public RunClock {
public:
    explicit PerformanceCounterClock(const WindowsSystemCalls& calls) : calls_(calls) {
        LARGE_INTEGER frequency{};
        calls_.queryPerformanceFrequency(&frequency);
        countsPerSecond_ = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
    }

    RunTime now() override {
        const std::int64_t counts = counterNow();
        const std::int64_t nanoseconds =
            counts / countsPerSecond_ * 1000000000 + counts % countsPerSecond_ * 1000000000 / countsPerSecond_;
        return RunTime(std::chrono::duration_cast<RunTime::duration>(std::chrono::nanoseconds(nanoseconds)));
    }

    void sleepUntil(RunTime until) override {
        for (RunTime at = now(); at < until; at = now()) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(until - at);
            calls_.sleep(static_cast<DWORD>(remaining.count()));
        }
    }

private:
    std::int64_t counterNow() const {
        LARGE_INTEGER count{};
        calls_.queryPerformanceCounter(&count);
        return count.QuadPart;
    }

    const WindowsSystemCalls& calls_;
    std::int64_t countsPerSecond_ = 1;
};

enum class HoldEnd { LampsAsSet, LampsChangedByOthers, QueryFailed };

// Windows keeps the lamps of all keyboards in step: when the user toggles Num or Caps Lock on another keyboard,
// the system sets that state on the foot switch's keyboard too, through the same class driver, in the middle of
// a sequence. Nothing short of a filter driver keeps the system off one keyboard, so the lamps are read back at
// the end of every hold (a cheap request): a state other than the one set means the device may have read a
// wrong symbol, and the write fails as spoiled. A change and its undo within one hold would slip through, but
// the desktop sets whole lamp states, and a device holding the changed state for less than its sampling time
// does not read it either.
//
// The look comes right before the next state is set, and the line about a change is printed only after that set:
// a change that lands between the two is overwritten unseen, so nothing but the request itself sits between them.
// The end symbol is looked at once more at the end of its hold.
HoldEnd readBackAfterHold(HANDLE device, HANDLE event, USHORT setFlags, std::size_t index,
                          const WindowsSystemCalls& calls, std::string& note) {
    constexpr USHORT kLampFlags = KEYBOARD_SCROLL_LOCK_ON | KEYBOARD_NUM_LOCK_ON | KEYBOARD_CAPS_LOCK_ON;
    KEYBOARD_INDICATOR_PARAMETERS shown{};
    if (!queryIndicators(device, event, shown, kRequestTimeoutMs, calls)) {
        printFailure("IOCTL_KEYBOARD_QUERY_INDICATORS failed after state " + std::to_string(index));
        return HoldEnd::QueryFailed;
    }
    if ((shown.LedFlags & kLampFlags) != (setFlags & kLampFlags)) {
        note = "Lamps changed by another party during state " + std::to_string(index) + ": flags " +
               std::to_string(shown.LedFlags) + "\n";
        return HoldEnd::LampsChangedByOthers;
    }
    return HoldEnd::LampsAsSet;
}

} // namespace

std::uint16_t ledFlagsForSymbol(std::uint8_t symbol) {
    std::uint16_t flags = 0;
    if (symbol & 0x01) flags |= KEYBOARD_NUM_LOCK_ON;
    if (symbol & 0x02) flags |= KEYBOARD_CAPS_LOCK_ON;
    if (symbol & 0x04) flags |= KEYBOARD_SCROLL_LOCK_ON;
    return flags;
}

HANDLE openFootSwitch(const std::wstring& path, const WindowsSystemCalls& calls) {
    return calls.createFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
}

bool ioctlWithTimeout(HANDLE device, HANDLE event, DWORD controlCode, const void* input, DWORD inputSize,
                      void* output, DWORD outputSize, DWORD timeoutMs, const WindowsSystemCalls& calls) {
    releaseFinishedAbandonedRequests();

    auto request = std::make_unique<IoctlRequest>();
    const auto* inputBytes = static_cast<const unsigned char*>(input);
    request->input.assign(inputBytes, inputBytes + (input != nullptr ? inputSize : 0));
    request->output.resize(output != nullptr ? outputSize : 0);
    request->overlapped.hEvent = event;
    ResetEvent(event);

    auto copyOutput = [&] {
        if (!request->output.empty()) {
            std::copy(request->output.begin(), request->output.end(), static_cast<unsigned char*>(output));
        }
    };

    if (calls.deviceIoControl(device, controlCode, request->input.empty() ? nullptr : request->input.data(),
                              static_cast<DWORD>(request->input.size()),
                              request->output.empty() ? nullptr : request->output.data(),
                              static_cast<DWORD>(request->output.size()), nullptr, &request->overlapped)) {
        copyOutput();
        return true;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
        return false;
    }

    if (calls.waitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0) {
        DWORD transferred = 0;
        const bool ok = calls.getOverlappedResult(device, &request->overlapped, &transferred, FALSE) != FALSE;
        const DWORD error = GetLastError();
        if (ok) {
            copyOutput();
        }
        releaseOrPark(std::move(request));
        SetLastError(error);
        return ok;
    }

    calls.cancelIoEx(device, &request->overlapped);
    calls.waitForSingleObject(event, kCancelWaitMs);
    releaseOrPark(std::move(request));
    SetLastError(WAIT_TIMEOUT);
    return false;
}

std::size_t unfinishedAbandonedRequests() {
    releaseFinishedAbandonedRequests();
    const std::lock_guard<std::mutex> lock(abandonedRequestsMutex);
    return abandonedRequests().size();
}

bool probeWindowsKeyboardLed(const WindowsFootSwitch& footSwitch, DWORD timeoutMs, const WindowsSystemCalls& calls) {
    HANDLE device = openFootSwitch(footSwitch.path, calls);
    if (device == INVALID_HANDLE_VALUE) {
        return false;
    }
    HANDLE event = createManualResetEvent();
    if (event == nullptr) {
        calls.closeHandle(device);
        return false;
    }
    KEYBOARD_INDICATOR_PARAMETERS indicators{};
    bool ok = queryIndicators(device, event, indicators, timeoutMs, calls);
    if (ok) {
        ok = setIndicators(device, event, indicators, timeoutMs, calls);
    }
    CloseHandle(event);
    calls.closeHandle(device);
    return ok;
}

namespace {

// One indicator request per state, and a look at the lamps at the end of each hold.
class IndicatorLampOutlet : public LampOutlet {
public:
    IndicatorLampOutlet(HANDLE device, HANDLE event, USHORT unitId, const WindowsSystemCalls& calls)
        : device_(device), event_(event), unitId_(unitId), calls_(calls) {}

    IndicatorLampOutlet(const IndicatorLampOutlet&) = delete;
    IndicatorLampOutlet& operator=(const IndicatorLampOutlet&) = delete;
    ~IndicatorLampOutlet() override { printNote(); }

    int setLamps(std::size_t index, std::uint8_t lamps) override {
        KEYBOARD_INDICATOR_PARAMETERS next{};
        next.UnitId = unitId_;
        next.LedFlags = ledFlagsForSymbol(lamps);
        const bool set = setIndicators(device_, event_, next, kRequestTimeoutMs, calls_);
        printNote();
        if (set) {
            return 0;
        }
        const int failure = failureCode();
        printFailure("IOCTL_KEYBOARD_SET_INDICATORS failed at state " + std::to_string(index));
        return failure;
    }

    Look lookAtLamps(std::size_t index, std::uint8_t lamps) override {
        Look look;
        switch (readBackAfterHold(device_, event_, ledFlagsForSymbol(lamps), index, calls_, note_)) {
        case HoldEnd::LampsAsSet: break;
        case HoldEnd::LampsChangedByOthers: look.changedByOthers = true; break;
        case HoldEnd::QueryFailed: look.failure = static_cast<int>(ERROR_GEN_FAILURE); break;
        }
        return look;
    }

    // A request past its time limit or one the driver failed may come from a device that is still there.
    bool meansGone(int failure) const override {
        switch (static_cast<DWORD>(failure)) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_HANDLE:
            return true;
        default:
            return false;
        }
    }

    // The system may push the lock keys' state to the foot switch during the end symbol's hold too.
    bool looksAtTheEndSymbol() const override { return true; }

private:
    void printNote() {
        if (!note_.empty()) {
            std::fputs(note_.c_str(), stderr);
            note_.clear();
        }
    }

    // The player tells a failure by a code other than 0, whatever the system left in the last error.
    static int failureCode() {
        const DWORD error = GetLastError();
        return error != 0 ? static_cast<int>(error) : static_cast<int>(ERROR_GEN_FAILURE);
    }

    HANDLE device_;
    HANDLE event_;
    USHORT unitId_;
    const WindowsSystemCalls& calls_;
    std::string note_;  // a change seen by the last look, printed once the next state is set
};

// One foot switch opened for a write: its handle and event, closed on every way out, an exception from the
// caller's progress included, and its keyboard unit as the first query found it.
class OpenedFootSwitch {
public:
    OpenedFootSwitch(const WindowsFootSwitch& footSwitch, const WindowsSystemCalls& calls) : calls_(calls) {
        device_ = openFootSwitch(footSwitch.path, calls);
        if (device_ == INVALID_HANDLE_VALUE) {
            printFailure("Opening foot switch failed");
            return;
        }
        event_ = createManualResetEvent();
        if (event_ == nullptr) {
            return;
        }
        KEYBOARD_INDICATOR_PARAMETERS current{};
        if (!queryIndicators(device_, event_, current, kRequestTimeoutMs, calls)) {
            printFailure("IOCTL_KEYBOARD_QUERY_INDICATORS failed");
            return;
        }
        outlet_.emplace(device_, event_, current.UnitId, calls);
    }
    ~OpenedFootSwitch() {
        if (event_ != nullptr) {
            CloseHandle(event_);
        }
        if (device_ != INVALID_HANDLE_VALUE) {
            calls_.closeHandle(device_);
        }
    }
    OpenedFootSwitch(const OpenedFootSwitch&) = delete;
    OpenedFootSwitch& operator=(const OpenedFootSwitch&) = delete;

    // Nothing when it could not be opened or queried: then nothing is written to it.
    IndicatorLampOutlet* outlet() { return outlet_ ? &*outlet_ : nullptr; }

private:
    const WindowsSystemCalls& calls_;
    HANDLE device_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    std::optional<IndicatorLampOutlet> outlet_;
};

} // namespace

void playWindowsKeyboardLedSequences(std::vector<IndicatorWrite>& writes, std::int32_t stepMs,
                                     std::int32_t firstStepMs, const LampWritesProgress& progress,
                                     LampThreads threads, const WindowsSystemCalls& calls) {
    std::vector<std::unique_ptr<OpenedFootSwitch>> opened;
    std::vector<LampPlay> plays;
    std::vector<std::size_t> writeOfPlay;
    for (std::size_t w = 0; w < writes.size(); ++w) {
        writes[w].written = false;
        writes[w].lampsChangedByOthers = false;
        opened.push_back(std::make_unique<OpenedFootSwitch>(writes[w].footSwitch, calls));
        if (IndicatorLampOutlet* outlet = opened.back()->outlet()) {
            plays.push_back(LampPlay{outlet, writes[w].states, writes[w].control, {}});
            writeOfPlay.push_back(w);
        }
    }
    if (plays.empty()) {
        return;
    }
    const FineTimerResolution fineTimer(calls);
    PerformanceCounterClock clock(calls);
    playLampSequences(
        plays, LampTiming{stepMs, firstStepMs}, clock,
        [&](std::size_t play, std::uint64_t done, std::uint64_t total) {
            if (progress) {
                progress(writeOfPlay[play], done, total);
            }
        },
        threads);
    for (std::size_t p = 0; p < plays.size(); ++p) {
        IndicatorWrite& write = writes[writeOfPlay[p]];
        write.lampsChangedByOthers = plays[p].result.failure == 0 && plays[p].result.spoiledAt.has_value();
        write.written = plays[p].result.failure == 0 && !plays[p].result.spoiledAt;
    }
}

RunTime performanceCounterNow(const WindowsSystemCalls& calls) {
    return PerformanceCounterClock(calls).now();
}

bool writeWindowsKeyboardLedSequence(const WindowsFootSwitch& footSwitch, const std::vector<std::uint8_t>& states,
                                     std::int32_t stepMs, std::int32_t firstStepMs, const ProgressCallback& progress,
                                     const WindowsSystemCalls& calls, bool* lampsChangedByOthers) {
    std::vector<IndicatorWrite> writes{IndicatorWrite{footSwitch, &states, nullptr}};
    playWindowsKeyboardLedSequences(
        writes, stepMs, firstStepMs,
        [&progress](std::size_t, std::uint64_t done, std::uint64_t total) {
            reportSendingState(progress, static_cast<std::size_t>(done - 1), static_cast<std::size_t>(total));
        },
        LampThreads::CallingThread, calls);
    if (lampsChangedByOthers != nullptr) {
        *lampsChangedByOthers = writes.front().lampsChangedByOthers;
    }
    return writes.front().written;
}

} // namespace zelvo
