// The programming channel: lamp symbols written as lamp output reports to the keyboard interface's hidraw node.
#include "fake_system.h"
#include "hid_backend_linux.h"
#include "linux_keyboard_led.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;
using Symbols = std::vector<std::uint8_t>;

TEST(StateOffsetMs, FirstHoldThenEvenStepsFromTheFirstState) {
    // The programming run plays its sequences with stepMs 50 and firstStepMs 120.
    const struct {
        std::size_t index;
        std::int32_t stepMs, firstStepMs;
        std::int64_t expected;
    } cases[] = {
        {0, 50, 120, 0},    {1, 50, 120, 120},  {2, 50, 120, 170},
        {173, 50, 120, 8720},  // 120 + 172 x 50: the last state of a 174-state sequence
        {1, 50, 0, 50},        // no first hold given: the step
        {1, 50, -7, 50},
        {3, -5, 120, 120},     // a negative step is no pause, not a huge one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stateOffsetMs(c.index, c.stepMs, c.firstStepMs), c.expected)
            << "state " << c.index << ", step " << c.stepMs << ", first " << c.firstStepMs;
    }
}

// A foot switch with a consumer-control input device without lamps and a keyboard input device with them; the
// lamp reports go to the interface's hidraw node and nowhere else.
class LampChannelTest : public ::testing::Test {
protected:
    LampChannelTest() {
        device.path = system.addInterface(FakeInterface());
        consumerNode = system.addInputDevice(device.path, 5, 3, false);
        keyboardNode = system.addInputDevice(device.path, 6, 4, true);
        hidraw = system.hidrawNode(device.path);
        queries->lamps = 5;  // Num Lock and Scroll Lock lit, as the input core holds them
    }

    FakeSystem system;
    std::shared_ptr<FakeQueries> queries = std::make_shared<FakeQueries>();
    LinuxHidBackend backend{system.sysRoot(), system.devRoot(), queries};
    HidDeviceInfo device;
    std::string consumerNode;
    std::string keyboardNode;
    std::string hidraw;
    std::string error = "stale text";
};

TEST_F(LampChannelTest, StatesReachTheHidrawNodeWithProgressBeforeEachState) {
    const Symbols states = {7, 2, 7, 1, 4, 0};
    struct Step {
        std::uint64_t done, total;
        Symbols alreadySet;
    };
    std::vector<Step> steps;
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        steps.push_back(Step{done, total, lampSymbolsWritten(hidraw)});
    };

    ASSERT_TRUE(backend.writeLedSequence(device, states, 1, 2, error, progress));
    EXPECT_EQ(error, "");
    EXPECT_EQ(lampSymbolsWritten(hidraw), states);
    ASSERT_EQ(steps.size(), states.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].done, i + 1);
        EXPECT_EQ(steps[i].total, states.size());
        EXPECT_EQ(steps[i].alreadySet, Symbols(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(i)))
            << "progress " << i + 1 << " must come before state " << i << " is set";
    }
}

TEST_F(LampChannelTest, StatesKeepToOneScheduleCountedFromTheFirst) {
    // A progress call that takes 30 ms of a 40 ms step must not push the later states back.
    std::vector<Clock::time_point> stamps;
    const auto slowProgress = [&](std::uint64_t, std::uint64_t) {
        stamps.push_back(Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    };
    const auto start = Clock::now();
    ASSERT_TRUE(backend.writeLedSequence(device, Symbols(12, 7), 40, 100, error, slowProgress));
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // State 0 after the first progress call (30 ms), the last at 100 + 10 x 40 ms after it.
    EXPECT_GE(elapsedMs, 30 + 500);
    EXPECT_LT(elapsedMs, 30 + 500 + 250) << "each slow progress call added to the total";
    ASSERT_EQ(stamps.size(), 12u);
    // State 1 comes 100 ms after state 0, which came after the first 30 ms progress call.
    EXPECT_GE(stamps[2] - stamps[0], std::chrono::milliseconds(130)) << "the first state is held longer";

    const auto single = Clock::now();
    ASSERT_TRUE(backend.writeLedSequence(device, {7}, 2000, 2000, error, nullptr));
    EXPECT_LT(Clock::now() - single, std::chrono::milliseconds(1000)) << "no pause after the last state";
}

TEST_F(LampChannelTest, EmptySequenceSetsNothingAndSucceeds) {
    bool called = false;
    EXPECT_TRUE(backend.writeLedSequence(device, {}, 1, 1, error, [&](std::uint64_t, std::uint64_t) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(readFile(hidraw), "");
}

// Lets writes to regular files grow only up to `bytes`; further writes fail with EFBIG instead of raising
// SIGXFSZ. This is how the fake node refuses a request in the middle of a sequence.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(LampChannelTest, AFailedReportStopsTheSequenceWithItsCodeInTheText) {
    const Symbols states(174, 7);
    std::uint64_t lastProgress = 0;
    bool ok = true;
    testing::internal::CaptureStderr();
    {
        const FileSizeLimit limit(37 * 2);
        ok = backend.writeLedSequence(device, states, 0, 0, error,
                                      [&](std::uint64_t done, std::uint64_t) { lastProgress = done; });
    }
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(ok);
    // EFBIG is 27, 0x1b; the window shows the "0x" code as the run's detail.
    EXPECT_EQ(error, "writing the LED sequence to " + device.path + " failed: File too large (0x1b)");
    EXPECT_EQ(stderrText, "Setting LED state failed at state 37: 27\n");
    EXPECT_EQ(lampSymbolsWritten(hidraw).size(), 37u) << "states 38 onwards must never be sent";
    EXPECT_EQ(lastProgress, 38u);
}

TEST_F(LampChannelTest, NothingIsWrittenWhereTheChannelIsNotThisDevices) {
    using Breakage = void (*)(FakeSystem& system, const std::string& hid, std::string& path);
    const struct {
        const char* what;
        Breakage breakIt;
        const char* expectedText;
        int expectedErrno;
    } cases[] = {
        {"a path that is no present interface",
         [](FakeSystem& system, const std::string&, std::string& path) { path = system.root() + "/stray"; },
         "No such file or directory (0x2)", ENOENT},
        {"an empty path", [](FakeSystem&, const std::string&, std::string& path) { path.clear(); },
         "No such file or directory (0x2)", ENOENT},
        {"no hidraw node (yet)",
         [](FakeSystem& system, const std::string& hid, std::string&) {
             std::filesystem::remove(system.hidrawNode(hid));
         },
         "No such file or directory (0x2)", ENOENT},
        {"the node has another device number than sysfs names: another device took its name",
         [](FakeSystem&, const std::string& hid, std::string&) { writeFile(hid + "/hidraw/hidraw0/dev", "247:0\n"); },
         "No such device or address (0x6)", ENXIO},
        {"a descriptor without lamps",
         [](FakeSystem&, const std::string& hid, std::string&) { writeBytes(hid + "/report_descriptor", vendorDescriptor()); },
         "No such device (0x13)", ENODEV},
        {"a truncated descriptor",
         [](FakeSystem&, const std::string& hid, std::string&) {
             auto cut = keyboardDescriptor();
             cut.resize(31);
             writeBytes(hid + "/report_descriptor", cut);
         },
         "No such device (0x13)", ENODEV},
        {"the node cannot be opened for writing",
         [](FakeSystem& system, const std::string& hid, std::string&) {
             std::filesystem::remove(system.hidrawNode(hid));
             std::filesystem::create_directory(system.hidrawNode(hid));
         },
         "Is a directory (0x15)", EISDIR},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        HidDeviceInfo target;
        target.path = system.addInterface(FakeInterface());
        system.addInputDevice(target.path, 6, 4, true);
        FakeInterface other;  // another keyboard beside it, whose node must stay untouched
        other.usbDevice = "1-3";
        other.instance = 2;
        const std::string otherHidraw = system.hidrawNode(system.addInterface(other));
        const std::string hidraw = system.hidrawNode(target.path);
        c.breakIt(system, target.path, target.path);
        LinuxHidBackend backend(system.sysRoot(), system.devRoot(), std::make_shared<FakeQueries>());
        std::string error;

        testing::internal::CaptureStderr();
        EXPECT_FALSE(backend.writeLedSequence(target, {7, 0}, 1, 1, error, nullptr)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Opening foot switch failed: " + std::to_string(c.expectedErrno) + "\n")
            << c.what;
        EXPECT_EQ(error, "writing the LED sequence to " + target.path + " failed: " + c.expectedText) << c.what;
        EXPECT_FALSE(backend.probeLedChannel(target, error)) << c.what;
        EXPECT_EQ(error, "the device did not answer its programming channel") << c.what;
        if (std::filesystem::is_regular_file(hidraw)) {
            EXPECT_EQ(readFile(hidraw), "") << c.what;
        }
        EXPECT_EQ(readFile(otherHidraw), "") << c.what;
    }
}

TEST_F(LampChannelTest, ANodeThatVanishesMidSequenceTakesNoStateToItsSuccessor) {
    // Unplugged after state 3; a keyboard plugged in next gets the same node name. States already on their way
    // go to the open descriptor of the old device, never to the name.
    FakeInterface successor;
    successor.usbDevice = "1-3";
    successor.instance = 9;
    successor.hidraw = 0;
    std::string successorNode;
    const auto unplugAtFour = [&](std::uint64_t done, std::uint64_t) {
        if (done == 4) {
            system.removeInterface(device.path);
            successorNode = system.hidrawNode(system.addInterface(successor));
        }
    };
    backend.writeLedSequence(device, {7, 1, 2, 3, 4, 5}, 1, 1, error, unplugAtFour);
    ASSERT_EQ(successorNode, hidraw) << "the successor took the same node name";
    EXPECT_EQ(readFile(successorNode), "");

    error = "stale text";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend.writeLedSequence(device, {7, 0}, 1, 1, error, nullptr)) << "the device is gone";
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(backend.probeLedChannel(device, error));
    EXPECT_EQ(readFile(successorNode), "");
}

TEST_F(LampChannelTest, ProbeSendsTheLampsTheInputCoreHolds) {
    const struct {
        const char* what;
        std::optional<std::uint8_t> held;
        bool answers;
        Symbols sent;
    } cases[] = {
        {"Num and Scroll Lock lit", 5, true, {5}},
        {"all off", 0, true, {0}},
        {"the event node does not answer its lamp query", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        writeFile(hidraw, "");
        queries->lamps = c.held;
        testing::internal::CaptureStderr();
        EXPECT_EQ(backend.probeLedChannel(device, error), c.answers) << c.what;
        EXPECT_EQ(error, c.answers ? "" : "the device did not answer its programming channel") << c.what;
        EXPECT_EQ(lampSymbolsWritten(hidraw), c.sent) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    }
}

TEST_F(LampChannelTest, ProbeFailsWithoutTheKeyboardsEventNode) {
    std::filesystem::remove(keyboardNode);
    EXPECT_FALSE(backend.probeLedChannel(device, error));
    EXPECT_EQ(readFile(hidraw), "");
}

} // namespace
} // namespace zelvo
