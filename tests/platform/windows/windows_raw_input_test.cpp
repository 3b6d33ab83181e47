/*
 * Drives the raw keyboard listener against a simulated Windows, from key press to delivered
 * report. Tests queue key events with the fake's press and release, and nothing reaches the
 * callback until dispatchPendingMessages or pump runs the thread's message queue. The listener
 * compares the keyboard's raw input name with the listened paths, folds modifier keys into a
 * per-keyboard state and hands over an eight-byte report for other mapped keys. The fake also logs
 * raw input registrations, so tests can check what start and stop ask of the system.
 */
#include "fake_windows.h"
#include "windows_keyboard_led.h"
#include "windows_raw_input.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zelvo {
namespace {

using fake::FakeWindows;

// A foot switch's keyboard collection as enumeration names it, and the same collection as raw input names it:
// other interface class, other letter case.
constexpr char kPedalPath[] =
    "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&1A2B3C&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr char kPedalRawName[] =
    "\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&1a2b3c&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
// Same vendor and product as the first pedal; only the instance part differs (7&99 against
// 7&1a2b3c), so the ids alone cannot tell the two apart.
constexpr char kSecondPedalPath[] =
    "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&99&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr char kSecondPedalRawName[] =
    "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&99&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
constexpr char kUserKeyboardRawName[] =
    "\\\\?\\HID#VID_046D&PID_C31C&MI_00#8&aa&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";

// Every record gets the same ids and the keyboard usage (page 1, usage 6), so two records made
// here differ in their path alone.
HidDeviceInfo deviceAt(const char* path) {
    HidDeviceInfo device;
    device.path = path;
    device.vendorId = 0x0D50;
    device.productId = 0x0041;
    device.usagePage = 1;
    device.usage = 6;
    return device;
}

// Keeps its own copy of the path, because the callback only receives the device by reference.
struct Delivered {
    std::string path;
    KeyReport report;
};

// A listener on one foot switch; the user's own keyboard is attached too.
class RawInputTest : public testing::Test {
protected:
    // Starts listening before each test, which makes this start's registration entry 0 of
    // world.registrations; tests that count registrations rely on it. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override {
        pedal = world.addKeyboard(kPedalRawName);
        userKeyboard = world.addKeyboard(kUserKeyboardRawName);
        std::string error;
        ASSERT_TRUE(listener.start({deviceAt(kPedalPath)}, collect(delivered), error)) << error;
        EXPECT_EQ(error, "");
    }

    // The callback holds a reference to the vector, not a copy, so the vector must still exist
    // whenever a report is delivered.
    static DeviceReportCallback collect(std::vector<Delivered>& into) {
        return [&into](const HidDeviceInfo& device, const KeyReport& report) { into.push_back({device.path, report}); };
    }

    // Declared before the listener, which takes its system calls from it: members are built in
    // this order and destroyed in reverse.
    FakeWindows world;
    RawInputListener listener{world.calls()};
    HANDLE pedal = nullptr;
    HANDLE userKeyboard = nullptr;
    std::vector<Delivered> delivered;
};

// Four key events yield one report: modifier presses and releases only change state, and the
// release of A delivers nothing. Byte 0 holds the modifiers (left Shift 0x02) and byte 2 the usage
// (A is 0x04).
TEST_F(RawInputTest, ShiftAGivesExactlyOneReport) {
    world.press(pedal, fake::kLeftShift);
    world.press(pedal, fake::kKeyA);
    world.release(pedal, fake::kKeyA);
    world.release(pedal, fake::kLeftShift);
    fake::dispatchPendingMessages();

    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].path, kPedalPath) << "the listened record, not the raw input name";
    EXPECT_EQ(delivered[0].report, (KeyReport{0x02, 0, 0x04, 0, 0, 0, 0, 0}));

    world.press(pedal, fake::kKeyA);
    fake::dispatchPendingMessages();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].report, (KeyReport{0, 0, 0x04, 0, 0, 0, 0, 0})) << "Shift was released";
}

// A key waits in the thread's queue until the thread pumps, here 200 ms: its report carries the moment it came,
// near enough (the message's tick count, less one tick), on the clock the lamps are set by.
TEST_F(RawInputTest, AReportCarriesTheMomentItsMessageWasQueuedNotWhenItIsDispatched) {
    world.press(pedal, fake::kKeyA);
    Sleep(200);
    fake::dispatchPendingMessages();
    const RunTime dispatchedBy = performanceCounterNow(world.calls());

    ASSERT_EQ(delivered.size(), 1u);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(dispatchedBy - delivered[0].report.arrivedAt);
    // Tick counts advance in steps of up to about 16 ms, so the lower bound gives away two steps:
    // 200 - 32 = 168 ms. A report stamped at dispatch would show a wait near 0 and fail.
    EXPECT_GE(waited, std::chrono::milliseconds(200 - 2 * 16));
    // The extra second leaves room for a slow or busy machine.
    EXPECT_LE(waited, std::chrono::milliseconds(200 + 1000));
}

TEST_F(RawInputTest, OtherKeyboardsGiveNothing) {
    world.press(userKeyboard, fake::kLeftShift);
    world.press(userKeyboard, fake::kKeyA);
    HANDLE unnamed = world.addKeyboard("");
    world.press(unnamed, fake::kKeyA);
    fake::dispatchPendingMessages();
    EXPECT_TRUE(delivered.empty());

    // The user's left Shift is still down here, so a modifier state shared between keyboards would
    // put 0x02 in byte 0.
    world.press(pedal, fake::kKeyA);
    fake::dispatchPendingMessages();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].report[0], 0) << "the user's Shift does not count for the pedal";
}

TEST_F(RawInputTest, KeysAndModifiersMapToBootReports) {
    struct Case {
        const char* name;
        std::vector<fake::Key> held;
        fake::Key key;
        std::uint8_t modifiers;
        std::uint8_t usage;
    };
    // Expected values: boot-report modifier bits (right Control 0x10, right Shift 0x20) and HID usages of the
    // keyboard page; arrows carry the E0 prefix, so they come through the virtual-key map (Left 0x50).
    const Case cases[] = {
        {"right Control", {fake::kRightControl}, fake::kKeyA, 0x10, 0x04},
        {"left Control", {fake::kLeftControl}, fake::kKeyA, 0x01, 0x04},
        {"right Shift", {fake::kRightShift}, fake::kKeyA, 0x20, 0x04},
        {"both Shifts", {fake::kLeftShift, fake::kRightShift}, fake::kKeyA, 0x22, 0x04},
        {"arrow left", {}, fake::kArrowLeft, 0x00, 0x50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        // Modifiers go down before the key and come up after it, so each case starts with none
        // held. With both Shifts the bits combine: 0x02 | 0x20 = 0x22.
        for (const auto& key : c.held) world.press(pedal, key);
        world.press(pedal, c.key);
        world.release(pedal, c.key);
        for (const auto& key : c.held) world.release(pedal, key);
        fake::dispatchPendingMessages();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].report, (KeyReport{c.modifiers, 0, c.usage, 0, 0, 0, 0, 0}));
    }
}

TEST_F(RawInputTest, KeysWithoutMappingAndRepeatsBehaveAsKeyboardsDo) {
    world.press(pedal, fake::kNumpad1);  // keypad digit with Num Lock on: neither map knows it
    world.press(pedal, fake::kKeyA);     // held: the keyboard repeats its key-down
    world.press(pedal, fake::kKeyA);
    world.press(pedal, fake::kKeyA);
    fake::dispatchPendingMessages();
    // Four key-downs went in: the keypad digit gives no report, and each of the three downs of A
    // gives one although no release came between them.
    EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(RawInputTest, ModifiersAreTrackedPerKeyboard) {
    std::string error;
    ASSERT_TRUE(listener.start({deviceAt(kPedalPath), deviceAt(kSecondPedalPath)}, collect(delivered), error));
    // Attached after start, yet its keys must be delivered, so matching cannot depend on which
    // keyboards were present when listening began.
    HANDLE secondPedal = world.addKeyboard(kSecondPedalRawName);
    world.press(pedal, fake::kLeftShift);
    world.press(secondPedal, fake::kKeyA);
    world.press(pedal, fake::kKeyA);
    fake::dispatchPendingMessages();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].path, kSecondPedalPath);
    EXPECT_EQ(delivered[0].report[0], 0);
    EXPECT_EQ(delivered[1].path, kPedalPath);
    EXPECT_EQ(delivered[1].report[0], 0x02);
}

TEST_F(RawInputTest, StartingAgainReplacesWindowDevicesAndCallback) {
    HWND first = fake::listenerWindow();
    std::vector<Delivered> second;
    // Filled beforehand to show that a successful start clears the text.
    std::string error = "stale";
    ASSERT_TRUE(listener.start({deviceAt(kSecondPedalPath)}, collect(second), error));
    EXPECT_EQ(error, "");
    HANDLE secondPedal = world.addKeyboard(kSecondPedalRawName);

    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(fake::listenerWindows().size(), 1u) << "exactly one listener window";
    world.press(pedal, fake::kKeyA);
    world.press(secondPedal, fake::kKeyA);
    fake::dispatchPendingMessages();
    // The first pedal is no longer listened for, so its press reaches neither the old callback nor
    // the new one.
    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].path, kSecondPedalPath);

    ASSERT_EQ(world.registrations.size(), 3u);  // register, remove, register
    EXPECT_EQ(world.registrations[1].flags, static_cast<DWORD>(RIDEV_REMOVE));
    EXPECT_EQ(world.registrations[2].target, fake::listenerWindow());
}

TEST_F(RawInputTest, RegistersAllKeyboardsInTheBackgroundAndRemovesThatOnStop) {
    ASSERT_EQ(world.registrations.size(), 1u);
    const auto& registration = world.registrations[0];
    EXPECT_EQ(registration.usagePage, 1);
    EXPECT_EQ(registration.usage, 6);
    // RIDEV_INPUTSINK delivers input even while another window has the focus, and needs a target
    // window. Registration covers a whole usage, so the user's keyboard arrives as well and the
    // listener has to filter it out.
    EXPECT_EQ(registration.flags, static_cast<DWORD>(RIDEV_INPUTSINK));
    EXPECT_NE(registration.target, nullptr);
    EXPECT_EQ(registration.target, fake::listenerWindow());

    listener.stop();
    listener.stop();  // harmless when idle
    ASSERT_EQ(world.registrations.size(), 2u);
    EXPECT_EQ(world.registrations[1].flags, static_cast<DWORD>(RIDEV_REMOVE));
    // Windows rejects RIDEV_REMOVE when a target window is given.
    EXPECT_EQ(world.registrations[1].target, nullptr);
    EXPECT_EQ(fake::listenerWindow(), nullptr);
}

TEST_F(RawInputTest, CallbackMayStopListeningWhileItRuns) {
    std::vector<Delivered> seen;
    std::string error;
    ASSERT_TRUE(listener.start({deviceAt(kPedalPath)},
                               [&](const HidDeviceInfo& device, const KeyReport& report) {
                                   // Stopping first and recording afterwards means the callback
                                   // and the device it was given must outlive stop() until the
                                   // call returns. The second press, already queued, must then be
                                   // dropped.
                                   listener.stop();
                                   seen.push_back({device.path, report});
                               },
                               error));
    world.press(pedal, fake::kKeyA);
    world.press(pedal, fake::kKeyA);
    fake::dispatchPendingMessages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, kPedalPath);
}

TEST(RawInputStartTest, FailuresLeaveTheListenerIdle) {
    FakeWindows world;
    RawInputListener listener(world.calls());
    std::string error = "stale";
    EXPECT_FALSE(listener.start({}, [](const HidDeviceInfo&, const KeyReport&) {}, error));
    EXPECT_EQ(error, "no device to listen on");

    world.refuseRegistration = true;
    EXPECT_FALSE(listener.start({deviceAt(kPedalPath)}, [](const HidDeviceInfo&, const KeyReport&) {}, error));
    EXPECT_EQ(error, "registering for raw keyboard input failed");
    // The window must not outlive a refused registration.
    EXPECT_EQ(fake::listenerWindow(), nullptr);
    listener.stop();
    EXPECT_TRUE(world.registrations.empty()) << "stop after a failed start removes nothing";
}

TEST(RawInputPumpTest, PumpDispatchesForItsTimeAndZeroReturnsAtOnce) {
    FakeWindows world;
    RawInputListener listener(world.calls());
    const DWORD before = GetTickCount();
    listener.pump(0);
    // Unsigned subtraction stays correct even if the tick count wraps to zero in between.
    EXPECT_LT(GetTickCount() - before, 30u);

    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    MSG peeked;
    // PM_NOREMOVE looks without taking, so this proves a message is waiting for pump to remove.
    ASSERT_TRUE(PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE));
    listener.pump(40);
    EXPECT_GE(GetTickCount() - before, 40u);
    EXPECT_FALSE(PeekMessageW(&peeked, nullptr, 0, 0, PM_NOREMOVE)) << "pump emptied the queue";
}

// Path and raw name of one pedal must reduce to the same text, since this is what lets a listened
// record match the keyboard that raw input names.
TEST(DeviceInstanceTest, DropsTheInterfaceClassAndLowerCases) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Expected values: everything before the last '#', lower-cased; text without '#' is only lower-cased.
    const Case cases[] = {
        {kPedalPath, "\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&1a2b3c&0&0000"},
        {kPedalRawName, "\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&1a2b3c&0&0000"},
        {"NoHashAtAll", "nohashatall"},
        {"ends with#", "ends with"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deviceInstance(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace zelvo
