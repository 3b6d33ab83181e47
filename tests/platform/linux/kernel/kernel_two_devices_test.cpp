// Two foot switches in one run, against the real kernel: each has its own keyboard, its own lamps and types its
// own letter, and nothing one of them sees, types or suffers may decide the other's verdict.
#include "device_identity.h"
#include "device_setup.h"
#include "kernel_rig.h"
#include "kernel_rig_support.h"
#include "programming_run_rules.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

namespace zelvo {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kDevices = 2;

// The letter a device types for a payload is its check byte's; these two serials give different ones (the case
// checks that), so a letter taken from the wrong device is a wrong answer. The firmwares differ as two makers'
// would: held-start takes a lamp state by its hold, every-report takes every report as it comes, so that a lamp
// report of the other device's sequence reaching it would spoil its frame.
struct PlannedFootSwitch {
    const char* serial;
    const char* firmware;
};
constexpr std::array<PlannedFootSwitch, kDevices> kPlanned{{{"1234567", "held-start"}, {"7654321", "every-report"}}};

// Counts each device's attempts; `duringWrite` sees each device's progress.
class TwoDeviceFrontEnd : public SteadyClockFrontEnd {
public:
    void writeStarted(std::size_t device, std::uint64_t) override { ++attempts.at(device); }
    void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) override {
        if (duringWrite) {
            duringWrite(device, done, total);
        }
    }

    std::array<int, kDevices> attempts{};
    std::function<void(std::size_t device, std::uint64_t done, std::uint64_t total)> duringWrite;
};

// The lamp states as a device that takes each change sees them, starting from `before`, each with the time it
// arrived: a report that repeats the lamps already shown (a probe's) changes nothing.
std::vector<ShownLamps> lampChanges(const std::vector<ShownLamps>& reports, std::uint8_t before) {
    std::vector<ShownLamps> changes;
    for (const ShownLamps& report : reports) {
        const auto lamps = static_cast<std::uint8_t>(report.lamps & 0x07);
        if (lamps != before) {
            changes.push_back(ShownLamps{lamps, report.at});
            before = lamps;
        }
    }
    return changes;
}

std::vector<std::uint8_t> lampsOf(const std::vector<ShownLamps>& shown) {
    std::vector<std::uint8_t> lamps;
    for (const ShownLamps& state : shown) {
        lamps.push_back(state.lamps);
    }
    return lamps;
}

// What a firmware accepts of a lamp state's hold: long enough to be taken, the start long enough to be taken as
// one, and none so long that it gives its reception up.
struct AcceptedHolds {
    Millis shortest{0};
    Millis shortestStart{0};
    std::optional<Millis> longest;
};

AcceptedHolds acceptedHoldsOf(const EmulatedFirmware& firmware) {
    AcceptedHolds holds;
    if (firmware.reading == LampReading::Held) {
        holds.shortest = firmware.minDataHold;
    } else if (firmware.reading == LampReading::Sampled) {
        holds.shortest = firmware.samplePeriod;
    }
    holds.shortestStart = firmware.framing == FrameFinding::StartByItsHold ? firmware.minStartHold : holds.shortest;
    if (firmware.framing != FrameFinding::NeverResynchronises) {
        holds.longest = firmware.receiveTimeout;
    }
    return holds;
}

struct TimedRun {
    ProgrammingRunResult result;
    milliseconds took{0};
};

// One planned foot switch as the run meets it, and what the device held and saw before the run.
struct RunDevice {
    RigFootSwitch* device = nullptr;
    HidDeviceInfo keyboard;
    std::size_t lampReportsBefore = 0;
    std::uint8_t lampsBefore = 0;
    int acceptedBefore = 0;
    int desktop = -1;  // a reader of its event node, as a desktop has one
};

class TwoFootSwitchRigBase : public KernelRigBase {
protected:
    void TearDown() override {
        for (const RunDevice& d : devices) {
            if (d.desktop >= 0) {
                ::close(d.desktop);
            }
        }
        KernelRigBase::TearDown();
    }

    // Both devices, each running its firmware, answering as it ends its frame. Timing matters here, so the case
    // begins once udev is done with them.
    void plugInBoth() {
        for (std::size_t i = 0; i < kDevices; ++i) {
            FootSwitchIdentity identity;
            identity.serial = kPlanned[i].serial;
            identity.pedals = kSetups[i].pedalCount();
            RigFootSwitch& device = plugIn(identity);
            const std::optional<EmulatedFirmware> firmware = firmwareNamed(kPlanned[i].firmware);
            ASSERT_TRUE(firmware.has_value()) << kPlanned[i].firmware;
            device.withModel([&](EmulatedFootSwitch& model) { model.firmware() = *firmware; });
            devices[i].device = &device;
            devices[i].keyboard = listedKeyboardOf(identity.serial);
        }
        waitForUdev();
        ASSERT_NE(letterFor(0), letterFor(1)) << "pick serials and setups whose letters differ";
    }

    std::vector<std::uint8_t> payloadFor(std::size_t i) const {
        return setupPayload(static_cast<std::uint32_t>(dllSerialNumber(kPlanned[i].serial)), kSetups[i]);
    }

    int letterFor(std::size_t i) const { return checksumByte(payloadFor(i)) - 0x5D; }

    // Notes what each device holds and shows, and opens a desktop's reader on its event node.
    void beforeTheRun() {
        for (std::size_t i = 0; i < kDevices; ++i) {
            RunDevice& d = devices[i];
            const std::vector<ShownLamps> shown = d.device->lampReports();
            d.lampReportsBefore = shown.size();
            d.lampsBefore = shown.empty() ? 0 : static_cast<std::uint8_t>(shown.back().lamps & 0x07);
            d.acceptedBefore = d.device->acceptedPayloads();
            d.desktop = ::open(eventNodeOf(d.device->phys()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(d.desktop, 0) << "no desktop reader on the event node of " << kPlanned[i].serial;
        }
    }

    TimedRun program(const std::vector<HidDeviceInfo>& keyboards, const std::vector<DeviceSetup>& setups) {
        const auto start = std::chrono::steady_clock::now();
        TimedRun run{runProgramming(backend, keyboards, setups, frontEnd), {}};
        run.took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
        return run;
    }

    TimedRun programBoth() {
        return program({devices[0].keyboard, devices[1].keyboard}, {kSetups[0], kSetups[1]});
    }

    // The device saw its own sequence and nothing else, decoded it into exactly its payload, stored that once,
    // and its letter went to the run alone.
    void expectExactlyItsOwnFrame(std::size_t i) {
        SCOPED_TRACE(kPlanned[i].serial);
        const RunDevice& d = devices[i];
        const std::vector<std::uint8_t> payload = payloadFor(i);
        std::vector<ShownLamps> sequence;
        for (const std::uint8_t state : encodeClockedLedSequence(payload, false)) {
            sequence.push_back(ShownLamps{state, Millis{0}});
        }
        EXPECT_EQ(d.device->lastReceivedBytes(), payload);
        EXPECT_EQ(d.device->acceptedPayloads(), d.acceptedBefore + 1);
        d.device->withModel([&](EmulatedFootSwitch& model) {
            for (int pedal = 0; pedal < kSetups[i].pedalCount(); ++pedal) {
                EXPECT_EQ(model.inputs()[static_cast<std::size_t>(pedal)], kSetups[i].pedal(pedal)) << "pedal " << pedal + 1;
            }
        });
        EXPECT_EQ(lampsOf(changesSeenInTheRun(i)), lampsOf(lampChanges(sequence, d.lampsBefore)))
            << "the device saw other lamp states than its own sequence's";
        // The run lets go of a device once its letter's key went down; the release, a few milliseconds later,
        // may reach every reader, and a release of a key that no reader saw go down types nothing.
        EXPECT_EQ(keyEventsReadFrom(d.desktop).presses, 0u) << "the letter reached the desktop's reader";
    }

    std::vector<ShownLamps> changesSeenInTheRun(std::size_t i) const {
        const RunDevice& d = devices[i];
        const std::vector<ShownLamps> shown = d.device->lampReports();
        return lampChanges({shown.begin() + static_cast<std::ptrdiff_t>(d.lampReportsBefore), shown.end()},
                           d.lampsBefore);
    }

    // When the device saw its first and its last lamp state of the run, on the steady clock.
    std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point> frameSpan(
        std::size_t i) const {
        const std::vector<ShownLamps> changes = changesSeenInTheRun(i);
        const auto zero = devices[i].device->pluggedInAt();
        if (changes.empty()) {
            ADD_FAILURE() << kPlanned[i].serial << " saw no lamp state in the run";
            return {zero, zero};
        }
        return {zero + changes.front().at, zero + changes.back().at};
    }

    // Every hold the device saw in the run within what its firmware accepts; the spread against the run's own
    // pauses is printed.
    void expectHoldsItsFirmwareAccepts(std::size_t i) const {
        SCOPED_TRACE(kPlanned[i].serial);
        const std::optional<EmulatedFirmware> firmware = firmwareNamed(kPlanned[i].firmware);
        ASSERT_TRUE(firmware.has_value());
        const AcceptedHolds accepted = acceptedHoldsOf(*firmware);
        const std::vector<ShownLamps> changes = changesSeenInTheRun(i);
        long long shortest = 1'000'000;
        long long longest = -1'000'000;
        for (std::size_t k = 0; k + 1 < changes.size(); ++k) {
            const Millis hold = changes[k + 1].at - changes[k].at;
            EXPECT_GE(hold, k == 0 ? accepted.shortestStart : accepted.shortest) << "state " << k;
            if (accepted.longest) {
                EXPECT_LT(hold, *accepted.longest) << "state " << k;
            }
            const long long beyondPause = hold.count() - (k == 0 ? kLampFirstStepMs : kLampStepMs);
            shortest = std::min(shortest, beyondPause);
            longest = std::max(longest, beyondPause);
        }
        std::printf("holds at %s (%s) with two devices in flight: %+lld to %+lld ms against their pause\n",
                    kPlanned[i].serial, kPlanned[i].firmware, shortest, longest);
    }

    // Different setups in flight together: three pedals on the first device, one on the second.
    const std::array<DeviceSetup, kDevices> kSetups{
        DeviceSetup(3, {{0x0204, 0, false}, {0x3F, 0, true}, {0x40, 0x0241, false}}),
        DeviceSetup(KeyAssignment{0x0105, 0, false})};
    std::array<RunDevice, kDevices> devices;
    TwoDeviceFrontEnd frontEnd;
};

class TwoFootSwitchRig : public TwoFootSwitchRigBase, public testing::WithParamInterface<DeviceKind> {
protected:
    DeviceKind kind() const override { return GetParam(); }
};

// One device alone first, for the time a run of two is measured against; then both in one run, their frames
// played at the same time, each with the holds its firmware needs.
TEST_P(TwoFootSwitchRig, BothInOneRunWithOwnSetupsPlayTogetherInTheTimeOfOneAndEachStoreExactlyTheirOwnPayload) {
    ASSERT_NO_FATAL_FAILURE(plugInBoth());
    const TimedRun alone = program({devices[0].keyboard}, {DeviceSetup(KeyAssignment{0x0005, 0, false})});  // B
    ASSERT_EQ(alone.result.confirmed, 1) << "the one-device run did not verify";
    frontEnd.attempts = {};
    ASSERT_NO_FATAL_FAILURE(beforeTheRun());

    const TimedRun both = programBoth();

    EXPECT_EQ(both.result.end, RunEnd::Finished);
    EXPECT_EQ(both.result.attempted, 2);
    EXPECT_EQ(both.result.confirmed, 2);
    ASSERT_EQ(both.result.devices.size(), kDevices);
    for (std::size_t i = 0; i < kDevices; ++i) {
        EXPECT_EQ(both.result.devices[i].state, DeviceRunState::Verified) << both.result.devices[i].detail;
        // The letters differ: had one device's letter been taken for the other, that attempt would have been a
        // mismatch and been written again.
        EXPECT_EQ(frontEnd.attempts[i], 1) << kPlanned[i].serial;
        expectExactlyItsOwnFrame(i);
    }
    const auto [firstBegins, firstEnds] = frameSpan(0);
    const auto [secondBegins, secondEnds] = frameSpan(1);
    EXPECT_LT(firstBegins, secondEnds) << "the second frame was over before the first began";
    EXPECT_LT(secondBegins, firstEnds) << "the first frame was over before the second began";
    EXPECT_LE(both.took.count() * 100, alone.took.count() * 105) << "two devices took more than 1.05x one";
    for (std::size_t i = 0; i < kDevices; ++i) {
        expectHoldsItsFirmwareAccepts(i);
    }
    std::printf("guest time of a run, %s: one device %lld ms, two devices %lld ms (%.2fx)\n",
                nameOf(GetParam()).c_str(), static_cast<long long>(alone.took.count()),
                static_cast<long long>(both.took.count()),
                static_cast<double>(both.took.count()) / static_cast<double>(alone.took.count()));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TwoFootSwitchRig, kDeviceKinds,
                         [](const testing::TestParamInfo<DeviceKind>& info) { return nameOf(info.param); });

enum class Fault {
    UnpluggedHalfWay,  // the user pulls it out in the middle of its write
    NeverAnswers,      // it stores every frame but types no letter
};

struct OneFailsCase {
    std::string name;
    std::size_t failing;  // which of the two
    Fault fault;
};

void PrintTo(const OneFailsCase& oneFails, std::ostream* out) { *out << oneFails.name; }

class TwoFootSwitchOneFailsRig : public TwoFootSwitchRigBase,
                                 public testing::WithParamInterface<std::tuple<DeviceKind, OneFailsCase>> {
protected:
    DeviceKind kind() const override { return std::get<0>(GetParam()); }
};

// One of the two fails and ends not confirmed for its own reason; the other, whether its write came before,
// after or alongside, keeps its holds and verifies with exactly its payload. A silent device stays "no-ack"
// while the other types its letter: that letter taken for its answer would make it "mismatch".
TEST_P(TwoFootSwitchOneFailsRig, TheOtherStillVerifiesWithExactlyItsPayload) {
    const OneFailsCase& oneFails = std::get<1>(GetParam());
    const std::size_t failing = oneFails.failing;
    const std::size_t other = 1 - failing;
    ASSERT_NO_FATAL_FAILURE(plugInBoth());
    ASSERT_NO_FATAL_FAILURE(beforeTheRun());
    bool unplugged = false;
    if (oneFails.fault == Fault::UnpluggedHalfWay) {
        frontEnd.duringWrite = [&](std::size_t device, std::uint64_t done, std::uint64_t total) {
            if (device == failing && done >= total / 2 && !unplugged) {
                unplugged = true;
                devices[failing].device->unplug();
            }
        };
    } else {
        devices[failing].device->withModel(
            [](EmulatedFootSwitch& model) { model.faults().unansweredPayloads = kAttemptsPerDevice; });
    }

    const TimedRun run = programBoth();

    EXPECT_EQ(run.result.end, RunEnd::Finished);
    EXPECT_EQ(run.result.attempted, 2);
    EXPECT_EQ(run.result.confirmed, 1);
    ASSERT_EQ(run.result.devices.size(), kDevices);
    EXPECT_EQ(run.result.devices[failing].state, DeviceRunState::NotConfirmed);
    if (oneFails.fault == Fault::UnpluggedHalfWay) {
        ASSERT_TRUE(unplugged) << "the write never reached its middle";
        EXPECT_EQ(devices[failing].device->acceptedPayloads(), devices[failing].acceptedBefore)
            << "the unplugged device stored half a frame";
    } else {
        EXPECT_EQ(run.result.devices[failing].detail, "no-ack");
        EXPECT_EQ(frontEnd.attempts[failing], kAttemptsPerDevice);
    }
    EXPECT_EQ(run.result.devices[other].state, DeviceRunState::Verified) << run.result.devices[other].detail;
    EXPECT_EQ(frontEnd.attempts[other], 1);
    expectExactlyItsOwnFrame(other);
    expectHoldsItsFirmwareAccepts(other);
}

INSTANTIATE_TEST_SUITE_P(
    BothKinds, TwoFootSwitchOneFailsRig,
    testing::Combine(kDeviceKinds, testing::Values(OneFailsCase{"FirstUnpluggedHalfWay", 0, Fault::UnpluggedHalfWay},
                                                   OneFailsCase{"SecondUnpluggedHalfWay", 1, Fault::UnpluggedHalfWay},
                                                   OneFailsCase{"FirstNeverAnswers", 0, Fault::NeverAnswers},
                                                   OneFailsCase{"SecondNeverAnswers", 1, Fault::NeverAnswers})),
    kindAndCaseName<OneFailsCase>);

} // namespace
} // namespace zelvo
