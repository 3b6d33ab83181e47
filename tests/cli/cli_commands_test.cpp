/*
 * Runs the program, list and check commands against simulated foot switches and compares exit
 * status and printed text, mostly to the letter. Most tests plug in devices, set faults on them,
 * build a CliContext over the shared backend, streams, stop flag and clock, call one command and
 * then read the streams. Faults and planned presses have to be in place before the command runs,
 * because the command returns only when it is finished. The interrupt tests swap in a backend that
 * sets the stop flag at a chosen probe or write. The last test needs no device and checks how a
 * setup is put together from named and remembered pedals.
 */
#include "cli_commands.h"
#include "demo_set_fixture.h"

#include "forwarding_hid_backend.h"
#include "simulated_hid_backend.h"
#include "stepped_clock.h"
#include "zelvo_protocol.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zelvo {
namespace {

// The high byte holds the modifiers and the low byte the key usage: 0x0105 is Control (0x01) with
// b (0x05). The other two values are no release key and no repeat.
const KeyAssignment kCtrlB{0x0105, 0, false};

// Stands in for the end of the process, which a test cannot afford.
struct EndedBySignal {
    // The catching test adds this to kExitBySignalBase, so 2 gives the same status as a command
    // that returns kExitBySignalBase + 2 itself.
    int signal;
};

// Adds the output streams and the wait hook to the demo set. In the tests below paths[0] is the
// device with serial 4711 and paths[1] the one with serial 815; the third device is an older one
// that cannot be programmed.
class CliCommandsTest : public DemoSetFixture {
protected:

    // Contexts built by one test write to the same two streams, so text adds up over several
    // commands until the test clears it. A test that needs another language sets it on the
    // returned context.
    CliContext context(bool json = false) {
        // The wait callback captures the fixture and not the hook itself. The callback that ends
        // the process throws instead, which unwinds the command just where the process would have
        // ended.
        return CliContext{backend,    out,   err,   ProgressStyle{}, json, Language::English, Platform::Windows,
                          keys,       stop,  clock, [this] {
                              // Looked up at each wait, so a test may set the hook after building
                              // its context. The check is needed because calling an empty
                              // std::function throws std::bad_function_call.
                              if (onWait) {
                                  onWait();
                              }
                          },
                          [](int signal) { throw EndedBySignal{signal}; }, true, memoryPath};
    }

    // Has to be cleared with str("") between two commands when a test looks at the second one's
    // output alone.
    std::ostringstream out;
    std::ostringstream err;
    // Runs inside the command's own waits, which lets a test press pedals or raise the stop flag
    // while the command is still busy.
    std::function<void()> onWait;
    std::string memoryPath;  // "": nothing remembered
};

// One fault on device 815 and what the whole run makes of it. Device 4711 stays without faults, so
// its line shows whether trouble on one device spills over to the other.
struct ProgramCase {
    const char* name;
    // Applied after the devices are plugged in and before the run starts.
    std::function<void(EmulatedFaults&)> faultOf815;
    int expectedStatus;
    // Compared as a whole, so a missing, extra or reordered line fails the case.
    const char* expectedOut;
    // Whether 4711 holds Ctrl+B after the run. It is read from the device itself, so a verdict
    // line that claims too much or too little is noticed.
    bool written4711;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class CliProgramTest : public CliCommandsTest, public testing::WithParamInterface<ProgramCase> {};

// The exit status sums up the run, while the output names each device. The older device gets a
// line too, but its "not written" does not spoil the status: the case without faults still ends
// with kExitAllConfirmed.
TEST_P(CliProgramTest, EndsWithOneVerdictLinePerDeviceAndTheExitStatus) {
    plugDemoSet();
    GetParam().faultOf815(backend.device(paths[1])->faults());
    CliContext cli = context();

    EXPECT_EQ(runProgram(cli, kCtrlB), GetParam().expectedStatus) << err.str();

    EXPECT_EQ(out.str(), GetParam().expectedOut);
    EXPECT_EQ(backend.device(paths[0])->assignment() == kCtrlB, GetParam().written4711);
}

// A device gets two attempts, which is why the fault counts matter: one wrong letter is made good
// by the retry and ends as verified, two use up both attempts. Silence on both gives no-ack, a
// wrong letter on both gives mismatch. The names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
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
                    kExitChannelsNotAnswering,
                    "#1 zelvo foot switch (serial 4711): not written\n"
                    "#2 zelvo foot switch (serial 815): not answering \xE2\x80\x94 please reconnect\n"
                    "#3 Not supported - made before 2014: not written\n",
                    false}),
    [](const testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

TEST_F(CliCommandsTest, ProgramJsonCarriesEachVerdictAndTheKeysAsNumbersAndLabels) {
    plugDemoSet();
    // Two unanswered payloads cover the first attempt and the retry, so 815 ends unconfirmed while
    // 4711 is verified.
    backend.device(paths[1])->faults().unansweredPayloads = 2;
    CliContext cli = context(true);

    // 0x033E splits into modifiers 0x03, which is Control (0x01) plus Shift (0x02), and usage
    // 0x3E, which is F5. The release key 0x0028 has no modifiers.
    EXPECT_EQ(runProgram(cli, KeyAssignment{0x033E, 0x0028, true}), kExitNotAllConfirmed);

    const std::string text = out.str();
    // The first line break must also be the last character, so nothing may follow the document and
    // nothing inside it may break the line.
    ASSERT_EQ(text.find('\n'), text.size() - 1) << "one JSON document on one line";
    const nlohmann::json document = nlohmann::json::parse(text);
    EXPECT_EQ(document["status"], "not-confirmed");
    EXPECT_EQ(document["exitCode"], kExitNotAllConfirmed);
    EXPECT_EQ(document["press"]["usage"], 0x3E);
    EXPECT_EQ(document["press"]["modifiers"], nlohmann::json::array({"control", "shift"}));
    EXPECT_EQ(document["press"]["label"], "Ctrl + Shift + F5");
    EXPECT_EQ(document["release"]["keycode"], "0x0028");
    EXPECT_EQ(document["repeat"], true);
    // The older device is listed but not attempted: two of three are tried, and only 4711 is
    // confirmed.
    EXPECT_EQ(document["attempted"], 2);
    EXPECT_EQ(document["confirmed"], 1);
    // The array counts from 0, so entry 1 is the device the text output calls #2.
    EXPECT_EQ(document["devices"][1]["verdict"], "not-confirmed");
    EXPECT_EQ(document["devices"][1]["detail"], "no-ack");
    EXPECT_EQ(document["devices"][2]["verdict"], "not-supported");
}

TEST_F(CliCommandsTest, JsonCodesStayEnglishInGerman) {
    plugDemoSet();
    CliContext cli = context(true);
    // Only texts made for people may follow the language. A script that compares codes must get
    // the same values in either language.
    cli.language = Language::German;

    ASSERT_EQ(runProgram(cli, kCtrlB), kExitAllConfirmed);

    const nlohmann::json document = nlohmann::json::parse(out.str());
    EXPECT_EQ(document["status"], "ok");
    EXPECT_EQ(document["devices"][0]["verdict"], "verified");
    // The translated text stands beside the code in a field of its own, so neither has to be
    // derived from the other.
    EXPECT_EQ(document["devices"][0]["verdictText"], "bestätigt");
    EXPECT_EQ(document["press"]["label"], "Strg + b");
    // The label above says "Strg" while the modifier code remains "control".
    EXPECT_EQ(document["press"]["modifiers"], nlohmann::json::array({"control"}));
}

TEST_F(CliCommandsTest, ListGivesItsReasonsInTheChosenLanguageAndJsonKeepsTheCodes) {
    plugDemoSet();
    CliContext german = context();
    german.language = Language::German;
    ASSERT_EQ(runList(german), kExitAllConfirmed);
    const std::string shown = out.str();
    EXPECT_NE(shown.find("    Fußschalter der aktuellen Generation: lässt sich programmieren\n"
                         "    Produkt 0x0041, Firmware 0x107, Seriennummer 4711\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("    ein älterer Fußschalter, vor 2014 gebaut"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Seriennummer keine"), std::string::npos) << shown;
    // Fragments of the classification codes and the technical reasons. They belong in the JSON
    // output and must not leak into the text a user reads.
    for (const char* developerText : {"modern_", "legacy_", "[", "vendor", "bcdDevice", "pid 0x"}) {
        EXPECT_EQ(shown.find(developerText), std::string::npos) << developerText << " in\n" << shown;
    }

    // Both contexts write to the same stream. Without this the German list would stand before the
    // JSON document and parsing would fail.
    out.str("");
    CliContext json = context(true);
    json.language = Language::German;
    ASSERT_EQ(runList(json), kExitAllConfirmed);
    const nlohmann::json document = nlohmann::json::parse(out.str());
    EXPECT_EQ(document["devices"][0]["classification"], "modern_programmable");
    // The reason stays in its English, technical form even though this context is set to German.
    EXPECT_EQ(document["devices"][0]["reasons"][0], "pid 0x0041 with standard keyboard collection");
}

// Goes through three situations that share one status: nothing connected, only an older device,
// and access denied. The error stream is not cleared in between, so each step looks for its own
// message in the text gathered so far.
TEST_F(CliCommandsTest, NoDeviceOrNoAccessIsStatusThree) {
    CliContext cli = context();
    EXPECT_EQ(runList(cli), kExitNoDevice);
    EXPECT_EQ(runProgram(cli, kCtrlB), kExitNoDevice);
    // With neither count nor timeout the check has no limit of its own, so it must notice the
    // missing device and return instead of waiting.
    EXPECT_EQ(runCheck(cli, std::nullopt, std::nullopt), kExitNoDevice);
    EXPECT_NE(err.str().find("No zelvo foot switch is connected."), std::string::npos);

    // A device is connected now, but none that can be programmed, which gives the same status with
    // a different message.
    EmulatedDeviceSpec older;
    older.productId = kProductOlder;
    older.releaseNumber = 5;
    backend.plugIn(older);
    EXPECT_EQ(runProgram(cli, kCtrlB), kExitNoDevice);
    EXPECT_NE(err.str().find("None of the connected devices can be programmed."), std::string::npos);

    plugDemoSet();
    // Withdrawn only once programmable devices are plugged in, so the status can come from the
    // missing access alone.
    backend.setInputAccessGranted(false);
    EXPECT_EQ(runList(cli), kExitNoDevice);
    EXPECT_EQ(runProgram(cli, kCtrlB), kExitNoDevice);
    EXPECT_NE(err.str().find("No access to the foot switches"), std::string::npos);
}

TEST_F(CliCommandsTest, CheckPrintsEachPressWithItsDeviceUntilStopped) {
    plugDemoSet();
    CliContext cli = context();
    // 0x4014 is AltGr (0x40) with q (0x14). Both devices hold the same key, so the printed line
    // can tell them apart only by the device that sent it.
    ASSERT_EQ(runProgram(cli, KeyAssignment{0x4014, 0, false}), kExitAllConfirmed);  // AltGr+q into both
    // Drops the verdict lines of the run above. The hook below takes any line break as the sign
    // that a press was shown and would otherwise stop the check too early.
    out.str("");
    int waits = 0;
    onWait = [&] {
        // Pressed from within the check and not before it, since a press that nobody listens to is
        // lost.
        if (++waits == 2) {
            backend.pressPedal(paths[1]);
            backend.releasePedal(paths[1]);
        }
        // Stops the check once a full line is out. It was given no count and no timeout, so this
        // is what ends it.
        if (out.str().find('\n') != std::string::npos) {
            stop = 2;
        }
    };

    // Here the signal status comes back as an ordinary return value. An EndedBySignal thrown
    // instead would not be caught and would fail the test.
    EXPECT_EQ(runCheck(cli, std::nullopt, std::nullopt), kExitBySignalBase + 2);

    // The window's Check area on Windows names AltGr alone, not the Control that comes with it.
    EXPECT_EQ(out.str(), "AltGr + q    #2 zelvo foot switch (serial 815)\n");
}

// A check with some presses planned and one or both limits set. A limit without a value is not set
// at all.
struct CheckLimitCase {
    const char* name;
    int pressesMade;
    std::optional<int> count;
    std::optional<std::chrono::milliseconds> timeout;
    int expectedStatus;
    // Can be lower than the presses made: with three presses and a count of two, the third is
    // never shown.
    int expectedShown;
};
void PrintTo(const CheckLimitCase& c, std::ostream* out) { *out << c.name; }

class CliCheckLimitTest : public CliCommandsTest, public testing::WithParamInterface<CheckLimitCase> {};

TEST_P(CliCheckLimitTest, EndsByItselfWithTheStatusOfItsLimit) {
    plugDemoSet();
    // Planned from one second on, when the check listens: a press nobody listens to is gone.
    for (int i = 0; i < GetParam().pressesMade; ++i) {
        // Each press lasts 100 ms and they start 300 ms apart, so three of them run 1000 to 1100,
        // 1300 to 1400 and 1600 to 1700 ms.
        backend.pressPedal(paths[0], Millis(1000 + 300 * i));
        backend.releasePedal(paths[0], Millis(1100 + 300 * i));
    }
    CliContext cli = context(true);

    EXPECT_EQ(runCheck(cli, GetParam().count, GetParam().timeout), GetParam().expectedStatus) << err.str();

    std::istringstream lines(out.str());
    std::string line;
    std::vector<nlohmann::json> documents;
    while (std::getline(lines, line)) {
        documents.push_back(nlohmann::json::parse(line));
    }
    // One document per press shown plus the start and the end, so two presses make four. Being an
    // assertion that ends the test, it also keeps front() and back() below from touching an empty
    // vector.
    ASSERT_EQ(documents.size(), static_cast<std::size_t>(GetParam().expectedShown) + 2) << out.str();
    EXPECT_EQ(documents.front()["type"], "start");
    EXPECT_EQ(documents.back()["type"], "end");
    EXPECT_EQ(documents.back()["presses"], GetParam().expectedShown);
    EXPECT_EQ(documents.back()["exitCode"], GetParam().expectedStatus);
}

// Reaching the count is a success even when a timeout was set too. Running into the timeout is a
// failure only if a count was asked for and missed, as with one press of two; with no count the
// timeout is the normal end.
INSTANTIATE_TEST_SUITE_P(
    Limits, CliCheckLimitTest,
    testing::Values(
        CheckLimitCase{"CountReached", 3, 2, std::nullopt, kExitAllConfirmed, 2},
        CheckLimitCase{"CountReachedBeforeTheTimeout", 2, 2, std::chrono::milliseconds(5000), kExitAllConfirmed, 2},
        CheckLimitCase{"TimeoutBeforeTheCount", 1, 2, std::chrono::milliseconds(3000), kExitNotAllConfirmed, 1},
        CheckLimitCase{"TimeoutAlone", 1, std::nullopt, std::chrono::milliseconds(3000), kExitAllConfirmed, 1}),
    [](const testing::TestParamInfo<CheckLimitCase>& info) { return std::string(info.param.name); });

// Raises the stop signal at a chosen point of a run, as Ctrl+C would.
class SignallingBackend : public ForwardingHidBackend {
public:
    // Builds its own simulated backend on the given clock. The stop flag is kept by reference, so
    // it has to outlive this object.
    SignallingBackend(SteppedClock& clock, std::atomic<int>& stop)
        : ForwardingHidBackend(std::make_unique<SimulatedHidBackend>(clock)), stop(stop) {}

    int signalAtProbe = 0;       // the nth probe, 1-based; 0 never
    // Counts single device writes from 1, not calls: a call that writes two devices at once counts
    // as two. 0 never matches.
    int signalInWrite = 0;       // the nth write
    std::size_t afterStates = 0;  // ... after that many of its states
    int signalAfterWrite = 0;    // once the nth write has returned: the run is then waiting for the letter

    // The flag goes up before the probe is passed on, so the chosen probe itself is still carried
    // out and the run meets the signal afterwards.
    bool probeLedChannel(const HidDeviceInfo& device, std::string& error) override {
        raiseAt(++probes == signalAtProbe);
        return ForwardingHidBackend::probeLedChannel(device, error);
    }
    void writeLedSequences(std::vector<LampWrite>& group, std::int32_t stepMs, std::int32_t firstStepMs,
                           const LampWritesProgress& progress) override {
        // Number of the first write in this group. After a first group of two devices, a retry for
        // one device starts at 3.
        const int first = writes + 1;
        writes += static_cast<int>(group.size());
        ForwardingHidBackend::writeLedSequences(
            group, stepMs, firstStepMs, [&](std::size_t write, std::uint64_t done, std::uint64_t total) {
                // The index in the callback counts from 0 within the group, so adding the first
                // number gives the overall one. The flag is set before the run's own progress
                // callback is called, which can therefore see it in the same call. With
                // afterStates at 20 it goes up when 21 states are reported.
                raiseAt(first + static_cast<int>(write) == signalInWrite && done == afterStates + 1);
                progress(write, done, total);
            });
        // By now the counter holds the number of the group's last write, so this asks whether the
        // chosen write was in this group. For a group of writes 1 and 2, either number raises the
        // flag once both are done.
        raiseAt(signalAfterWrite >= first && signalAfterWrite <= writes);
    }

private:
    // Sets the flag to 2, the number of SIGINT, which the tests expect back in the exit status. It
    // never clears the flag, so later calls cannot undo a signal.
    void raiseAt(bool now) {
        if (now) {
            stop = 2;
        }
    }
    std::atomic<int>& stop;
    int probes = 0;
    int writes = 0;
};

// A device types the letter of its payload in the last hold, before the end symbol, and nothing after; the
// backend hands the key on only once the write has returned, as a message loop pumped after the write does
// (Windows). It arrived before the end symbol, so it answers nothing.
TEST(CliLateHandOverTest, AKeyThatArrivedBeforeTheEndSymbolIsNoAnswerHoweverLateItIsHandedOver) {
    SteppedClock clock;
    std::atomic<int> stop{0};
    SignallingBackend backend(clock, stop);
    backend.handOverAfterWrites = true;
    EmulatedDeviceSpec spec;
    spec.serialNumber = "4711";
    const std::string path = backend.simulation().plugIn(spec);
    std::vector<Keycode> keys;
    mergePressReleaseKeys({kCtrlB.press}, {kCtrlB.release}, 1, keys);
    // Worked out from the same serial number and keys the run will send, so the early key is the
    // right letter. Its time of arrival is then the only reason to refuse it; any other letter
    // could be refused for being wrong.
    const auto letter = static_cast<Keycode>(checksumByte(buildZelvo48Payload(4711, kZelvo48TypeByte, 0, keys)) - 0x5D);
    EmulatedFaults& faults = backend.simulation().device(path)->faults();
    // Keeps the device from answering either attempt, so no proper letter can verify it. The only
    // key left is the early one, at 120 + 8550 + 20 = 8690 ms, which is 20 ms into the last hold.
    faults.unansweredPayloads = 2;
    // The start symbol is held 120 ms, then 171 states of 50 ms come before the last hold.
    faults.strayKeyDuringReception = StrayKey{Millis{120 + 171 * 50 + 20}, letter};
    std::ostringstream out;
    std::ostringstream err;
    const KeyNames names;
    CliContext cli{backend, out,   err,   ProgressStyle{}, false, Language::English, Platform::Windows, names, stop,
                   clock,   [] {}, [](int signal) { throw EndedBySignal{signal}; }, true, {}};

    // If the early letter were accepted, the device would be reported as verified.
    EXPECT_EQ(runProgram(cli, kCtrlB), 1) << err.str();
    EXPECT_EQ(out.str(), "#1 zelvo foot switch (serial 4711): not confirmed (no-ack)\n");
}

// One point at which a run is interrupted, and what it may then claim about each device.
struct InterruptCase {
    const char* name;
    std::function<void(SignallingBackend&)> arrange;
    const char* expectedOut;
    // Compared with what 4711 really holds afterwards, so the wording of the verdict is checked
    // against the device.
    bool keeps4711Factory;
};
void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

// Takes no shared fixture, because the run has to go through a SignallingBackend that each test
// builds for itself.
class CliInterruptTest : public testing::TestWithParam<InterruptCase> {};

TEST_P(CliInterruptTest, FinishesTheFrameInFlightSaysHowFarEachDeviceGotAndEndsBySignal) {
    SteppedClock clock;
    std::atomic<int> stop{0};
    SignallingBackend backend(clock, stop);
    std::vector<std::string> paths;
    for (const EmulatedDeviceSpec& spec : demoDeviceSpecs()) {
        paths.push_back(backend.simulation().plugIn(spec));
    }
    // Makes 815 need a retry, which is write 3. Cases that stop the run earlier never get that
    // far.
    backend.simulation().device(paths[1])->faults().wrongLetterPayloads = 1;
    GetParam().arrange(backend);
    std::ostringstream out;
    std::ostringstream err;
    const KeyNames keys;
    CliContext cli{backend, out,   err,   ProgressStyle{}, false, Language::English, Platform::Windows, keys, stop,
                   clock,   [] {}, [](int signal) { throw EndedBySignal{signal}; }, true, {}};

    int status = -1;
    // The run may return a status or end through the signal callback. Both ways lead to the same
    // number, so the check below need not know which one was taken.
    try {
        status = runProgram(cli, kCtrlB);
    } catch (const EndedBySignal& ended) {
        status = kExitBySignalBase + ended.signal;
    }
    // Long enough for any late letter to be typed.
    clock.advance(std::chrono::milliseconds(3000));

    EXPECT_EQ(status, kExitBySignalBase + 2);
    EXPECT_EQ(out.str(), GetParam().expectedOut);
    const KeyAssignment factory{kFactoryPressKey, 0, false};
    EXPECT_EQ(backend.simulation().device(paths[0])->assignment() == factory, GetParam().keeps4711Factory);
}

INSTANTIATE_TEST_SUITE_P(
    Points, CliInterruptTest,
    testing::Values(
        InterruptCase{"DuringTheChannelCheck", [](SignallingBackend& b) { b.signalAtProbe = 1; },
                      "#1 zelvo foot switch (serial 4711): not written\n"
                      "#2 zelvo foot switch (serial 815): not written\n"
                      "#3 Not supported - made before 2014: not written\n",
                      true},
        // Stopped in the serial digits: both frames in flight are finished with a last serial digit that is not
        // theirs, so each device drops its frame and keeps its old assignment.
        InterruptCase{"EarlyInTheFirstWrite",
                      [](SignallingBackend& b) {
                          // Both devices are written in one group, so a signal counted on the
                          // states of write 1 cuts off the frame of 815 as well.
                          b.signalInWrite = 1;
                          b.afterStates = 20;
                      },
                      "#1 zelvo foot switch (serial 4711): interrupted, old assignment kept\n"
                      "#2 zelvo foot switch (serial 815): interrupted, old assignment kept\n"
                      "#3 Not supported - made before 2014: not written\n",
                      true},
        // Stopped after the serial digits: the rest of the frame is the payload but for its check byte, and it
        // closes with no end symbol. This device checks both and keeps its old assignment; one that checks only
        // its serial digits would store it, so the verdict promises neither.
        InterruptCase{"HalfwayThroughTheFirstWrite",
                      [](SignallingBackend& b) {
                          // Same write as in the case before, only later in the frame, and that
                          // alone changes what can be promised about the old assignment.
                          b.signalInWrite = 1;
                          b.afterStates = 80;
                      },
                      "#1 zelvo foot switch (serial 4711): interrupted, may hold the new assignment, unconfirmed\n"
                      "#2 zelvo foot switch (serial 815): interrupted, may hold the new assignment, unconfirmed\n"
                      "#3 Not supported - made before 2014: not written\n",
                      true},
        InterruptCase{"WhileWaitingForTheLetter", [](SignallingBackend& b) { b.signalAfterWrite = 1; },
                      "#1 zelvo foot switch (serial 4711): interrupted, may hold the new assignment, unconfirmed\n"
                      "#2 zelvo foot switch (serial 815): interrupted, may hold the new assignment, unconfirmed\n"
                      "#3 Not supported - made before 2014: not written\n",
                      false},
        // 815 answers its first payload wrong; its second write is stopped halfway and finished.
        InterruptCase{"HalfwayThroughTheRetry",
                      [](SignallingBackend& b) {
                          // Writes 1 and 2 are the first attempts of both devices, so 3 is the
                          // retry of 815. By then 4711 has answered correctly and keeps its
                          // verdict.
                          b.signalInWrite = 3;
                          b.afterStates = 100;
                      },
                      "#1 zelvo foot switch (serial 4711): verified\n"
                      "#2 zelvo foot switch (serial 815): interrupted, may hold the new assignment, unconfirmed\n"
                      "#3 Not supported - made before 2014: not written\n",
                      false}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvo

namespace zelvo {
namespace {

// The setup a device gets: its count from --pedals, else what is remembered, else the pedals named; a pedal not
// named keeps what was verified on the device, or is listed as unknown.
TEST(SetupFromPedalsTest, TakesTheCountAndTheUnnamedPedalsFromWhatIsKnown) {
    const KeyAssignment f5{0x3E, 0, false};
    const KeyAssignment f6{0x3F, 0, false};
    // The three pedals differ from one another, so a pedal kept in the wrong place shows up as a
    // difference.
    const DeviceSetup known(3, {{0x04, 0, false}, {0x05, 0, true}, {0x06, 0, false}});
    RememberedDevice nothingKnown;
    RememberedDevice countOnly;
    countOnly.pedalCount = 3;
    RememberedDevice verifiedThree = countOnly;
    verifiedThree.held = HeldKeys::Verified;
    verifiedThree.lastVerified = known;
    verifiedThree.verifiedAt = "2027-01-04T06:00:00Z";
    // Still carries the last verified setup and differs only in the held state. This shows that
    // the state decides whether keys are kept, not the mere presence of an old setup.
    RememberedDevice unknownSince = verifiedThree;
    unknownSince.held = HeldKeys::Unknown;
    // The pedals in the map and in the unknown list count from 1, while known.pedal() counts from
    // 0: known.pedal(1) is the second pedal. Naming only pedal 5 with nothing remembered gives
    // eight pedals, with all but the fifth listed as unknown.
    const struct {
        const char* name;
        std::map<int, KeyAssignment> pedals;
        std::optional<int> count;
        RememberedDevice remembered;
        DeviceSetup expected;
        std::vector<int> unknown;
    } cases[] = {
        {"nothing chosen, nothing known: pedal 1 as always", {{1, f5}}, {}, nothingKnown, DeviceSetup(f5), {}},
        {"a known count, keys unknown", {{1, f5}}, {}, countOnly, DeviceSetup(3, {f5}), {2, 3}},
        {"known keys are kept", {{1, f5}}, {}, verifiedThree, DeviceSetup(3, {f5, known.pedal(1), known.pedal(2)}), {}},
        {"after an unconfirmed run nothing is kept", {{2, f6}}, {}, unknownSince, DeviceSetup(3, {{}, f6}), {1, 3}},
        {"the pedals named decide the count", {{2, f6}}, {}, nothingKnown, DeviceSetup(2, {{}, f6}), {1}},
        {"a fifth pedal needs the eight-pedal count", {{5, f6}}, {}, nothingKnown,
         DeviceSetup(8, {{}, {}, {}, {}, f6}), {1, 2, 3, 4, 6, 7, 8}},
        {"--pedals wins over the remembered count", {{1, f5}}, 1, verifiedThree, DeviceSetup(f5), {}},
    };
    for (const auto& c : cases) {
        // The rows share one test, so the name is needed to tell which of them failed.
        SCOPED_TRACE(c.name);
        ProgramRequest request;
        request.pedals = c.pedals;
        request.pedalCount = c.count;
        // Filled by the call below and new for each row, so numbers from one row cannot turn up in
        // the next.
        std::vector<int> unknown;
        EXPECT_EQ(setupFromPedals(request, c.remembered, unknown), c.expected);
        EXPECT_EQ(unknown, c.unknown);
    }
}

} // namespace
} // namespace zelvo
