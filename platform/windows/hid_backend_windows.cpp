#include "hid_backend_windows.h"

#include "windows_keyboard_led.h"
#include "windows_legacy_vendor.h"
#include "windows_raw_input.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace zelvo {

namespace {

constexpr DWORD kProbeTimeoutMs = 400;

WindowsFootSwitch footSwitchFor(const HidDeviceInfo& device) {
    WindowsFootSwitch footSwitch;
    // Device paths are ASCII: each byte widens to one UTF-16 unit.
    for (char c : device.path) {
        footSwitch.path.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    footSwitch.productId = static_cast<std::uint16_t>(device.productId & 0xFFFF);
    return footSwitch;
}

HidDeviceInfo deviceInfoFor(const WindowsHidDevice& found) {
    HidDeviceInfo info;
    info.path = found.path;
    info.vendorId = kZelvoVendorId;
    info.productId = found.productId;
    info.releaseNumber = found.releaseNumber;
    info.usagePage = found.usagePage;
    info.usage = found.usage;
    info.serialNumber = found.serialNumber;
    info.product = found.product;
    return info;
}

// The states a lamp thread has started on, handed to the thread that waits for it. Only the newest count is kept:
// a caller that was held up is told where the sequence is now, not every state it missed.
class LampProgress {
public:
    void announce(std::uint64_t done, std::uint64_t total) {
        const std::lock_guard<std::mutex> lock(mutex);
        latestDone = done;
        latestTotal = total;
        changed.notify_one();
    }

    void finish() {
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        changed.notify_one();
    }

    // Calls `progress` on this thread with each newer count until the lamp thread has finished, the last count
    // included; `progress` runs without the lock, so it may take as long as it likes.
    void relayUntilFinished(const LedProgressCallback& progress) {
        std::uint64_t told = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return latestDone != told || finished; });
            if (latestDone == told) {
                return;
            }
            told = latestDone;
            const std::uint64_t total = latestTotal;
            lock.unlock();
            if (progress) {
                progress(told, total);
            }
            lock.lock();
        }
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t latestDone = 0;
    std::uint64_t latestTotal = 0;
    bool finished = false;
};

// Joins on every way out of the scope, an exception from the caller's progress included.
class JoiningThread {
public:
    template <typename Function>
    explicit JoiningThread(Function&& function) : thread(std::forward<Function>(function)) {}
    ~JoiningThread() { thread.join(); }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

private:
    std::thread thread;
};

// The window yields to its event loop inside `progress`, and a user dragging the title bar or opening a menu
// turns that yield into a modal loop that lasts until the mouse is released. Played on that thread, the lamp
// state of the moment would stay on all that time and the device would abandon the reception. So the lamps are
// set on a thread of their own, which nothing in the window can hold, while the calling thread hears about the
// states and runs `progress`, where the window's yields and hooks belong. Returns `play`'s result once the lamp
// thread has ended.
bool playOnLampThread(const std::function<bool(const ProgressCallback& announce)>& play,
                      const LedProgressCallback& progress) {
    LampProgress relay;
    bool ok = false;
    std::exception_ptr failure;
    std::optional<JoiningThread> lampThread;
    try {
        lampThread.emplace([&] {
            try {
                ok = play([&relay](const ProgressEvent& event) {
                    if (event.total > 0) {
                        relay.announce(static_cast<std::uint64_t>(event.current),
                                       static_cast<std::uint64_t>(event.total));
                    }
                });
            } catch (...) {
                failure = std::current_exception();
            }
            relay.finish();
        });
    } catch (const std::system_error& error) {
        std::fputs(("Starting the lamp thread failed: " + std::string(error.what()) + "\n").c_str(), stderr);
        return false;
    }
    relay.relayUntilFinished(progress);
    lampThread.reset();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return ok;
}

class WindowsHidBackend : public HidBackend {
public:
    explicit WindowsHidBackend(const WindowsSystemCalls& calls) : calls(calls), listener(calls) {}

    bool ensureInputAccess(std::string& message) override {
        message.clear();
        return true;
    }

    std::string name() const override { return "windows (SetupAPI, keyboard indicator requests, raw input)"; }

    DeviceAccessDetails accessDetails(const HidDeviceInfo& device) override {
        return {{device.path},
                "IOCTL_KEYBOARD_SET_INDICATORS on the keyboard collection: Num Lock, Caps Lock, Scroll Lock flags"};
    }

    std::vector<HidDeviceInfo> listDevices() override {
        std::vector<HidDeviceInfo> devices;
        for (const WindowsHidDevice& found : findWindowsHidDevices(calls)) {
            devices.push_back(deviceInfoFor(found));
        }
        sortByPath(devices);
        return devices;
    }

    bool writeLedSequence(const HidDeviceInfo& device, const std::vector<std::uint8_t>& states, std::int32_t stepMs,
                          std::int32_t firstStepMs, std::string& error, const LedProgressCallback& progress) override {
        error.clear();
        bool lampsChanged = false;
        const bool ok = playOnLampThread(
            [&](const ProgressCallback& announce) {
                return writeWindowsKeyboardLedSequence(footSwitchFor(device), states, stepMs, firstStepMs, announce,
                                                       calls, &lampsChanged);
            },
            progress);
        if (!ok) {
            error = lampsChanged ? lampsChangedError(device.path)
                                 : "writing the LED sequence to " + device.path + " failed";
        }
        return ok;
    }

    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        error.clear();
        if (!probeWindowsKeyboardLed(footSwitchFor(device), kProbeTimeoutMs, calls)) {
            error = "the device did not answer its programming channel";
            return false;
        }
        return true;
    }

    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        return listener.start(devices, onReport, error);
    }

    void stopListening() override { listener.stop(); }

    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs, const DeviceReportCallback& onReport,
                std::string& error) override {
        const bool ok = listener.start(devices, onReport, error);
        if (ok) {
            listener.pump(timeoutMs);
            listener.stop();
        }
        return ok;
    }

private:
    const WindowsSystemCalls& calls;
    RawInputListener listener;
};

} // namespace

std::unique_ptr<HidBackend> createWindowsHidBackend(const WindowsSystemCalls& calls) {
    return std::make_unique<WindowsHidBackend>(calls);
}

std::unique_ptr<HidBackend> createHidBackend() { return createWindowsHidBackend(windowsSystemCalls()); }

} // namespace zelvo
