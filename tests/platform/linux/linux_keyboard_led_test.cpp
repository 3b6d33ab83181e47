// The programming channel: lamp symbols written as EV_LED requests to the keyboard interface's event node.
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

TEST(LedEventsForSymbol, DataLampsThenClockLampThenSync) {
    // Lamp of each symbol bit: 0 Num Lock, 1 Caps Lock, 2 Scroll Lock (the boot keyboard's LED report order).
    const struct {
        std::uint8_t symbol;
        std::int32_t num, caps, scroll;
    } cases[] = {
        {0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {3, 1, 1, 0}, {4, 0, 0, 1},
        {5, 1, 0, 1}, {6, 0, 1, 1}, {7, 1, 1, 1},
        {0x0D, 1, 0, 1},  // bits above bit 2 are ignored: lights like 5
        {0xF8, 0, 0, 0},  // lights like 0
    };
    for (const auto& c : cases) {
        const auto events = ledEventsForSymbol(c.symbol);
        SCOPED_TRACE(testing::Message() << "symbol " << int(c.symbol));
        EXPECT_EQ(events[0].type, EV_LED);
        EXPECT_EQ(events[0].code, LED_NUML);
        EXPECT_EQ(events[0].value, c.num);
        EXPECT_EQ(events[1].type, EV_LED);
        EXPECT_EQ(events[1].code, LED_CAPSL);
        EXPECT_EQ(events[1].value, c.caps);
        EXPECT_EQ(events[2].type, EV_LED);
        EXPECT_EQ(events[2].code, LED_SCROLLL);
        EXPECT_EQ(events[2].value, c.scroll);
        EXPECT_EQ(events[3].type, EV_SYN);
        EXPECT_EQ(events[3].code, SYN_REPORT);
    }
}

TEST(PauseAfterState, FirstHoldThenStepNothingAfterTheLast) {
    // The programming run plays its sequences with stepMs 50 and firstStepMs 120.
    const struct {
        std::size_t index, count;
        std::int32_t stepMs, firstStepMs, expected;
    } cases[] = {
        {0, 174, 50, 120, 120}, {1, 174, 50, 120, 50},  {2, 174, 50, 120, 50}, {172, 174, 50, 120, 50},
        {173, 174, 50, 120, 0},  // after the last state the call returns at once
        {0, 1, 50, 120, 0},      // a single state: no pause at all
        {0, 3, 50, 0, 50},       // no first hold given: the step
        {0, 3, 50, -7, 50},
        {1, 3, -5, 120, 0},      // a negative step is no pause, not a huge one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pauseAfterState(c.index, c.count, c.stepMs, c.firstStepMs), c.expected)
            << "state " << c.index << " of " << c.count << ", step " << c.stepMs << ", first " << c.firstStepMs;
    }
}

// A foot switch whose HID interface has a consumer-control input device without lamps and a keyboard input
// device with them; only the keyboard's node may receive lamp requests.
class LampChannel : public ::testing::Test {
protected:
    LampChannel() {
        device.path = system.addInterface(FakeInterface());
        consumerNode = system.addInputDevice(device.path, 5, 3, false);
        lampNode = system.addInputDevice(device.path, 6, 4, true, 5);
    }

    FakeSystem system;
    LinuxHidBackend backend{system.sysRoot(), system.devRoot()};
    HidDeviceInfo device;
    std::string consumerNode;
    std::string lampNode;
    std::string error = "stale text";
};

TEST_F(LampChannel, StatesReachTheKeyboardNodeWithProgressBeforeEachState) {
    const Symbols states = {7, 2, 7, 1, 4, 0};
    struct Step {
        std::uint64_t done, total;
        Symbols alreadySet;
    };
    std::vector<Step> steps;
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        steps.push_back(Step{done, total, lampSymbolsWritten(lampNode)});
    };

    ASSERT_TRUE(backend.writeLedSequence(device, states, 1, 2, error, progress));
    EXPECT_EQ(error, "");
    EXPECT_EQ(lampSymbolsWritten(lampNode), states);
    EXPECT_EQ(readFile(consumerNode), "");
    ASSERT_EQ(steps.size(), states.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].done, i + 1);
        EXPECT_EQ(steps[i].total, states.size());
        EXPECT_EQ(steps[i].alreadySet, Symbols(states.begin(), states.begin() + static_cast<std::ptrdiff_t>(i)))
            << "progress " << i + 1 << " must come before state " << i << " is set";
    }
}

TEST_F(LampChannel, HoldsTheFirstStateLongerAndReturnsRightAfterTheLast) {
    std::vector<Clock::time_point> stamps;
    const auto progress = [&](std::uint64_t, std::uint64_t) { stamps.push_back(Clock::now()); };
    const auto elapsedMs = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    };

    ASSERT_TRUE(backend.writeLedSequence(device, {7, 1, 6, 0}, 10, 150, error, progress));
    ASSERT_EQ(stamps.size(), 4u);
    EXPECT_GE(elapsedMs(stamps[0], stamps[1]), 150);
    EXPECT_GE(elapsedMs(stamps[1], stamps[2]), 10);
    EXPECT_LT(elapsedMs(stamps[1], stamps[2]), 150) << "only the first state is held longer";
    EXPECT_GE(elapsedMs(stamps[2], stamps[3]), 10);

    const auto start = Clock::now();
    ASSERT_TRUE(backend.writeLedSequence(device, {7}, 2000, 2000, error, nullptr));
    EXPECT_LT(elapsedMs(start, Clock::now()), 1000) << "no pause after the last state";
}

TEST_F(LampChannel, EmptySequenceSetsNothingAndSucceeds) {
    bool called = false;
    EXPECT_TRUE(backend.writeLedSequence(device, {}, 1, 1, error, [&](std::uint64_t, std::uint64_t) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(readFile(lampNode), "");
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

TEST_F(LampChannel, FailedRequestStopsTheSequenceWithOneErrorLine) {
    const Symbols states(174, 7);
    std::uint64_t lastProgress = 0;
    bool ok = true;
    testing::internal::CaptureStderr();
    {
        const FileSizeLimit limit(37 * 4 * sizeof(input_event));
        ok = backend.writeLedSequence(device, states, 0, 0, error,
                                      [&](std::uint64_t done, std::uint64_t) { lastProgress = done; });
    }
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "writing the LED sequence to " + device.path + " failed");
    EXPECT_EQ(stderrText, "Setting LED state failed at state 37: " + std::to_string(EFBIG) + "\n");
    EXPECT_EQ(lampSymbolsWritten(lampNode).size(), 37u) << "states 38 onwards must never be sent";
    EXPECT_EQ(lastProgress, 38u);
}

TEST_F(LampChannel, UnknownOrUnopenableDeviceFailsWithOneErrorLine) {
    // A path that is no present interface must not be opened, even when a file of that name exists.
    const std::string stray = system.root() + "/not-an-interface";
    writeFile(stray, "");
    const struct {
        const char* what;
        std::string path;
        int errorNumber;
    } cases[] = {
        {"path of no interface", stray, ENOENT},
        {"empty path", "", ENOENT},
    };
    for (const auto& c : cases) {
        HidDeviceInfo unknown = device;
        unknown.path = c.path;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(backend.writeLedSequence(unknown, {7, 0}, 1, 1, error, nullptr)) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Opening foot switch failed: " + std::to_string(c.errorNumber) + "\n")
            << c.what;
        EXPECT_EQ(error, "writing the LED sequence to " + c.path + " failed") << c.what;
    }
    EXPECT_EQ(readFile(stray), "");

    // The node itself cannot be opened for writing (a directory stands in for a node we may not open).
    std::filesystem::remove(lampNode);
    std::filesystem::create_directory(lampNode);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(backend.writeLedSequence(device, {7, 0}, 1, 1, error, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Opening foot switch failed: " + std::to_string(EISDIR) + "\n");
}

TEST_F(LampChannel, ProbeSetsTheLampsToWhatTheyShowAlready) {
    // The fixture lit Num Lock and Scroll Lock (symbol 5).
    testing::internal::CaptureStderr();
    EXPECT_TRUE(backend.probeLedChannel(device, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(lampSymbolsWritten(lampNode), Symbols{5});
    EXPECT_EQ(readFile(consumerNode), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LampProbe, FailsWithoutReadableLampsOrWritableNode) {
    using Breakage = void (*)(const std::string& hidDirectory, const std::string& node);
    const struct {
        const char* what;
        Breakage breakIt;
    } cases[] = {
        {"a brightness file is missing",
         [](const std::string& hid, const std::string&) {
             std::filesystem::remove_all(hid + "/input/input6/input6::capslock");
         }},
        {"the node cannot be opened for writing",
         [](const std::string&, const std::string& node) {
             std::filesystem::remove(node);
             std::filesystem::create_directory(node);
         }},
        {"the input device reports no lamps",
         [](const std::string& hid, const std::string&) { writeFile(hid + "/input/input6/capabilities/led", "0\n"); }},
        {"the interface has no input device", [](const std::string& hid, const std::string&) {
             std::filesystem::remove_all(hid + "/input");
         }},
    };
    for (const auto& c : cases) {
        FakeSystem system;
        HidDeviceInfo device;
        device.path = system.addInterface(FakeInterface());
        c.breakIt(device.path, system.addInputDevice(device.path, 6, 4, true, 3));
        LinuxHidBackend backend(system.sysRoot(), system.devRoot());
        std::string error;

        testing::internal::CaptureStderr();
        EXPECT_FALSE(backend.probeLedChannel(device, error)) << c.what;
        EXPECT_EQ(error, "the device did not answer its programming channel") << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    }
}

} // namespace
} // namespace zelvo
