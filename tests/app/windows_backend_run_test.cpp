// The window over the Windows backend itself, on the fake Windows of the backend's tests: the run goes on a
// thread of its own, and the backend hears a device's letter through a message-only window of the thread that
// listens. Only the run's thread handing out its messages brings the letter in.
#include "fake_windows.h"
#include "hid_backend_windows.h"
#include "window_test_support.h"

#include <wx/listctrl.h>

namespace zelvo {
namespace {

// The Windows backend on the fake Windows, for what a run asks of it; once a write has set its last state, the
// device types what it typed meanwhile (its letter) on its keyboard.
class TypingBackend : public HidBackend {
public:
    TypingBackend(fake::FakeWindows& world, EmulatedFootSwitch& footSwitch, HANDLE keyboard)
        : inner(createWindowsHidBackend(world.calls())), world(world), footSwitch(footSwitch), keyboard(keyboard) {}

    void writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        inner->writeLedSequences(writes, stepMs, firstStepMs, progress);
        world.type(keyboard, footSwitch.takeTypedReports(world.clock() + Millis(2500)));
    }

    bool ensureInputAccess(std::string& message) override { return inner->ensureInputAccess(message); }
    std::vector<HidDeviceInfo> listDevices() override { return inner->listDevices(); }
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        return inner->probeLedChannel(device, error);
    }
    bool startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                        std::string& error) override {
        return inner->startListening(devices, onReport, error);
    }
    void stopListening() override { inner->stopListening(); }
    bool listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                const DeviceReportCallback& onReport, std::string& error) override {
        return inner->listen(devices, timeoutMs, onReport, error);
    }

private:
    std::unique_ptr<HidBackend> inner;
    fake::FakeWindows& world;
    EmulatedFootSwitch& footSwitch;
    HANDLE keyboard;
};

class WindowsBackendRunTest : public testing::Test {
protected:
    void TearDown() override {
        if (frame) {
            frame->Destroy();
        }
        pumpEventsUntil([this] { return !frame; }, std::chrono::milliseconds(2000));
    }

    fake::FakeWindows world;
    EmulatedFootSwitch footSwitch{"1234567"};
    wxWeakRef<MainFrame> frame;
};

TEST_F(WindowsBackendRunTest, TheRunsThreadHearsTheLetter) {
    world.hidInterfaces.push_back(
        fake::hidInterface(fake::kFootSwitchPath, 0x0D50, 0x0041, 0x0107, 1, 6, L"1234567", L"zelvo foot switch"));
    fake::LampDevice lamps;
    lamps.path = fake::kFootSwitchWidePath;
    lamps.footSwitch = &footSwitch;
    world.lampDevices.push_back(lamps);
    const HANDLE keyboard = world.addKeyboard(fake::kFootSwitchRawName);

    frame = new MainFrame(Language::English, std::make_unique<TypingBackend>(world, footSwitch, keyboard));
    frame->Show();
    MainFrameTestAccess window(*frame);
    ASSERT_EQ(window.deviceList().GetItemCount(), 1);
    window.pressField().setUsage(kUsageA);

    ShownMessage summary;
    wxTEST_DIALOG(window.clickProgram(), ExpectMessageBox(summary));

    EXPECT_EQ(rowText(window.deviceList(), 0), "verified");
    EXPECT_EQ(summary.message, wxText(Text::AllProgrammed, Language::English));
    EXPECT_EQ(footSwitch.assignment(), (KeyAssignment{kUsageA, 0, false}));
}

} // namespace
} // namespace zelvo
