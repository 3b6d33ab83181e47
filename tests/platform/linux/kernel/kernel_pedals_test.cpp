// A foot switch with three pedals against the real kernel: one run gives every pedal its own combination, and
// afterwards each pedal types exactly its own through the kernel's keyboard; the installed zelvo-cli names it.
#include "device_setup.h"
#include "guest_commands.h"
#include "kernel_rig.h"
#include "kernel_rig_support.h"
#include "programming_run_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace zelvo {
namespace {

using std::chrono::milliseconds;

// Rewind, play, forward: a transcriptionist's pedals, one with a modifier, one with a release key.
const DeviceSetup kTranscription(3, {{0x3E, 0, false}, {0x013F, 0, false}, {0x40, 0x0241, false}});

FootSwitchIdentity threePedals(const std::string& serial) {
    FootSwitchIdentity identity;
    identity.serial = serial;
    identity.pedals = 3;
    return identity;
}

TEST_P(KernelRig, AfterOneRunEachOfThreePedalsTypesExactlyItsOwnCombination) {
    RigFootSwitch& device = plugIn(threePedals("1234567"));
    const HidDeviceInfo keyboard = listedKeyboardOf("1234567");
    waitForUdev();
    SteadyClockFrontEnd frontEnd;

    const ProgrammingRunResult result = runProgramming(backend, {keyboard}, {kTranscription}, frontEnd);

    ASSERT_EQ(result.confirmed, 1) << result.devices.at(0).detail;
    EXPECT_EQ(device.lastReceivedBytes(), setupPayload(1234567, kTranscription));
    ReportRecorder recorder;
    std::string error;
    ASSERT_TRUE(backend.startListening({keyboard}, recorder.callback(), error)) << error;
    for (int pedal = 0; pedal < kTranscription.pedalCount(); ++pedal) {
        SCOPED_TRACE("pedal " + std::to_string(pedal + 1));
        const KeyAssignment keys = kTranscription.pedal(pedal);
        recorder.clear();
        device.pressPedal(pedal);
        device.releasePedal();
        const std::size_t expected = keys.release != 0 ? 2 : 1;
        const std::vector<ReceivedReport> typed = recorder.waitForKeyPresses(expected, kReportArrives);
        ASSERT_EQ(typed.size(), expected);
        EXPECT_EQ(typed[0].path, keyboard.path);
        EXPECT_EQ(typed[0].report[0], keys.press >> 8);
        EXPECT_EQ(typed[0].report[2], keys.press & 0xFF);
        if (expected == 2) {
            EXPECT_EQ(typed[1].report[0], keys.release >> 8);
            EXPECT_EQ(typed[1].report[2], keys.release & 0xFF);
        }
        // Nothing more than its own combination: no key of another pedal comes after it.
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(recorder.waitForKeyPresses(expected + 1, milliseconds(0)).size(), expected);
    }
    backend.stopListening();
}

std::string fileContent(const std::string& path) {
    std::ostringstream content;
    content << std::ifstream(path).rdbuf();
    return content.str();
}

// The installed command line programs the three pedals in one call, remembers what it verified, and its check,
// in another process, names the pedal each press came from.
TEST_F(GadgetKernelRig, TheInstalledCommandLineProgramsThreePedalsAndCheckNamesEach) {
    RigFootSwitch& device = plugIn(threePedals("4711"));
    waitForUdev();
    const std::string environment = "XDG_CONFIG_HOME=/tmp/zelvo-rig-config ZELVO_LANGUAGE=en ";
    runCommand("rm -rf /tmp/zelvo-rig-config /tmp/zelvo-rig-check.*");

    const CommandResult program =
        runCommand(environment + "/usr/bin/zelvo-cli program --pedals 3 --press F5 --pedal 2 --press Ctrl+F6 "
                                 "--pedal 3 --press F7 --release Shift+F8");
    ASSERT_EQ(program.status, 0) << program.output << program.errors;
    EXPECT_EQ(device.lastReceivedBytes(), setupPayload(4711, kTranscription));
    ASSERT_EQ(runCommand(environment + "/usr/bin/zelvo-cli name 4711 'left desk'").status, 0);

    // check runs in the background while the pedals are pressed one after the other; the shell's own output goes
    // nowhere, or running the command would wait for the background job to close it.
    runCommand("(" + environment +
               "/usr/bin/zelvo-cli check --count 3 --timeout 60 >/tmp/zelvo-rig-check.out "
               "2>/tmp/zelvo-rig-check.err; echo $? >/tmp/zelvo-rig-check.status) </dev/null >/dev/null 2>&1 &");
    ASSERT_TRUE(eventually([] { return fileContent("/tmp/zelvo-rig-check.err").find("Press a pedal") != std::string::npos; },
                           milliseconds(30'000)))
        << fileContent("/tmp/zelvo-rig-check.err");
    for (int pedal = 0; pedal < 3; ++pedal) {
        device.pressPedal(pedal);
        device.releasePedal();
        std::this_thread::sleep_for(milliseconds(500));
    }
    ASSERT_TRUE(eventually([] { return !fileContent("/tmp/zelvo-rig-check.status").empty(); }, milliseconds(30'000)))
        << fileContent("/tmp/zelvo-rig-check.out") << fileContent("/tmp/zelvo-rig-check.err");
    EXPECT_EQ(fileContent("/tmp/zelvo-rig-check.status"), "0\n");
    EXPECT_EQ(fileContent("/tmp/zelvo-rig-check.out"),
              "F5    #1 left desk (serial 4711), pedal 1\n"
              "Ctrl + F6    #1 left desk (serial 4711), pedal 2\n"
              "F7    #1 left desk (serial 4711), pedal 3\n");
}

} // namespace
} // namespace zelvo
