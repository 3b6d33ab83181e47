/*
 * Checks the JSON text of the support report and the verdict codes of a run against fixed values.
 * The fixture plugs the demo devices into a simulated backend; a test gathers a report from that
 * backend and an optional run record, turns it into text and parses it again, so the checks see
 * what a reading script would see. The verdict test needs no backend: it feeds a table of device
 * states and run ends straight to the code function.
 */
#include "support_report.h"

#include "simulated_hid_backend.h"
#include "stepped_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelvo {
namespace {

using nlohmann::json;

// The emulated devices of the demo (4711, 815 and one from before 2014), after a run in which 815 never answered.
class SupportReportJsonTest : public testing::Test {
protected:
    // The backend is built from the clock, so the clock member has to stay declared before it:
    // members are initialised in declaration order.
    SupportReportJsonTest() : backend(clock) {
        for (const EmulatedDeviceSpec& spec : demoDeviceSpecs()) {
            paths.push_back(backend.plugIn(spec));
        }
    }

    // Needs at least two devices plugged in. The run's end is left at its default, which the
    // report test expects to read "finished".
    RunRecord runWithSilentSecondDevice() {
        const std::vector<HidDeviceInfo> listed = backend.listDevices();
        RunRecord run;
        run.attempted = 2;
        run.confirmed = 1;
        // Devices and outcomes are matched by position: listed[0] is the verified one, listed[1]
        // the one with "no-ack".
        run.devices = {listed[0], listed[1]};
        run.outcomes = {{DeviceRunState::Verified, {}}, {DeviceRunState::NotConfirmed, "no-ack"}};
        return run;
    }

    SteppedClock clock;
    SimulatedHidBackend backend;
    // Kept in plug-in order; the tests rely on the backend listing devices in that same order.
    std::vector<std::string> paths;
};

// Every field the documented report holds, with its type: what a script that reads the report relies on.
TEST_F(SupportReportJsonTest, HoldsEveryDocumentedFieldWithItsType) {
    // Parsing throws on malformed text and at() throws on a missing key, so either one fails the
    // test.
    const json report = json::parse(supportReportJson(gatherSupportReport(backend, "zelvo-cli", runWithSilentSecondDevice(), "")));

    EXPECT_EQ(report.at("format"), "zelvo-support-report");
    EXPECT_EQ(report.at("version"), 1);
    EXPECT_EQ(report.at("program").at("name"), "zelvo-cli");
    EXPECT_TRUE(report.at("program").at("version").is_string());
    EXPECT_TRUE(report.at("program").at("build").is_number_integer());
    EXPECT_FALSE(report.at("operatingSystem").get<std::string>().empty());
    EXPECT_EQ(report.at("backend"), "simulated");
    EXPECT_EQ(report.at("inputAccess").at("granted"), true);
    EXPECT_TRUE(report.at("inputAccess").at("reason").is_string());
    EXPECT_EQ(report.at("listenError"), "");

    const json& devices = report.at("devices");
    // Fatal on a mismatch, because the fixed indexes below would otherwise read past the array.
    ASSERT_EQ(devices.size(), 3u);
    // Ids and usages are text too; the number, generation and programmable flag are not, so they
    // are checked separately below.
    for (const char* field : {"path", "vendorId", "productId", "releaseNumber", "usagePage", "usage", "serial",
                              "product", "classification", "requirement", "programmingMethod", "lampReport"}) {
        for (const json& device : devices) {
            EXPECT_TRUE(device.at(field).is_string()) << field;
        }
    }
    EXPECT_EQ(devices[0].at("number"), 1);
    // Four upper-case digits after 0x, with the leading zero kept.
    EXPECT_EQ(devices[0].at("vendorId"), "0x0D50");
    EXPECT_EQ(devices[0].at("productId"), "0x0041");
    EXPECT_EQ(devices[0].at("serial"), "4711");
    EXPECT_EQ(devices[0].at("programmable"), true);
    EXPECT_EQ(devices[0].at("generation"), 3);
    EXPECT_EQ(devices[0].at("classification"), "modern_programmable");
    EXPECT_EQ(devices[0].at("accessPaths"), json::array({paths[0]}));
    EXPECT_EQ(devices[2].at("productId"), "0x0141");
    EXPECT_EQ(devices[2].at("programmable"), false);
    EXPECT_EQ(devices[2].at("classification"), "legacy_normal_requires_identification");
    EXPECT_EQ(devices[2].at("reasons").at(0), "pid 0x0141 with standard keyboard collection");

    const json& run = report.at("lastRun");
    EXPECT_EQ(run.at("end"), "finished");
    EXPECT_EQ(run.at("attempted"), 2);
    EXPECT_EQ(run.at("confirmed"), 1);
    // Two entries although three devices are listed: the third took no part in the run.
    ASSERT_EQ(run.at("devices").size(), 2u);
    EXPECT_EQ(run.at("devices")[0].at("verdict"), "verified");
    EXPECT_EQ(run.at("devices")[1].at("path"), paths[1]);
    EXPECT_EQ(run.at("devices")[1].at("serial"), "815");
    EXPECT_EQ(run.at("devices")[1].at("verdict"), "not-confirmed");
    EXPECT_EQ(run.at("devices")[1].at("detail"), "no-ack");
}

TEST_F(SupportReportJsonTest, WithoutARunAndWithoutDevicesTheReportStillStands) {
    for (const std::string& path : paths) {
        backend.unplug(path);
    }
    const json report = json::parse(supportReportJson(gatherSupportReport(backend, "zelvo-cli", std::nullopt, "")));
    EXPECT_TRUE(report.at("devices").empty());
    // The key must be present with a null value; leaving it out would make at() throw.
    EXPECT_TRUE(report.at("lastRun").is_null());
}

struct VerdictCase {
    const char* why;
    DeviceRunState state;
    RunEnd end;
    const char* code;
    // Last and defaulted, so that rows which don't depend on it can end after the code.
    StopLeaves leaves = StopLeaves::OldAssignment;
};

// The codes are the command line's "verdict" values, so one script reads both.
TEST(VerdictCodeTest, NamesEachWayARunCanEndForADevice) {
    // The same run end can give different codes: with ChannelsNotAnswering, the device in state
    // NotAnswering gets "not-answering", while one still in CheckingChannel gets "not-written".
    const VerdictCase cases[] = {
        {"confirmed", DeviceRunState::Verified, RunEnd::Finished, "verified"},
        {"wrong or no letter twice", DeviceRunState::NotConfirmed, RunEnd::Finished, "not-confirmed"},
        {"serial gives no number", DeviceRunState::Failed, RunEnd::Finished, "failed"},
        {"probe failed", DeviceRunState::NotAnswering, RunEnd::ChannelsNotAnswering, "not-answering"},
        {"another device's probe failed", DeviceRunState::CheckingChannel, RunEnd::ChannelsNotAnswering,
         "not-written"},
        {"window closed during its write", DeviceRunState::Programming, RunEnd::Interrupted, "interrupted"},
        {"closed after the serial digits went out", DeviceRunState::AwaitingAcknowledgement, RunEnd::Interrupted,
         "interrupted-unconfirmed", StopLeaves::MayHoldNew},
        {"closed after a write someone else's lamp change spoiled", DeviceRunState::ResponseDiffers,
         RunEnd::Interrupted, "interrupted-may-hold-wrong", StopLeaves::MayHoldWrong},
    };
    for (const VerdictCase& c : cases) {
        // A mismatch doesn't stop the loop, so the row's reason is printed to tell which case
        // failed.
        EXPECT_EQ(verdictCode(DeviceOutcome{c.state, {}, c.leaves}, c.end), c.code) << c.why;
    }
}

} // namespace
} // namespace zelvo
