#include "fake_windows.h"
#include "hid_backend_windows.h"
#include "windows_keyboard_led.h"
#include "windows_raw_input.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zelvo {
namespace {

constexpr char kPath[] = "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&5&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr wchar_t kWidePath[] =
    L"\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&5&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr char kRawName[] = "\\\\?\\HID#VID_0D50&PID_0041&MI_00#7&5&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";

// Programming as the window does it, against the device's side of the protocol: the sequence goes out
// through the lamp channel, the acknowledgement letter and later the pedal come back through raw input.
TEST(WindowsRoundTripTest, AcknowledgementAndPedalComeBackAsReports) {
    fake::FakeWindows world;
    EmulatedFootSwitch footSwitch("1234567");
    fake::LampDevice lamps;
    lamps.path = kWidePath;
    lamps.footSwitch = &footSwitch;
    world.lampDevices.push_back(lamps);
    HANDLE keyboard = world.addKeyboard(kRawName);

    HidDeviceInfo device;
    device.path = kPath;
    std::vector<KeyReport> reports;
    RawInputListener listener(world.calls());
    std::string error;
    ASSERT_TRUE(listener.start({device}, [&](const HidDeviceInfo&, const KeyReport& r) { reports.push_back(r); },
                               error));

    const Keycode shiftA = makeKeycode(static_cast<std::uint8_t>(ModifierBit::Shift), 0x04);
    std::vector<Keycode> keys;
    mergePressReleaseKeys({shiftA}, {0}, 1, keys);
    const auto payload = buildZelvo48Payload(1234567, kZelvo48TypeByte, 0, keys);
    ASSERT_TRUE(writeWindowsKeyboardLedSequence(WindowsFootSwitch{kWidePath, 0x41},
                                                encodeClockedLedSequence(payload, false), 50, 120, nullptr,
                                                world.calls()));
    world.type(keyboard, footSwitch.takeTypedReports(world.now + Millis(2500)));
    fake::dispatchPendingMessages();

    // The letter key A..P whose usage is 0x04 plus the low four bits of the complemented byte sum.
    const std::uint8_t acknowledgement = static_cast<std::uint8_t>(0x04 + (checksumByte(payload) - 'a'));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], (KeyReport{0, 0, acknowledgement, 0, 0, 0, 0, 0}));

    reports.clear();
    footSwitch.pressPedal(world.now + Millis(3000));
    footSwitch.releasePedal(world.now + Millis(3100));
    world.type(keyboard, footSwitch.takeTypedReports(world.now + Millis(4000)));
    fake::dispatchPendingMessages();
    EXPECT_EQ(reports, (std::vector<KeyReport>{{0x02, 0, 0x04, 0, 0, 0, 0, 0}}));
}

// The device abandons a reception that sees no clock step for a second. A window busy for longer inside one
// progress call (a title bar held with the mouse) must not cost the device its payload: the progress call
// blocks until the lamps have gone on for longer than the device waits, on the device's (fake) clock.
TEST(WindowsRoundTripTest, ThePayloadArrivesWhileTheCallerIsBusyLongerThanTheDeviceWaits) {
    fake::FakeWindows world;
    EmulatedFootSwitch footSwitch("1234567");
    fake::LampDevice lamps;
    lamps.path = kWidePath;
    lamps.footSwitch = &footSwitch;
    world.lampDevices.push_back(lamps);
    const auto backend = createWindowsHidBackend(world.calls());

    HidDeviceInfo device;
    device.path = kPath;
    device.productId = 0x41;
    std::vector<Keycode> keys;
    mergePressReleaseKeys({0x0005}, {0}, 1, keys);
    const auto payload = buildZelvo48Payload(1234567, kZelvo48TypeByte, 0, keys);
    constexpr std::int32_t kStepMs = 50;
    constexpr std::size_t kBusyFrom = 20;
    // States set while the caller is busy: more than the device's timeout and half a second more.
    const std::size_t busyFor = static_cast<std::size_t>((kReceiveTimeout + Millis(500)) / Millis(kStepMs)) + 1;
    bool busy = false;
    bool lampsWentOn = false;
    std::string error;
    ASSERT_TRUE(backend->writeLedSequence(device, encodeClockedLedSequence(payload, false), kStepMs, 120, error,
                                          [&](std::uint64_t done, std::uint64_t) {
                                              if (!busy && done >= kBusyFrom) {
                                                  busy = true;
                                                  lampsWentOn = world.waitForSets(kBusyFrom + busyFor,
                                                                                  std::chrono::seconds(60));
                                              }
                                          }))
        << error;
    ASSERT_TRUE(busy);
    EXPECT_TRUE(lampsWentOn) << "the lamps stood still while the caller was busy";
    footSwitch.catchUpTo(world.clock() + Millis(200));
    EXPECT_EQ(footSwitch.acceptedPayloads(), 1);
    EXPECT_EQ(footSwitch.lastReceivedBytes(), payload);
}

} // namespace
} // namespace zelvo
