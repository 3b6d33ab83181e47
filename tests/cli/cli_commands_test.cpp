#include "cli_commands.h"

#include "simulated_hid_backend.h"
#include "stepped_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo {
namespace {

const KeyAssignment kCtrlB{0x0105, 0, false};

// The demo's set, as `--simulated` builds it: 4711 and 815 programmable, one device from before 2014.
class CliCommandsTest : public testing::Test {
protected:
    CliCommandsTest() : backend(clock) {}

    void plugDemoSet() {
        for (const EmulatedDeviceSpec& spec : demoDeviceSpecs()) {
            paths.push_back(backend.plugIn(spec));
        }
    }

    CliContext context(bool json = false) {
        return CliContext{backend, out, err, false, json, Language::English, Platform::Windows, stop, clock, [this] {
                              if (onWait) {
                                  onWait();
                              }
                          }};
    }

    // The run, the devices and the acknowledgement window on one clock that jumps over every pause: the
    // verdicts do not depend on how busy the machine is.
    SteppedClock clock;
    SimulatedHidBackend backend;
    std::vector<std::string> paths;
    std::ostringstream out;
    std::ostringstream err;
    std::atomic<bool> stop{false};
    std::function<void()> onWait;
};

struct ProgramCase {
    const char* name;
    std::function<void(EmulatedFaults&)> faultOf815;
    int expectedStatus;
    const char* expectedOut;
    bool written4711;
};
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class CliProgramTest : public CliCommandsTest, public testing::WithParamInterface<ProgramCase> {};

TEST_P(CliProgramTest, EndsWithOneVerdictLinePerDeviceAndTheExitStatus) {
    plugDemoSet();
    GetParam().faultOf815(backend.device(paths[1])->faults());
    CliContext cli = context();

    EXPECT_EQ(runProgram(cli, kCtrlB), GetParam().expectedStatus) << err.str();

    EXPECT_EQ(out.str(), GetParam().expectedOut);
    EXPECT_EQ(backend.device(paths[0])->assignment() == kCtrlB, GetParam().written4711);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CliProgramTest,
    testing::Values(
        ProgramCase{"AllAnswer", [](EmulatedFaults&) {}, kExitAllConfirmed,
                    "#1 zelvo foot switch (serial 4711): verified\n"
                    "#2 zelvo foot switch (serial 815): verified\n"
                    "#3 Not supported - made before 2014: not written\n",
                    true},
        ProgramCase{"NeverAcknowledges", [](EmulatedFaults& f) { f.unansweredPayloads = 2; },
                    kExitNotAllConfirmed,
                    "#1 zelvo foot switch (serial 4711): verified\n"
                    "#2 zelvo foot switch (serial 815): not confirmed (no-ack)\n"
                    "#3 Not supported - made before 2014: not written\n",
                    true},
        ProgramCase{"AnswersWrongTwice", [](EmulatedFaults& f) { f.wrongLetterPayloads = 2; },
                    kExitNotAllConfirmed,
                    "#1 zelvo foot switch (serial 4711): verified\n"
                    "#2 zelvo foot switch (serial 815): not confirmed (mismatch)\n"
                    "#3 Not supported - made before 2014: not written\n",
                    true},
        ProgramCase{"AnswersRightOnTheRetry", [](EmulatedFaults& f) { f.wrongLetterPayloads = 1; },
                    kExitAllConfirmed,
                    "#1 zelvo foot switch (serial 4711): verified\n"
                    "#2 zelvo foot switch (serial 815): verified\n"
                    "#3 Not supported - made before 2014: not written\n",
                    true},
        // One channel silent: nothing is written anywhere, so 4711 keeps its factory key.
        ProgramCase{"ChannelSilent", [](EmulatedFaults& f) { f.channelNotAnswering = true; },
                    kExitNotAllConfirmed,
                    "#1 zelvo foot switch (serial 4711): not written\n"
                    "#2 zelvo foot switch (serial 815): not answering \xE2\x80\x94 please reconnect\n"
                    "#3 Not supported - made before 2014: not written\n",
                    false}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

TEST_F(CliCommandsTest, ProgramJsonCarriesEachVerdictAndTheKeys) {
    plugDemoSet();
    backend.device(paths[1])->faults().unansweredPayloads = 2;
    CliContext cli = context(true);

    EXPECT_EQ(runProgram(cli, KeyAssignment{0x033E, 0x0028, true}), kExitNotAllConfirmed);

    const std::string json = out.str();
    EXPECT_NE(json.find("\"press\": \"Ctrl + Shift + F5\", \"release\": \"Return\", \"repeat\": true"),
              std::string::npos) << json;
    EXPECT_NE(json.find("\"attempted\": 2, \"confirmed\": 1, \"exitCode\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"serial\": \"815\", \"rowText\": \"zelvo foot switch\", \"programmable\": true, "
                        "\"verdict\": \"not-confirmed\", \"verdictText\": \"not confirmed (no-ack)\", "
                        "\"detail\": \"no-ack\""),
              std::string::npos) << json;
    EXPECT_EQ(json.back(), '\n');
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one JSON document on one line";
}

TEST_F(CliCommandsTest, NoDeviceOrNoAccessIsStatusThree) {
    CliContext cli = context();
    EXPECT_EQ(runList(cli), kExitNoDevice);
    EXPECT_EQ(runProgram(cli, kCtrlB), kExitNoDevice);
    EXPECT_EQ(runCheck(cli), kExitNoDevice);
    EXPECT_NE(err.str().find("No zelvo foot switch is connected."), std::string::npos);

    EmulatedDeviceSpec older;
    older.productId = kProductOlder;
    older.releaseNumber = 5;
    backend.plugIn(older);
    EXPECT_EQ(runProgram(cli, kCtrlB), kExitNoDevice);
    EXPECT_NE(err.str().find("None of the connected devices can be programmed."), std::string::npos);

    plugDemoSet();
    backend.setInputAccessGranted(false);
    EXPECT_EQ(runList(cli), kExitNoDevice);
    EXPECT_EQ(runProgram(cli, kCtrlB), kExitNoDevice);
    EXPECT_NE(err.str().find("No access to the foot switches"), std::string::npos);
}

TEST_F(CliCommandsTest, CheckPrintsEachPressWithItsDeviceUntilStopped) {
    plugDemoSet();
    CliContext cli = context();
    ASSERT_EQ(runProgram(cli, KeyAssignment{0x4014, 0, false}), kExitAllConfirmed);  // AltGr+q into both
    out.str("");
    int waits = 0;
    onWait = [&] {
        ++waits;
        if (waits == 2) {
            backend.pressPedal(paths[1]);
            backend.releasePedal(paths[1]);
        }
        if (out.str().find('\n') != std::string::npos || waits > 400) {
            stop = true;
        }
    };

    EXPECT_EQ(runCheck(cli), kExitAllConfirmed);

    // The window's Check area on Windows names AltGr alone, not the Control that comes with it.
    EXPECT_EQ(out.str(), "AltGr + q    #2 zelvo foot switch (serial 815)\n");
}

} // namespace
} // namespace zelvo
