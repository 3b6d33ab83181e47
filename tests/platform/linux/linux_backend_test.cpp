// The backend as the window uses it: pedal keys delivered from the event loop, listening that ends when it
// is stopped, and what happens without access to the event nodes.
#include "fake_system.h"
#include "hid_backend_linux.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>

namespace zelvo {

void PrintTo(const HidDeviceInfo& info, std::ostream* os);

namespace {

using Clock = std::chrono::steady_clock;

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        initializer_ = std::make_unique<wxInitializer>();
        ASSERT_TRUE(initializer_->IsOk());
    }
    void TearDown() override { initializer_.reset(); }

private:
    std::unique_ptr<wxInitializer> initializer_;
};

const ::testing::Environment* const kToolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// Runs the thread's event loop, as the window's main loop would, until `done` or `milliseconds` passed.
void runEventLoopUntil(const std::function<bool()>& done, int milliseconds) {
    wxEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done() && Clock::now() < deadline) {
        loop.DispatchTimeout(5);
    }
}

void runEventLoopFor(int milliseconds) {
    runEventLoopUntil([] { return false; }, milliseconds);
}

// Long enough for a loaded machine; the waits end as soon as the expected reports are in.
constexpr int kPatienceMs = 3000;

input_event scanEvent(std::int32_t usageCode) {
    input_event event{};
    event.type = EV_MSC;
    event.code = MSC_SCAN;
    event.value = usageCode;
    return event;
}

// Shift and A as a pedal types them, with the scan events and syncs a real keyboard node carries.
std::vector<input_event> shiftA() {
    return {scanEvent(0x700E1), keyEvent(KEY_LEFTSHIFT, 1), syncEvent(), scanEvent(0x70004), keyEvent(KEY_A, 1),
            syncEvent(),        scanEvent(0x70004),         keyEvent(KEY_A, 0), syncEvent(),    scanEvent(0x700E1),
            keyEvent(KEY_LEFTSHIFT, 0), syncEvent()};
}

std::vector<input_event> press(std::uint16_t code) { return {keyEvent(code, 1), syncEvent(), keyEvent(code, 0), syncEvent()}; }

struct Received {
    HidDeviceInfo device;
    KeyReport report;
};

// Two foot switches and a keyboard of another vendor, each with its event node.
class KeyListening : public ::testing::Test {
protected:
    KeyListening() {
        FakeInterface first;
        first.serial = "2000001";
        firstNode = system.addInputDevice(system.addInterface(first), 6, 4, true);
        FakeInterface second;
        second.usbDevice = "1-3";
        second.instance = 2;
        second.serial = "2000002";
        secondNode = system.addInputDevice(system.addInterface(second), 8, 5, true);
        FakeInterface otherVendor;
        otherVendor.usbDevice = "1-4";
        otherVendor.instance = 3;
        otherVendor.vendor = 0x046D;
        otherVendorNode = system.addInputDevice(system.addInterface(otherVendor), 9, 6, true);

        const auto devices = backend.listDevices();
        EXPECT_EQ(devices.size(), 2u);
        if (devices.size() == 2) {
            firstPedal = devices[0];
            secondPedal = devices[1];
        }
    }

    DeviceReportCallback recorder() {
        return [this](const HidDeviceInfo& device, const KeyReport& report) { received.push_back({device, report}); };
    }

    FakeSystem system;
    LinuxHidBackend backend{system.sysRoot(), system.devRoot()};
    std::string firstNode, secondNode, otherVendorNode;
    HidDeviceInfo firstPedal, secondPedal;
    std::vector<Received> received;
    std::string error = "stale text";
};

TEST_F(KeyListening, ShiftAOnTheListenedPedalGivesExactlyOneReportFromTheEventLoop) {
    appendEvents(firstNode, shiftA());
    appendEvents(secondNode, press(KEY_B));
    appendEvents(otherVendorNode, press(KEY_C));

    ASSERT_TRUE(backend.startListening({firstPedal}, recorder(), error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(received.empty()) << "reports must not be delivered from inside startListening";

    runEventLoopUntil([&] { return !received.empty(); }, kPatienceMs);
    runEventLoopFor(50);  // room for a report that should not come
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].device, firstPedal);
    EXPECT_EQ(received[0].report, (KeyReport{0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(KeyListening, EachPressComesFromItsDeviceWithThatDevicesModifiers) {
    ASSERT_TRUE(backend.startListening({firstPedal, secondPedal}, recorder(), error));
    appendEvents(firstNode, {keyEvent(KEY_RIGHTCTRL, 1), syncEvent()});
    appendEvents(secondNode, press(KEY_F13));
    runEventLoopUntil([&] { return received.size() == 1; }, kPatienceMs);
    appendEvents(firstNode, press(KEY_ENTER));
    runEventLoopUntil([&] { return received.size() == 2; }, kPatienceMs);

    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].device, secondPedal);
    EXPECT_EQ(received[0].report, (KeyReport{0x00, 0, 0x68, 0, 0, 0, 0, 0})) << "Control is held on the other pedal";
    EXPECT_EQ(received[1].device, firstPedal);
    EXPECT_EQ(received[1].report, (KeyReport{0x10, 0, 0x28, 0, 0, 0, 0, 0}));
}

TEST_F(KeyListening, NoReportAfterStopListening) {
    ASSERT_TRUE(backend.startListening({firstPedal}, recorder(), error));
    appendEvents(firstNode, press(KEY_A));
    backend.stopListening();
    backend.stopListening();
    runEventLoopFor(60);
    EXPECT_TRUE(received.empty());
}

TEST_F(KeyListening, StopFromInsideTheCallbackEndsDeliveryAtOnce) {
    appendEvents(firstNode, press(KEY_A));
    appendEvents(firstNode, press(KEY_B));
    int calls = 0;
    ASSERT_TRUE(backend.startListening(
        {firstPedal},
        [&](const HidDeviceInfo&, const KeyReport&) {
            ++calls;
            backend.stopListening();
        },
        error));
    runEventLoopUntil([&] { return calls > 0; }, kPatienceMs);
    runEventLoopFor(50);
    EXPECT_EQ(calls, 1);
}

TEST_F(KeyListening, StartingAgainReplacesDevicesAndCallback) {
    int firstCallbackCalls = 0;
    ASSERT_TRUE(backend.startListening({firstPedal}, [&](const HidDeviceInfo&, const KeyReport&) { ++firstCallbackCalls; },
                                       error));
    ASSERT_TRUE(backend.startListening({secondPedal}, recorder(), error));
    appendEvents(firstNode, press(KEY_A));
    appendEvents(secondNode, press(KEY_B));
    runEventLoopUntil([&] { return !received.empty(); }, kPatienceMs);

    EXPECT_EQ(firstCallbackCalls, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].device, secondPedal);
    EXPECT_EQ(received[0].report[2], 0x05);
}

TEST_F(KeyListening, NothingToListenOn) {
    EXPECT_FALSE(backend.startListening({}, recorder(), error));
    EXPECT_EQ(error, "no device to listen on");
    const auto start = Clock::now();
    EXPECT_FALSE(backend.listen({}, 2000, recorder(), error));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "a failed start must not wait";
    EXPECT_EQ(error, "no device to listen on");
}

TEST_F(KeyListening, ListenDeliversWhileItRunsAndStopsAfterwards) {
    appendEvents(firstNode, press(KEY_G));
    ASSERT_TRUE(backend.listen({firstPedal}, 60, recorder(), error));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].report[2], 0x0A);

    appendEvents(firstNode, press(KEY_H));
    runEventLoopFor(60);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(KeyListening, InputAccessIsGrantedWhenTheNodesCanBeUsed) {
    std::string message = "stale text";
    EXPECT_TRUE(backend.ensureInputAccess(message));
    EXPECT_EQ(message, "");

    FakeSystem empty;
    LinuxHidBackend noDevices(empty.sysRoot(), empty.devRoot());
    message = "stale text";
    EXPECT_TRUE(noDevices.ensureInputAccess(message));
    EXPECT_EQ(message, "");
}

// Runs in a child process as an unprivileged user (root passes every permission check), with the event
// nodes readable and writable by root only, as they are without the udev rule.
int denyAndCheck(LinuxHidBackend& backend, const HidDeviceInfo& pedal, const std::string& node) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::cerr << "could not drop root\n";
        return 2;
    }
    int failures = 0;
    const auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) {
            std::cerr << "unexpected: " << what << "\n";
            ++failures;
        }
    };
    check(backend.listDevices().size() == 2, "the unprivileged user does not see the prepared tree");
    std::string message;
    check(!backend.ensureInputAccess(message), "input access granted");
    check(message.find(node) != std::string::npos, "access message: " + message);

    std::string error;
    check(!backend.startListening({pedal}, [](const HidDeviceInfo&, const KeyReport&) {}, error), "listening started");
    check(error == "no permission to read the key input of " + node +
                       " (is the udev rule for zelvo devices installed?)",
          "listen error: " + error);

    check(!backend.writeLedSequence(pedal, {7, 0}, 1, 1, error, nullptr), "lamps written");
    check(error == "writing the LED sequence to " + pedal.path + " failed", "write error: " + error);
    check(!backend.probeLedChannel(pedal, error), "probe answered");
    return failures == 0 ? 0 : 1;
}

TEST_F(KeyListening, WithoutAccessToTheNodesEverythingFailsCleanly) {
    ::chmod(system.root().c_str(), 0755);
    for (const std::string& node : {firstNode, secondNode, otherVendorNode}) {
        ::chmod(node.c_str(), 0600);
    }
    EXPECT_EXIT(std::exit(denyAndCheck(backend, firstPedal, firstNode)), ::testing::ExitedWithCode(0),
                "Opening foot switch failed: 13\n");
}

} // namespace
} // namespace zelvo
