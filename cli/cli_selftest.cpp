// zelvo-cli selftest: Scroll Lock toggled through the program's own lamp channel on one keyboard at a time, read
// back and put back, with every other keyboard watched meanwhile. It is the one check of the lamp channel against a
// real driver stack that any user can run and send in.
#include "cli_commands.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace zelvo {
namespace {

using json = nlohmann::ordered_json;

// Bits of one lamp byte, tested with &: 0x05 means Num Lock and Scroll Lock lit, Caps Lock dark.
constexpr std::uint8_t kNumLock = 0x01;
constexpr std::uint8_t kCapsLock = 0x02;
constexpr std::uint8_t kScrollLock = 0x04;

// One device under test. It is queued with its label ready and `result` empty; the loop in
// runSelfTest fills `result` before anything is printed.
struct Tested {
    HidDeviceInfo device;
    std::string label;
    bool footSwitch = false;
    LampSelfTest result;
};

// The mask keeps a negative value to four digits: -1 gives 0xFFFF, and 0xAB is padded to 0x00AB.
std::string hex4(std::int32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << (value & 0xFFFF);
    return out.str();
}

// Set per device: the toggle reached this keyboard and no other. Nothing: no look back was possible.
std::optional<bool> perDevice(const LampSelfTest& result) {
    // An empty `toggleReadBack` does not equal false, so a missing read-back passes this test and
    // ends as "cannot tell". A refused toggle or a change on another keyboard is a definite no,
    // even when the read-back succeeded.
    if (!result.toggleSent || result.toggleReadBack == false || !result.othersChanged.empty()) {
        return false;
    }
    return result.toggleReadBack;
}

// An unknown answer from perDevice is not wrong by itself, but a lamp not put back or any recorded
// failure is, even when the toggle was read back correctly.
bool foundWrong(const LampSelfTest& result) {
    return perDevice(result) == false || !result.putBack || !result.failures.empty();
}

std::string lampsText(std::uint8_t lamps, Language language) {
    std::string out;
    // The first entry spells out the pair type so that the shorter entries after it can be
    // converted to it. For 0x04 the list reads off, off, on in this fixed order.
    for (const auto& [bit, name] : {std::pair<std::uint8_t, Text>{kNumLock, Text::SelfTestNumLock},
                                    {kCapsLock, Text::SelfTestCapsLock},
                                    {kScrollLock, Text::SelfTestScrollLock}}) {
        out += out.empty() ? "" : ", ";
        out += fill(text((lamps & bit) != 0 ? Text::SelfTestLampOn : Text::SelfTestLampOff, language),
                    {text(name, language)});
    }
    return out;
}

// An empty list gives the word for "none", so a printed line never ends in a blank where a value
// belongs.
std::string joined(const std::vector<std::string>& items, Language language) {
    if (items.empty()) {
        return text(Text::SelfTestNone, language);
    }
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

void printText(CliContext& context, const Tested& tested) {
    const Language language = context.language;
    const LampSelfTest& result = tested.result;
    std::ostream& out = context.out;
    out << fill(text(Text::SelfTestHeading, language), {tested.label}) << "\n";
    out << fill(text(Text::SelfTestLampsBefore, language),
                {result.before ? lampsText(*result.before, language) : text(Text::SelfTestLampsUnreadable, language)})
        << "\n";
    // The order matters: `toggleReadBack` means something only after a sent toggle, and it must be
    // known to hold a value before it is dereferenced.
    const Text toggle = !result.toggleSent                   ? Text::SelfTestToggleRefused
                        : !result.toggleReadBack             ? Text::SelfTestToggleUnreadable
                        : *result.toggleReadBack             ? Text::SelfTestToggleReadBack
                                                             : Text::SelfTestToggleNotReadBack;
    // Without a first reading the toggle, put-back and other-keyboard lines are left out. The
    // error codes and the verdict below are still printed, so the reason for the failed reading
    // can be seen.
    if (result.before) {
        out << fill(text(Text::SelfTestToggle, language), {text(toggle, language)}) << "\n";
        out << fill(text(Text::SelfTestPutBack, language),
                    {text(result.putBack ? Text::SelfTestYes : Text::SelfTestNo, language)})
            << "\n";
        out << fill(text(Text::SelfTestOthers, language),
                    {std::to_string(result.othersWatched), joined(result.othersChanged, language)})
            << "\n";
    }
    std::vector<std::string> codes;
    for (const LampSelfTest::Failure& failure : result.failures) {
        codes.push_back(failure.request + " " + std::to_string(failure.code));
    }
    out << fill(text(Text::SelfTestErrorCodes, language), {joined(codes, language)}) << "\n";
    const std::optional<bool> set = perDevice(result);
    // Three answers: an empty optional prints "cannot tell", which must be tested before the value
    // is read.
    out << fill(text(Text::SelfTestPerDevice, language),
                {text(!set ? Text::SelfTestCannotTell : *set ? Text::SelfTestYes : Text::SelfTestNo, language)})
        << "\n";
}

// Lamps that could not be read become null, which keeps them apart from three lamps that are all
// off.
json lampsJson(std::optional<std::uint8_t> lamps) {
    if (!lamps) {
        return nullptr;
    }
    return {{"numLock", (*lamps & kNumLock) != 0},
            {"capsLock", (*lamps & kCapsLock) != 0},
            {"scrollLock", (*lamps & kScrollLock) != 0}};
}

// Both branches are wrapped as json so that the conditional has one type; unknown stays null and
// is not mistaken for false.
json optionalBool(std::optional<bool> value) {
    return value ? json(*value) : json(nullptr);
}

json testedJson(const Tested& tested) {
    const LampSelfTest& result = tested.result;
    json failures = json::array();
    for (const LampSelfTest::Failure& failure : result.failures) {
        failures.push_back({{"request", failure.request}, {"code", failure.code}});
    }
    // Every entry is a pair that starts with a string, so the library builds an object from the
    // list, and ordered_json keeps the keys in this order. `perDevice` can be null while
    // `crossTalk` is always true or false.
    return {{"path", tested.device.path},
            {"vendorId", hex4(tested.device.vendorId)},
            {"productId", hex4(tested.device.productId)},
            {"product", tested.device.product},
            {"serial", tested.device.serialNumber},
            {"footSwitch", tested.footSwitch},
            {"label", tested.label},
            {"lampsBefore", lampsJson(result.before)},
            {"toggleSent", result.toggleSent},
            {"toggleReadBack", optionalBool(result.toggleReadBack)},
            {"putBack", result.putBack},
            {"othersWatched", result.othersWatched},
            {"othersChanged", result.othersChanged},
            {"perDevice", optionalBool(perDevice(result))},
            {"crossTalk", !result.othersChanged.empty()},
            {"failures", failures}};
}

// Falls back to the path when the device reports no product name. The ids tell models apart, as in
// "Name (0x1234:0x00AB)".
std::string keyboardLabel(const HidDeviceInfo& keyboard) {
    const std::string name = keyboard.product.empty() ? keyboard.path : keyboard.product;
    return name + " (" + hex4(keyboard.vendorId) + ":" + hex4(keyboard.productId) + ")";
}

std::string footSwitchLabel(const CliDevice& device, Language language) {
    std::string label = "#" + std::to_string(device.number) + " " + rowText(device, language);
    if (!device.info.serialNumber.empty()) {
        label += " (" + std::string(text(Text::DeviceSerial, language)) + " " + device.info.serialNumber + ")";
    }
    return label;
}

} // namespace

// Chooses the devices, passes the gate, tests them one after another and prints once all are done.
// Failures on the way go through reportFailure, so no partial results are printed.
int runSelfTest(CliContext& context, const std::vector<std::string>& serials, bool anyKeyboard,
                const WriterGate& gate) {
    const Language language = context.language;
    const auto fail = [&](const std::string& status, int exitCode, const std::string& message) {
        return reportFailure(context, "selftest", status, exitCode, message);
    };
    const std::vector<CliDevice> footSwitches = attachedDevices(context.backend);
    const std::vector<HidDeviceInfo> keyboards = context.backend.listKeyboards();
    std::vector<Tested> tests;
    // In this branch `serials` is not consulted: every listed keyboard that does not carry the
    // foot switch vendor id is tested.
    if (anyKeyboard) {
        for (const HidDeviceInfo& keyboard : keyboards) {
            if (keyboard.vendorId != kZelvoVendorId) {
                tests.push_back({keyboard, keyboardLabel(keyboard), false, {}});
            }
        }
        if (tests.empty()) {
            return fail("no-device", kExitNoDevice, text(Text::SelfTestNoKeyboard, language));
        }
    } else {
        for (const CliDevice& device : footSwitches) {
            if (serials.empty() ||
                std::find(serials.begin(), serials.end(), device.info.serialNumber) != serials.end()) {
                tests.push_back({device.info, footSwitchLabel(device, language), true, {}});
            }
        }
        // Each serial asked for must have matched a device. With A and B asked for and only A
        // attached, the run ends here before A is touched.
        for (const std::string& serial : serials) {
            if (std::none_of(tests.begin(), tests.end(),
                             [&serial](const Tested& t) { return t.device.serialNumber == serial; })) {
                return fail("no-device", kExitNoDevice, fill(text(Text::DeviceNotAttached, language), {serial}));
            }
        }
        // Reached with an empty list only when no serial was given, since the loop above has
        // already returned for an unmatched one.
        if (tests.empty()) {
            return fail("no-device", kExitNoDevice, text(Text::SelfTestNoFootSwitch, language));
        }
    }
    // An empty gate counts as open. The gate comes after the choice of devices, so a missing
    // device is reported without waiting for another writer.
    switch (gate ? gate(context) : GateResult::Open) {
    case GateResult::Open: break;
    case GateResult::Busy: return fail("busy", kExitBusy, text(Text::Busy, language));
    case GateResult::Stopped: return kExitBySignalBase + context.stopSignal.load();
    }
    context.backend.stopListening();

    // Every keyboard the system lists and every foot switch, the tested one left out.
    std::vector<HidDeviceInfo> everyKeyboard = keyboards;
    // A foot switch may already be among the listed keyboards. Comparing paths keeps it from being
    // added, and so watched, twice.
    for (const CliDevice& device : footSwitches) {
        if (std::none_of(everyKeyboard.begin(), everyKeyboard.end(),
                         [&device](const HidDeviceInfo& k) { return k.path == device.info.path; })) {
            everyKeyboard.push_back(device.info);
        }
    }
    bool wrong = false;
    for (Tested& tested : tests) {
        std::vector<HidDeviceInfo> others;
        // The path identifies the tested device here; two keyboards of the same model share their
        // ids and would both drop out if those were compared.
        std::copy_if(everyKeyboard.begin(), everyKeyboard.end(), std::back_inserter(others),
                     [&tested](const HidDeviceInfo& k) { return k.path != tested.device.path; });
        tested.result = context.backend.testLampChannel(tested.device, others);
        // Ends the whole run, and results already gathered from earlier devices are not printed.
        if (!tested.result.offered) {
            return fail("not-offered", kExitNoDevice, text(Text::SelfTestNotOffered, language));
        }
        // Once true it stays true, and the remaining devices are still tested because the test
        // call stands before this line.
        wrong = wrong || foundWrong(tested.result);
    }
    const int exitCode = wrong ? kExitNotAllConfirmed : kExitAllConfirmed;
    if (context.json) {
        json document = {{"command", "selftest"},
                         {"status", wrong ? "found-wrong" : "ok"},
                         {"exitCode", exitCode},
                         {"error", nullptr},
                         {"backend", context.backend.name()},
                         {"devices", json::array()}};
        for (const Tested& tested : tests) {
            document["devices"].push_back(testedJson(tested));
        }
        // Device strings may hold invalid UTF-8, on which dump would throw by default; `replace`
        // substitutes those bytes. The -1 keeps the document on one line.
        context.out << document.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    } else {
        for (const Tested& tested : tests) {
            printText(context, tested);
        }
        context.out << text(Text::SelfTestSendIn, language) << "\n";
    }
    context.out.flush();
    return exitCode;
}

} // namespace zelvo
