// The programming channel: lamp symbols written as lamp output reports to the keyboard interface's hidraw node.
#include "fake_system.h"
#include "hid_backend_linux.h"
#include "linux_keyboard_led.h"
#include "linux_sysfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>
#include <utility>

namespace zelvo {
namespace {

using Clock = std::chrono::steady_clock;
using Symbols = std::vector<std::uint8_t>;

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

TEST_F(LampChannelTest, StatesReachTheHidrawNodeAndProgressNeverRunsAhead) {
    const Symbols states = {7, 2, 7, 1, 4, 0};
    std::vector<std::uint64_t> told;
    const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, states.size());
        // Announced no later than set: state `done` - 1 is about to be set or already set.
        EXPECT_GE(lampSymbolsWritten(hidraw).size() + 1, done);
        told.push_back(done);
    };

    ASSERT_TRUE(backend.writeLedSequence(device, states, 1, 2, error, progress));
    EXPECT_EQ(error, "");
    EXPECT_EQ(lampSymbolsWritten(hidraw), states);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), states.size());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
}

// The same channel on virtual time: each state's moment of being set is read off the node whenever time moves,
// so the holds come out exact however loaded the machine is.
class LampHoldTest : public LampChannelTest {
protected:
    LampHoldTest() {
        clock.beforeMove = [this](RunTime from, RunTime) { stampNewStates(from); };
    }

    void stampNewStates(RunTime at) {
        for (std::size_t i = setAt.size(); i < lampSymbolsWritten(hidraw).size(); ++i) {
            setAt.push_back(at);
        }
    }

    std::vector<std::int64_t> holdsMs() const {
        std::vector<std::int64_t> holds;
        for (std::size_t i = 1; i < setAt.size(); ++i) {
            holds.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(setAt[i] - setAt[i - 1]).count());
        }
        return holds;
    }

    VirtualClock clock;
    LinuxHidBackend timedBackend{system.sysRoot(), system.devRoot(), queries, clock};
    std::vector<RunTime> setAt;
};

// The window yields inside the progress call, and a user holding a menu open keeps it there. The lamps play on
// meanwhile, each state held exactly its pause.
TEST_F(LampHoldTest, AProgressCallThatBlocksHoldsNoLampState) {
    const Symbols states = {7, 1, 6, 0, 5, 1, 6, 0, 4};
    bool wholeSequenceOutMeanwhile = false;
    bool firstCall = true;
    const auto blockingProgress = [&](std::uint64_t, std::uint64_t) {
        if (std::exchange(firstCall, false)) {
            const auto giveUp = Clock::now() + std::chrono::seconds(20);
            while (lampSymbolsWritten(hidraw).size() < states.size() && Clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            wholeSequenceOutMeanwhile = lampSymbolsWritten(hidraw) == states;
        }
    };
    const RunTime start = clock.now();

    ASSERT_TRUE(timedBackend.writeLedSequence(device, states, 50, 120, error, blockingProgress));
    stampNewStates(clock.now());

    EXPECT_TRUE(wholeSequenceOutMeanwhile);
    ASSERT_EQ(setAt.size(), states.size());
    EXPECT_EQ(holdsMs(), (std::vector<std::int64_t>{120, 50, 50, 50, 50, 50, 50, 50}));
    EXPECT_EQ(setAt.front(), start) << "the first state goes out at once";
    EXPECT_EQ(clock.now(), setAt.back()) << "no pause after the last state";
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
        if (done >= 4 && successorNode.empty()) {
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

TEST_F(LampChannelTest, AfterASequenceTheProbeSendsWhatTheDeviceShowsUntilTheInputCoreChangesTheLamps) {
    // The input core holds Num and Scroll Lock (5), which a hidraw sequence does not change; the device shows the
    // sequence's end symbol. Sending 5 would light two lamps and step the clock of firmware that reads them.
    ASSERT_TRUE(backend.writeLedSequence(device, {7, 2, 0}, 0, 0, error, nullptr));
    writeFile(hidraw, "");
    EXPECT_TRUE(backend.probeLedChannel(device, error));
    EXPECT_EQ(lampSymbolsWritten(hidraw), Symbols{0});

    // The desktop changed the lamps through the input core, which sent them to the device.
    queries->lamps = 1;
    writeFile(hidraw, "");
    EXPECT_TRUE(backend.probeLedChannel(device, error));
    EXPECT_EQ(lampSymbolsWritten(hidraw), Symbols{1});
}

// The hidraw node as a pipe whose reader takes nothing, filled up: a write to it blocks as a write to a device
// that stopped answering does, for the kernel's USB time-out.
TEST_F(LampChannelTest, AProbeThatCannotGetThroughGivesUpAtItsBound) {
    std::filesystem::remove(hidraw);
    ASSERT_EQ(::mkfifo(hidraw.c_str(), 0600), 0);
    const ScopedFd reader(::open(hidraw.c_str(), O_RDONLY | O_NONBLOCK));
    const ScopedFd filler(::open(hidraw.c_str(), O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.valid() && filler.valid());
    const std::vector<char> chunk(4096, 0);
    std::size_t filled = 0;
    for (ssize_t wrote; (wrote = ::write(filler.get(), chunk.data(), chunk.size())) > 0;) {
        filled += static_cast<std::size_t>(wrote);
    }

    const auto start = Clock::now();
    const bool answered = backend.probeLedChannel(device, error);
    const auto took = Clock::now() - start;

    EXPECT_FALSE(answered);
    EXPECT_EQ(error, "the device did not answer its programming channel");
    EXPECT_GE(took, LinuxHidBackend::kProbeBound);
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the probe waited far past its bound";

    // Once the pipe has room the abandoned write goes through on its own thread: the report comes out last.
    std::vector<std::uint8_t> drained;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (drained.size() < filled + 2 && Clock::now() < deadline) {
        std::vector<std::uint8_t> buffer(1 << 16);
        const ssize_t got = ::read(reader.get(), buffer.data(), buffer.size());
        if (got > 0) {
            drained.insert(drained.end(), buffer.begin(), buffer.begin() + got);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_EQ(drained.size(), filled + 2) << "the probe's write never finished";
    EXPECT_EQ(std::vector<std::uint8_t>(drained.end() - 2, drained.end()), (std::vector<std::uint8_t>{0x00, 0x05}))
        << "the probe's report is the lamps the input core holds";
}

TEST_F(LampChannelTest, ProbeFailsWithoutTheKeyboardsEventNode) {
    std::filesystem::remove(keyboardNode);
    EXPECT_FALSE(backend.probeLedChannel(device, error));
    EXPECT_EQ(readFile(hidraw), "");
}

} // namespace
} // namespace zelvo
