// The lamp self-test against the scripted keyboard class: a foot switch and the user's own keyboard, on a system
// that sets one keyboard's lamps, on one that sends every lamp change to all keyboards, and with the requests
// refused or ignored; then zelvo-cli selftest over the Windows backend as a user runs it.
#include "cli_commands.h"
#include "fake_windows.h"
#include "hid_backend_windows.h"
#include "windows_lamp_self_test.h"

#include <ntddkbd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <sstream>

namespace zelvo {
namespace {

using fake::Completion;
using fake::FakeWindows;
using fake::HidInterface;
using fake::LampDevice;

// Paths are kept narrow because the HID interface list, the self-test's result and the JSON report
// use narrow text; lamp devices and the self-test call take them through widenedPath. The same
// constant on both sides is what ties an enumerated keyboard to its lamps.
constexpr char kSelfTestFootSwitchPath[] = "\\\\?\\hid#vid_0d50&pid_0041&mi_00#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr char kSelfTestKeyboardPath[] = "\\\\?\\hid#vid_046d&pid_c31c&mi_00#7&77aa11&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Widens char by char without decoding, which is right only for ASCII text such as the two paths
// above.
std::wstring widenedPath(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

HidInterface selfTestKeyboard(const std::string& path, std::uint16_t vendor, std::uint16_t product,
                                const std::wstring& serial, const std::wstring& name) {
    return fake::hidInterface(path, vendor, product, 0x0107, 1, 6, serial, name);
}

// The foot switch with all lamps off, the user's keyboard with Num Lock on.
struct LampScene {
    // Each of the two keyboards is entered twice under one path: as a HID interface to be
    // enumerated and as a lamp device to be opened. Wine's virtual devices get only the first
    // entry, so opening the lamps of its keyboard fails with ERROR_FILE_NOT_FOUND, which the JSON
    // test below relies on.
    LampScene() {
        world.hidInterfaces = fake::wineVirtualDevices();
        world.hidInterfaces.push_back(selfTestKeyboard(kSelfTestFootSwitchPath, 0x0D50, 0x0041, L"4711", L"zelvo foot switch"));
        world.hidInterfaces.push_back(selfTestKeyboard(kSelfTestKeyboardPath, 0x046D, 0xC31C, L"", L"USB Keyboard"));
        // The first element spells out the pair type so that the list's element type can be
        // deduced; the second may then be a bare brace. The order matters: it makes the foot
        // switch index 0 and the keyboard index 1 for the accessors below.
        for (const auto& [path, flags] : {std::pair<const char*, USHORT>{kSelfTestFootSwitchPath, 0},
                                          {kSelfTestKeyboardPath, KEYBOARD_NUM_LOCK_ON}}) {
            LampDevice lamps;
            lamps.path = widenedPath(path);
            lamps.ledFlags = flags;
            world.lampDevices.push_back(lamps);
        }
    }

    // A reference into the vector: adding another lamp device to the world may invalidate it.
    LampDevice& footSwitchLamps() { return world.lampDevices[0]; }
    LampDevice& keyboardLamps() { return world.lampDevices[1]; }

    // Toggles the foot switch and only watches the user's keyboard; the opposite roles are played
    // through runSelfTest with its last argument true.
    LampSelfTest test() {
        return selfTestWindowsKeyboardLed(widenedPath(kSelfTestFootSwitchPath), {widenedPath(kSelfTestKeyboardPath)},
                                          world.calls());
    }

    FakeWindows world;
};

// The scene is a separate base so that the table test below can also build one per case without a
// fixture.
class LampSelfTestTest : public testing::Test, public LampScene {};

TEST_F(LampSelfTestTest, OneKeyboardSetAloneIsSetPerDevice) {
    const LampSelfTest result = test();

    EXPECT_EQ(result.before, std::optional<std::uint8_t>(0));
    EXPECT_TRUE(result.toggleSent);
    EXPECT_EQ(result.toggleReadBack, std::optional<bool>(true));
    EXPECT_TRUE(result.putBack);
    EXPECT_EQ(result.othersWatched, 1u);
    EXPECT_TRUE(result.othersChanged.empty());
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(footSwitchLamps().ledFlags, 0) << "the lamps are as they were";
    // The put-back is a set of its own, but with flags 0x0000, so it does not add to this count.
    EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "set 0x0001 unit 0"), 1) << "Scroll Lock, once";
    EXPECT_TRUE(world.openLampHandles.empty());
}

// A keyboard class that sends every lamp change to all keyboards would program the user's keyboard and every
// other foot switch alike; the test names the keyboard that changed, and the put-back restores it too.
TEST_F(LampSelfTestTest, ASystemThatSetsEveryKeyboardShowsAsCrossTalk) {
    // The toggle's 0x0001 now lands on the user's keyboard too and replaces its 0x0002 (Num Lock),
    // so its lamps read differently from before.
    world.setsReachEveryKeyboard = true;

    const LampSelfTest result = test();

    EXPECT_EQ(result.toggleReadBack, std::optional<bool>(true));
    EXPECT_EQ(result.othersChanged, std::vector<std::string>{kSelfTestKeyboardPath});
    // Speaks for the tested foot switch alone: it is true here although the watched keyboard does
    // not get its Num Lock back.
    EXPECT_TRUE(result.putBack);
    EXPECT_EQ(keyboardLamps().ledFlags, 0) << "mirrored: the foot switch's lamps, not its own Num Lock";
}

TEST(LampSelfTestCasesTest, RefusedOrIgnoredRequestsAreReportedWithTheirErrorCodes) {
    struct Case {
        const char* what;
        std::function<void(LampScene& scene)> arrange;
        std::optional<std::uint8_t> before;
        bool toggleSent;
        // Three outcomes: empty when no toggle was accepted, false when one was accepted but the
        // lamps do not show it, true when they do.
        std::optional<bool> readBack;
        bool putBack;
        std::vector<std::pair<std::string, long>> failures;
    };
    const Case cases[] = {
        {"the set refused: access denied",
         [](LampScene& t) {
             t.footSwitchLamps().failureError = ERROR_ACCESS_DENIED;
             // Set 0 is the toggle and set 1 the put-back, which is sent even after a refused
             // toggle. Only the first is refused, so putBack is true and a single failure is
             // listed.
             t.footSwitchLamps().completion = [](int set) { return set == 0 ? Completion::Fails : Completion::AtOnce; };
         },
         0, false, std::nullopt, true, {{"IOCTL_KEYBOARD_SET_INDICATORS", 5}}},
        {"the set accepted but the lamps left as they were",
         [](LampScene& t) {
             // The request's callable is copied for each request: the count lives outside it.
             auto queries = std::make_shared<int>(0);
             t.footSwitchLamps().completion = [&t, queries](int set) {
                 // A negative index marks a query. The first reads the lamps before the test, the
                 // second follows the toggle; clearing the flags just before that one is answered
                 // makes an accepted set look ignored, which gives readBack false without any
                 // error code.
                 if (set < 0 && ++*queries == 2) {
                     t.footSwitchLamps().ledFlags = 0;  // what the driver shows after the toggle
                 }
                 return Completion::AtOnce;
             };
         },
         0, true, false, true, {}},
        {"the query hangs",
         [](LampScene& t) {
             // Without an answer to the first query the earlier lamps are unknown, so no toggle is
             // sent and there is nothing to put back: the timeout is the only failure.
             t.footSwitchLamps().completion = [](int set) { return set < 0 ? Completion::Hangs : Completion::AtOnce; };
         },
         std::nullopt, false, std::nullopt, false, {{"IOCTL_KEYBOARD_QUERY_INDICATORS", WAIT_TIMEOUT}}},
        {"the foot switch gone",
         [](LampScene& t) { t.footSwitchLamps().opens = false; },
         std::nullopt, false, std::nullopt, false, {{"CreateFileW", ERROR_FILE_NOT_FOUND}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A scene per case keeps scripted completions, lamp flags and set counts from reaching the
        // next case.
        LampScene fresh;
        c.arrange(fresh);

        const LampSelfTest result = fresh.test();

        EXPECT_EQ(result.before, c.before);
        EXPECT_EQ(result.toggleSent, c.toggleSent);
        EXPECT_EQ(result.toggleReadBack, c.readBack);
        EXPECT_EQ(result.putBack, c.putBack);
        // Flattened to pairs, which compare and print without operators for Failure.
        std::vector<std::pair<std::string, long>> failures;
        for (const LampSelfTest::Failure& failure : result.failures) {
            failures.emplace_back(failure.request, failure.code);
        }
        EXPECT_EQ(failures, c.failures);
        // Must run while the scene still exists, so that no request left hanging outlives the
        // world it belongs to.
        fresh.world.finishHungRequests();
    }
}

// zelvo-cli selftest over the Windows backend, as a user runs it: the foot switch tested, the user's keyboard
// watched; --keyboard tests every other keyboard and watches the foot switch.
class CliSelfTestTest : public LampSelfTestTest {
protected:
    // The streams and the stop flag belong to the fixture, so contexts made within one test write
    // to the same out and err.
    CliContext context(bool json, Language language = Language::English) {
        return CliContext{*backend, out, err, ProgressStyle{}, json, language, Platform::Windows, keys, stop,
                          steadyRunClock(), [] {}, [](int) {}, false, ""};
    }

    // The scene is a base class and therefore complete before this initializer takes the world's
    // calls.
    std::unique_ptr<HidBackend> backend = createWindowsHidBackend(world.calls());
    std::ostringstream out;
    std::ostringstream err;
    const KeyNames keys;
    std::atomic<int> stop{0};
};

TEST_F(CliSelfTestTest, TextInBothLanguages) {
    CliContext english = context(false);
    EXPECT_EQ(runSelfTest(english, {}, false), kExitAllConfirmed) << err.str();
    EXPECT_EQ(out.str(),
              "Lamp test on #1 zelvo foot switch (serial 4711)\n"
              "  Lamps before: Num Lock off, Caps Lock off, Scroll Lock off\n"
              "  Scroll Lock toggled through this program's lamp channel: accepted and read back as set\n"
              "  Lamps put back as they were: yes\n"
              "  Other keyboards watched: 1, changed with it: none\n"
              "  The system's error codes: none\n"
              "  Lamps can be set per device: yes\n"
              "Please send this output to support (see the README).\n");

    // Drops the English text, so the searches below see the German run only. The first run put its
    // lamps back, so the second starts from the same flags: 0 and 0x0002.
    out.str("");
    world.setsReachEveryKeyboard = true;
    CliContext german = context(false, Language::German);
    EXPECT_EQ(runSelfTest(german, {"4711"}, false), kExitNotAllConfirmed) << err.str();
    EXPECT_NE(out.str().find("  Andere Tastaturen beobachtet: 1, mit umgeschaltet: " + std::string(kSelfTestKeyboardPath) + "\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("  Lampen lassen sich je Gerät setzen: nein\n"), std::string::npos) << out.str();
}

TEST_F(CliSelfTestTest, JsonOfTheOtherKeyboardsWithTheErrorCodes) {
    keyboardLamps().failureError = ERROR_ACCESS_DENIED;
    // Queries still answer, so lampsBefore is known, while the toggle and the put-back are both
    // refused.
    keyboardLamps().completion = [](int set) { return set >= 0 ? Completion::Fails : Completion::AtOnce; };
    CliContext cli = context(true);

    EXPECT_EQ(runSelfTest(cli, {}, true), kExitNotAllConfirmed) << err.str();

    const nlohmann::json document = nlohmann::json::parse(out.str());
    EXPECT_EQ(document["status"], "found-wrong");
    // The user's keyboard and Wine's own, whose lamps the scripted driver does not reach.
    ASSERT_EQ(document["devices"].size(), 2u);
    // json::array keeps the outer list an array; the inner braces become an object because each of
    // their pairs starts with a string.
    EXPECT_EQ(document["devices"][1]["failures"],
              (nlohmann::json::array({{{"request", "CreateFileW"}, {"code", ERROR_FILE_NOT_FOUND}}})));
    const nlohmann::json& keyboard = document["devices"][0];
    EXPECT_EQ(keyboard["path"], kSelfTestKeyboardPath);
    EXPECT_EQ(keyboard["vendorId"], "0x046D");
    EXPECT_EQ(keyboard["footSwitch"], false);
    EXPECT_EQ(keyboard["lampsBefore"], (nlohmann::json{{"numLock", true}, {"capsLock", false}, {"scrollLock", false}}));
    EXPECT_EQ(keyboard["toggleSent"], false);
    EXPECT_TRUE(keyboard["toggleReadBack"].is_null());
    // False although no other keyboard changed: a toggle that was refused proves nothing about
    // setting lamps per device.
    EXPECT_EQ(keyboard["perDevice"], false);
    EXPECT_EQ(keyboard["othersWatched"], 1) << "the foot switch";
    // Two equal entries: one for the toggle, one for the put-back tried after it.
    EXPECT_EQ(keyboard["failures"], (nlohmann::json::array({{{"request", "IOCTL_KEYBOARD_SET_INDICATORS"}, {"code", 5}},
                                                            {{"request", "IOCTL_KEYBOARD_SET_INDICATORS"}, {"code", 5}}})));
}

} // namespace
} // namespace zelvo
