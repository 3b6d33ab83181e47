#pragma once

#include "run_clock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo {

constexpr std::int32_t kZelvoVendorId = 0x0D50;
constexpr std::int32_t kProductCurrent = 0x0041;
constexpr std::int32_t kProductOlder = 0x0141;
constexpr std::int32_t kUsagePageGenericDesktop = 0x01;
constexpr std::int32_t kUsageKeyboard = 0x06;

// One HID interface (top-level collection) of a connected device. `path` is its identity everywhere,
// compared byte for byte.
struct HidDeviceInfo {
    std::string path;
    std::int32_t vendorId = 0;
    std::int32_t productId = 0;
    std::int32_t releaseNumber = -1;
    std::int32_t usagePage = 0;
    std::int32_t usage = 0;
    std::string serialNumber;
    std::string product;
};

bool operator==(const HidDeviceInfo& a, const HidDeviceInfo& b);
inline bool operator!=(const HidDeviceInfo& a, const HidDeviceInfo& b) { return !(a == b); }

// Boot-keyboard input report: byte 0 modifier bits, byte 1 reserved, byte 2 usage of the key, 3..7 further keys;
// and the moment it arrived, on the clock the backend sets its lamps by, taken where the platform delivers it
// (a reader thread, a raw input listener, a simulated device), so that whoever is handed it later can still
// tell whether it came before or after a lamp state. The clock's zero, when the backend did not say, is before
// everything.
class KeyReport : public std::vector<std::uint8_t> {
public:
    using std::vector<std::uint8_t>::vector;
    RunTime arrivedAt{};
};
using DeviceReportCallback = std::function<void(const HidDeviceInfo& device, const KeyReport& report)>;
using LedProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Shared by a lamp write and its caller while the write plays, from any thread. The caller may ask for the rest of
// the sequence to come from another one (a remainder its device must reject, when the user stops a run: a device
// that has begun a frame reads on until it is whole, so it cannot simply be cut short); the write diverts so
// itself once someone else's lamp change spoiled it or a request failed without the device being gone. The
// remainder may be longer than the sequence (clock steps that bring a device that lost some states back to idle):
// a diverted write plays to the remainder's end. The write tells the moment it set its end symbol, from when on a
// key can answer it; a diverted write sets none.
class LampWriteControl {
public:
    LampWriteControl() = default;
    explicit LampWriteControl(std::vector<std::uint8_t> divertTo) : divertTo_(std::move(divertTo)) {}
    LampWriteControl(const LampWriteControl&) = delete;
    LampWriteControl& operator=(const LampWriteControl&) = delete;

    // The caller's side. Without a remainder the sequence plays on unchanged.
    void divert() { diverted_.store(true); }
    bool canDivert(const std::vector<std::uint8_t>& states) const {
        return !divertTo_.empty() && divertTo_.size() >= states.size();
    }
    bool endSymbolSet() const { return endSymbolSetAt_.load() != kNotSet; }
    // Whether a report that arrived at `arrivedAt` can be the answer: it came once the end symbol was being set.
    bool answeredBy(RunTime arrivedAt) const {
        const RunTime::rep setAt = endSymbolSetAt_.load();
        return setAt != kNotSet && arrivedAt.time_since_epoch().count() >= setAt;
    }
    // The first state taken from the remainder, once one was.
    std::optional<std::size_t> divertedFrom() const {
        const std::size_t from = divertedFrom_.load();
        return from == kNotDiverted ? std::nullopt : std::optional<std::size_t>(from);
    }

    // The write's side: how many states it plays, the state to set as number `index`, and the moment it is about
    // to set its end symbol.
    std::size_t length(const std::vector<std::uint8_t>& states) const {
        return divertedFrom() ? divertTo_.size() : states.size();
    }
    std::uint8_t stateAt(std::size_t index, const std::vector<std::uint8_t>& states) {
        if (divertedFrom() || (diverted_.load() && canDivert(states) && index < divertTo_.size())) {
            std::size_t none = kNotDiverted;
            divertedFrom_.compare_exchange_strong(none, index);
            return divertTo_[index];
        }
        return states[index];
    }
    void markEndSymbolSet(RunTime at) { endSymbolSetAt_.store(at.time_since_epoch().count()); }

private:
    static constexpr std::size_t kNotDiverted = static_cast<std::size_t>(-1);
    static constexpr RunTime::rep kNotSet = std::numeric_limits<RunTime::rep>::min();
    std::vector<std::uint8_t> divertTo_;
    std::atomic<bool> diverted_{false};
    std::atomic<std::size_t> divertedFrom_{kNotDiverted};
    std::atomic<RunTime::rep> endSymbolSetAt_{kNotSet};
};

// One device's part of a lamp write: what to play on it, and how that went.
struct LampWrite {
    HidDeviceInfo device;
    std::vector<std::uint8_t> states;
    LampWriteControl* control = nullptr;
    bool written = false;
    std::string error;  // when not written
};
using LampWritesProgress = std::function<void(std::size_t write, std::uint64_t done, std::uint64_t total)>;

// How a backend reaches one device, for a support report: every node or path it uses for it, and the layout of
// the report that sets its lamps ("" when the backend cannot tell).
struct DeviceAccessDetails {
    std::vector<std::string> paths;
    std::string lampReport;
};

// What toggling Scroll Lock through one keyboard's own lamp channel showed (zelvo-cli selftest): the check a user
// runs on a real machine to see whether this program's way of setting lamps reaches that keyboard and no other.
// Lamps are a symbol's bits: 0x01 Num Lock, 0x02 Caps Lock, 0x04 Scroll Lock.
struct LampSelfTest {
    struct Failure {
        std::string request;  // the platform's name of the request ("IOCTL_KEYBOARD_SET_INDICATORS", "open", ...)
        long code = 0;        // the system's error code (Windows: GetLastError), 0 when it gave none
    };
    bool offered = true;                      // false: this backend has no lamp test
    std::optional<std::uint8_t> before;       // the lamps read first; nothing where the system cannot read them
    bool toggleSent = false;                  // the set with Scroll Lock toggled was accepted
    std::optional<bool> toggleReadBack;       // the lamps read after it showed the toggle; nothing: not readable
    bool putBack = false;                     // the lamps set as they were (and, where readable, read so again)
    std::size_t othersWatched = 0;            // other keyboards whose lamps were read before and during the toggle
    std::vector<std::string> othersChanged;   // paths of those whose lamps changed with it
    std::vector<Failure> failures;            // in the order they happened
};

// Everything the configurator does with hardware goes through this interface. It needs no toolkit, so a window
// and a command line drive it alike. Operations are called from one thread; failures come back as false plus a
// short English text that is cleared on entry.
//
// Reports: `listen` calls its callback on the calling thread, within the call. The callback given to
// `startListening` may run on a thread of the backend's own (a backend that waits for its devices there) or from
// the calling thread's message loop; a front end that needs them on its own thread wraps the backend (the window:
// GuiThreadBackend). Once `stopListening` or a new `startListening` has returned, the earlier callback is not
// running and is never called again; neither may be called from inside a callback.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    virtual bool ensureInputAccess(std::string& message) = 0;
    // All interfaces of vendor 0x0D50, sorted by path in byte order. Never fails.
    virtual std::vector<HidDeviceInfo> listDevices() = 0;
    // Plays each write's `states` on its device's keyboard lamps, all at the same time, each with its own holds
    // counted from its own states; returns once every one has ended, with `written` and `error` set in each.
    // `progress(write, done, total)` runs on the calling thread within the call: `done` is the 1-based number of
    // a state of that write that is about to be set or already set, and only grows; the last call of a write
    // names the last state it began. A backend may set the states on threads of its own so that a slow progress
    // call (a window's modal loop) holds no lamp state longer; it then announces each state no later than it
    // sets it, the call may come after the state is set, and states that came and went while a call ran are
    // skipped. One device that fails, stalls or is spoiled changes nothing for the others' holds. A write that
    // someone else's lamp change spoiled still plays to its end symbol and then fails with lampsChangedError.
    // A write's `control`, when given, is told when its end symbol is set and may divert the rest of its sequence.
    virtual void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                                   const LampWritesProgress& progress) = 0;
    // One device's write alone.
    bool writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states, std::int32_t stepMs,
                          std::int32_t firstStepMs, std::string& error, const LedProgressCallback& progress,
                          LampWriteControl* control = nullptr);
    virtual bool probeLedChannel(const HidDeviceInfo& device, std::string& error) = 0;
    // Replaces any earlier listening; reports arrive later, never from inside this call.
    virtual bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                                std::string& error) = 0;
    virtual void stopListening() = 0;
    // While listening: makes the listened devices' keys this program's alone until stopListening, so that no typed
    // key (the acknowledgement letter, a pedal) reaches the focused application, and keeps away what lamp changes
    // the platform lets it keep away (on Linux those of the console and the LED class; a desktop that writes to
    // the keyboard's node still gets through). Waits for no key to be held first, since a key held across the
    // change would stay pressed for everyone else. A lamp change nobody kept away is found by writeLedSequence,
    // which then fails with lampsChangedError. A backend that keeps nothing away returns true.
    virtual bool takeExclusiveAccess(std::string& error) {
        error.clear();
        return true;
    }
    virtual bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                        const DeviceReportCallback& onReport, std::string& error) = 0;

    // For support reports; neither call touches a device beyond reading what the system shows about it.
    virtual std::string name() const { return "unnamed"; }
    virtual DeviceAccessDetails accessDetails(const HidDeviceInfo& device) { return {{device.path}, {}}; }

    // The lamp self-test: reads `device`'s lamps and those of `others`, toggles Scroll Lock through the channel
    // a run uses, reads back, compares the others, and sets the lamps back as they were. Not during a run.
    virtual LampSelfTest testLampChannel(const HidDeviceInfo& device, const std::vector<HidDeviceInfo>& others) {
        (void)device;
        (void)others;
        LampSelfTest none;
        none.offered = false;
        return none;
    }
    // Every keyboard collection the system shows, of any vendor, for a lamp test where no foot switch is attached
    // and to watch for lamps that change with a tested one. None where the backend cannot list them.
    virtual std::vector<HidDeviceInfo> listKeyboards() { return {}; }
};

// The error of a write whose lamps someone else changed while it played. The device may have read a wrong
// symbol, so the attempt proves nothing; the channel itself works, so another attempt may well succeed.
std::string lampsChangedError(const std::string& path);
bool isLampsChangedError(const std::string& error);

// The refusal of exclusive access to `node` because another program holds it to itself (a key remapper, a
// second instance's check). Nothing may be written to the device then; that program may let it go later.
std::string heldElsewhereError(const std::string& node);
bool isHeldElsewhereError(const std::string& error);

// The platform's backend, idle. Defined by the platform backend that is linked in.
std::unique_ptr<HidBackend> createHidBackend();

// Sorts records by path in plain byte order (unsigned bytes, a proper prefix first).
void sortByPath(std::vector<HidDeviceInfo>& devices);

} // namespace zelvo
