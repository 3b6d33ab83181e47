/*
 * Carries out the commands list, program, name, check and keys, plus the device list, labels and
 * failure reports they rest on. A command that works with attached devices first asks the backend
 * for input access, then numbers the keyboard collections and joins each to what the memory file
 * holds under its serial. Programming turns the request into one setup per device, passes the
 * gate, lets the run draw its progress on the error stream, saves the outcome and then prints the
 * result. Checking moves key reports from the backend through a locked queue to the command's own
 * loop. Results go to standard output, as text or as one JSON document per line, while problems
 * and progress go to the error stream, so that a script can parse the one without the other.
 */
#include "cli_commands.h"

#include "localization.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iomanip>
#include <mutex>
#include <sstream>

namespace zelvo {
namespace {

using json = nlohmann::ordered_json;

// Caps one sleep while a device's acknowledgement is awaited, so that pending work is dispatched
// again after at most this long.
constexpr std::chrono::milliseconds kPollInterval(15);
// How often the check loop lists the devices anew. It is also the stepped clock's stride when the
// user set no time limit.
constexpr std::chrono::milliseconds kRefreshPeriod(800);
// Longest stretch check sleeps before it looks at the stop signal again.
constexpr std::chrono::milliseconds kCheckSlice(50);
// The bar takes the room that the label and the seconds leave, up to the longest width. Below the
// shortest width it is left out and the seconds stand alone.
constexpr int kLongestBar = 30;
constexpr int kShortestBar = 5;

// The name the user gave the device, else its row text.
std::string shownName(const CliDevice& device, Language language) {
    // The remembered name is empty unless the device memory or an opened assignment file supplied
    // one, so a device listed without memory falls back to its row text.
    return device.remembered.name.empty() ? rowText(device, language) : device.remembered.name;
}

// Yields for example "#2 Name (… 123)", with the word before the serial in the chosen language.
// The number is the device's place in the current listing and can change when devices come or go;
// the serial is what the memory goes by.
std::string deviceLabel(const CliDevice& device, Language language) {
    std::string label = "#" + std::to_string(device.number) + " " + shownName(device, language);
    if (!device.info.serialNumber.empty()) {
        label += " (" + std::string(text(Text::DeviceSerial, language)) + " " + device.info.serialNumber + ")";
    }
    return label;
}

// The common description of a device in the documents of list, program and check. A remembered
// count of 0 means that the user gave none, and it becomes null so that a script doesn't take it
// for a real count.
json jsonDevice(const CliDevice& device, Language language) {
    return {{"number", device.number},
            {"path", device.info.path},
            {"product", device.info.product},
            {"serial", device.info.serialNumber},
            {"rowText", rowText(device, language)},
            {"programmable", device.programmable},
            {"name", device.remembered.name},
            {"pedalCount", device.remembered.pedalCount == 0 ? json(nullptr) : json(device.remembered.pedalCount)}};
}

// Expects exactly one bit. Two bits at once, such as 0x03, match no case and give the empty
// string, so the caller has to test the bits one by one.
const char* modifierCode(std::uint8_t bit) {
    switch (bit) {
    case 0x01: return "control";
    case 0x02: return "shift";
    case 0x04: return "alt";
    case 0x08: return "gui";
    case 0x40: return "altgr";
    default: return "";
    }
}

// The digits are a minimum, padded with zeros: 5 with two digits gives "0x05", while 0x1234 with
// two digits stays "0x1234". The prefix is written by hand, so it keeps its small x although the
// digits are uppercase.
std::string hex(unsigned value, int digits) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << std::setw(digits) << std::setfill('0') << value;
    return out.str();
}

// A key in every form a script may want: the numbers, which never change, and the label the window shows.
json jsonKey(const CliContext& context, Keycode keycode) {
    // Keycode 0 stands for "no key" throughout, and null lets a script tell that from a key whose
    // label happens to be empty.
    if (keycode == 0) {
        return nullptr;
    }
    json modifiers = json::array();
    for (const std::uint8_t bit : kModifierOrder) {
        if ((modifiersOf(keycode) & bit) != 0) {
            modifiers.push_back(modifierCode(bit));
        }
    }
    // The low byte is the key itself without its modifiers. For keycode 0x023E the document gets
    // "0x023E" as a string and 62 as a number for the usage.
    const auto usage = static_cast<std::uint8_t>(keycode & 0xFF);
    return {{"keycode", hex(keycode, 4)},
            {"usage", usage},
            {"modifiers", modifiers},
            {"label", context.keys.describe(keycode, context.platform, context.language)}};
}

// Pedals count from 0 inside a setup and from 1 in everything the user or a script sees, hence the
// added 1.
json jsonSetup(const CliContext& context, const DeviceSetup& setup) {
    json pedals = json::array();
    for (int i = 0; i < setup.pedalCount(); ++i) {
        const KeyAssignment keys = setup.pedal(i);
        pedals.push_back({{"pedal", i + 1},
                          {"press", jsonKey(context, keys.press)},
                          {"release", jsonKey(context, keys.release)},
                          {"repeat", keys.repeat}});
    }
    return {{"pedalCount", setup.pedalCount()}, {"pedals", pedals}};
}

// What a pedal sends, as a person reads it: the press combination, the release one after a slash, "–" for none.
std::string pedalSummary(const CliContext& context, const KeyAssignment& keys) {
    std::string shown;
    if (keys.press != 0) {
        shown = context.keys.describe(keys.press, context.platform, context.language);
    }
    if (keys.release != 0) {
        // A release key without a press key keeps its leading slash, as in "/ F6", so that it
        // can't be read as a press key. With both, the result is "F5 / F6".
        shown += (shown.empty() ? "/ " : " / ") + context.keys.describe(keys.release, context.platform, context.language);
    }
    // The bytes are the UTF-8 form of the dash. The result is therefore never empty, which the
    // joining of several pedals relies on.
    return shown.empty() ? "\xE2\x80\x93" : shown;
}

// "F5 · F6 · F7", or why that is not known.
std::string heldSummary(const CliContext& context, const RememberedDevice& device) {
    // Only the verified state goes on to the list of keys; for the other two the reason is the
    // whole answer.
    switch (device.held) {
    case HeldKeys::NotProgrammedHere: return text(Text::HeldNotProgrammedHere, context.language);
    case HeldKeys::Unknown: return text(Text::HeldUnknown, context.language);
    case HeldKeys::Verified: break;
    }
    std::string shown;
    for (const KeyAssignment& keys : device.lastVerified.pedals) {
        // A pedal without a key still contributes its dash, so the position in the list stays the
        // pedal's number. The separator is a middle dot in UTF-8.
        shown += (shown.empty() ? "" : " \xC2\xB7 ") + pedalSummary(context, keys);
    }
    return shown;
}

std::string pedalCountText(int count, Language language) {
    // Zero is the mark for a count the user never gave, not a device without pedals. One has a
    // text of its own because the singular can't be built from the plural pattern.
    if (count == 0) {
        return text(Text::PedalCountNotGiven, language);
    }
    return count == 1 ? text(Text::PedalCountOne, language)
                      : fill(text(Text::PedalCountMany, language), {std::to_string(count)});
}

// The last verified setup depends on the time of verification and not on the state. It can
// therefore stand beside a state that says the present keys are unknown, and a reader must look at
// "state" before trusting it as current.
json jsonHeld(const CliContext& context, const RememberedDevice& device) {
    json held = {{"state", heldKeysCode(device.held)}, {"text", heldSummary(context, device)}, {"lastVerified", nullptr}};
    if (!device.verifiedAt.empty()) {
        held["lastVerified"] = {{"at", device.verifiedAt}, {"setup", jsonSetup(context, device.lastVerified)}};
    }
    return held;
}

// What is remembered, with a problem of the file said once on the error stream.
DeviceMemory loadMemory(CliContext& context) {
    // An empty path means that this run keeps no memory, which is no problem to report. The
    // devices then show up with default records.
    if (context.memoryPath.empty()) {
        return {};
    }
    const DeviceMemoryRead read = loadDeviceMemory(context.memoryPath);
    if (read.problem != DeviceMemoryProblem::None) {
        context.err << deviceMemoryProblemMessage(read, context.memoryPath, context.language) << "\n";
    }
    // The memory is handed back even when a problem was reported, so the command goes on with
    // whatever the read produced.
    return read.memory;
}

// Saves `change` into the remembered devices; a failure is said, and changes no exit status.
void remember(CliContext& context, const std::function<void(DeviceMemory&)>& change) {
    // Without a path the change is dropped silently and `change` is not called, so nothing a
    // command needs later may depend on its side effects.
    if (context.memoryPath.empty()) {
        return;
    }
    DeviceMemoryRead read;
    std::string error;
    const bool saved = updateDeviceMemory(context.memoryPath, change, read, error);
    // A damaged file is mentioned even when the save then succeeds, and before any message about
    // the save, so that the messages follow the order of events. Other read problems are not
    // mentioned here.
    if (read.problem == DeviceMemoryProblem::Damaged) {
        context.err << deviceMemoryProblemMessage(read, context.memoryPath, context.language) << "\n";
    }
    if (!saved) {
        context.err << fill(text(Text::DeviceMemoryNotWritten, context.language), {context.memoryPath}) << "\n("
                    << error << ")\n";
    }
}

// Every document starts alike; `command` is null for a line that named none.
json envelope(const std::string& command, const std::string& status, int exitCode) {
    // The JSON type keeps insertion order, so these four fields lead every document and whatever a
    // command adds comes after them. "error" starts as null and is replaced by the code that
    // reports a failure.
    return {{"command", command.empty() ? json(nullptr) : json(command)},
            {"status", status},
            {"exitCode", exitCode},
            {"error", nullptr}};
}

void printJson(std::ostream& out, const json& document) {
    // No indentation means one document per line, which lets a reader split the output of check at
    // line breaks. Bytes that are not valid UTF-8, which a product name might hold, are replaced;
    // the library's default would throw and lose the whole document. The flush hands a press to a
    // reading program at once.
    out << document.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    out.flush();
}

void printProblem(CliContext& context, const std::string& message) {
    context.err << message << "\n";
    context.err.flush();
}

// An empty result means that access was granted. Otherwise the backend's own message is set into
// the text for the user, and the caller decides on status and exit code.
std::optional<std::string> accessProblem(CliContext& context) {
    std::string message;
    if (context.backend.ensureInputAccess(message)) {
        return std::nullopt;
    }
    return fill(text(Text::NoAccess, context.language), {message});
}

// --- program -----------------------------------------------------------------------------------------------

struct Verdict {
    std::string text;  // in the chosen language, as the window's row shows it
    std::string code;  // stable for scripts
    // Filled only for a run that was not confirmed; in JSON an empty detail becomes null.
    std::string detail;
};

// The states a device can end in. The remaining ones are steps on the way, and they stay visible
// even when the verdicts are kept off the error stream.
bool isVerdict(DeviceRunState state) {
    return state == DeviceRunState::Verified || state == DeviceRunState::NotConfirmed ||
           state == DeviceRunState::Failed || state == DeviceRunState::NotAnswering;
}

// Why a device is written once more, as its row says it: no letter, a wrong one, or lamps changed meanwhile.
Text retryText(const std::string& detail) {
    // Any detail other than the two known words is taken as a wrong answer from the device.
    if (detail == "no-ack") {
        return Text::NoAnswerTryingAgain;
    }
    return detail == "lamps-changed" ? Text::LampsChangedTryingAgain : Text::ResponseDiffers;
}

// Why a device is listed as it is, in the user's language: what the classification means, then what it rests on.
// The classification's own code and its evidence (developer English) are in --json's "classification" and
// "reasons".
std::vector<std::string> readableReasons(const CliDevice& device, Language language) {
    // The exact name has to be tested before the general "modern_" prefix, which it also matches;
    // the other way round a programmable device would be explained as one whose serial is not
    // current. Searching backwards from position 0 is a plain test for a prefix. A classification
    // that fits nothing keeps the text for an unknown device.
    const std::string& classification = device.capability.classification;
    Text meaning = Text::ReasonUnknownDevice;
    if (classification == "modern_programmable") {
        meaning = Text::ReasonCurrentGeneration;
    } else if (classification.rfind("modern_", 0) == 0) {
        meaning = Text::ReasonSerialNotCurrent;
    } else if (classification.rfind("legacy_", 0) == 0) {
        meaning = Text::ReasonMadeBefore2014;
    }
    const std::string product = hex(static_cast<unsigned>(device.info.productId) & 0xFFFFu, 4);
    // Masking to 16 bits turns a negative release number such as -1 into 0xFFFF, which looks like
    // a real version. That is why the text below checks the sign of the original number and says
    // "unknown" instead.
    const std::string firmware = hex(static_cast<unsigned>(device.info.releaseNumber) & 0xFFFFu, 1);
    const std::string unknown = text(Text::FactUnknown, language);
    return {text(meaning, language),
            fill(text(Text::DeviceFacts, language),
                 {product, device.info.releaseNumber < 0 ? unknown : firmware,
                  device.info.serialNumber.empty() ? std::string(text(Text::FactNone, language))
                                                   : device.info.serialNumber})};
}

// `interrupted`: the run stopped at the user's signal, so a device that did not reach its verdict says what it
// may hold, whatever its firmware: its old assignment, perhaps the new one, perhaps a wrong one (someone else
// changed its lamps during a write); or its turn never came.
Verdict verdictOf(const DeviceOutcome& outcome, bool interrupted, Language language) {
    switch (outcome.state) {
    case DeviceRunState::Verified: return {text(Text::Verified, language), "verified", {}};
    case DeviceRunState::NotConfirmed:
        return {notConfirmedText(outcome.detail, language), "not-confirmed",
                outcome.detail};
    case DeviceRunState::Failed: return {text(Text::Failed, language), "failed", {}};
    case DeviceRunState::NotAnswering: return {text(Text::NotAnswering, language), "not-answering", {}};
    // These three states are left over only when a device didn't reach its verdict. After a
    // signal, `leaves` decides what it may hold now; without one they end as "not-written", like a
    // device still at its channel check. A device that did reach its verdict keeps it even in an
    // interrupted run.
    case DeviceRunState::Programming:
    case DeviceRunState::AwaitingAcknowledgement:
    case DeviceRunState::ResponseDiffers:
        if (!interrupted) {
            break;
        }
        switch (outcome.leaves) {
        case StopLeaves::OldAssignment: return {text(Text::Interrupted, language), "interrupted", {}};
        case StopLeaves::MayHoldNew:
            return {text(Text::InterruptedUnconfirmed, language), "interrupted-unconfirmed", {}};
        case StopLeaves::MayHoldWrong:
            return {text(Text::InterruptedMayHoldWrong, language), "interrupted-may-hold-wrong", {}};
        }
        break;
    case DeviceRunState::CheckingChannel: break;
    }
    return {text(Text::NotWritten, language), "not-written", {}};
}

// How the run ended outranks the count of confirmed devices, so an interrupted run is reported as
// interrupted even when every device so far was confirmed.
std::string runStatus(RunEnd end, bool allConfirmed) {
    switch (end) {
    case RunEnd::ChannelsNotAnswering: return "channel-not-answering";
    case RunEnd::Interrupted: return "interrupted";
    case RunEnd::Finished: break;
    }
    return allConfirmed ? "ok" : "not-confirmed";
}

// Shows the run on the error stream: a bar with the seconds left on a terminal, plain lines otherwise.
class CliRunFrontEnd : public ProgrammingRunFrontEnd {
public:
    // Keeps references only, so the context and the device list must outlive the run. The list
    // must also be in the order of the devices handed to the run, because every callback names a
    // device by its index there.
    CliRunFrontEnd(CliContext& context, const std::vector<CliDevice>& devices)
        : context(context), devices(devices) {}

    bool keepGoing() override {
        context.dispatchPending();
        // Read after the pending work, so a signal that comes in while that work is handled
        // already counts in this call.
        return context.stopSignal.load() == 0;
    }

    void waitForAcknowledgement(RunTime deadline) override {
        context.dispatchPending();
        // Sleeps to whichever comes first: with 100 ms left it returns after 15 ms, with 5 ms left
        // it returns at the deadline.
        context.clock.sleepUntil(std::min(deadline, now() + kPollInterval));
    }

    RunTime now() override { return context.clock.now(); }

    void deviceStateChanged(std::size_t device, DeviceRunState state, const std::string& detail) override {
        const Language language = context.language;
        std::string shown;
        switch (state) {
        case DeviceRunState::CheckingChannel: shown = text(Text::CheckingChannel, language); break;
        case DeviceRunState::AwaitingAcknowledgement: shown = text(Text::Verifying, language); break;
        case DeviceRunState::Programming: shown = text(Text::Programming, language); break;
        case DeviceRunState::ResponseDiffers: shown = text(retryText(detail), language); break;
        // The final states borrow their wording from the verdict, so that the row and the result
        // line agree. Passing false for the interruption is right here, because a final state's
        // text doesn't depend on it.
        default: shown = verdictOf(DeviceOutcome{state, detail}, false, language).text; break;
        }
        // With verdicts switched off here, the row is taken away, or the line is not printed at
        // all, so that the same verdict doesn't appear twice on one terminal.
        if (isVerdict(state) && !context.progress.showVerdicts) {
            hideRow(device);
            return;
        }
        line(device, shown);
    }

    void writeStarted(std::size_t device, std::uint64_t total) override { writeProgress(device, 0, total); }

    void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) override {
        if (!context.progress.redrawInPlace) {
            return;  // a pipe gets the state lines only, not 174 steps per write
        }
        const std::string seconds =
            fill(text(Text::ProgrammingSecondsLeft, context.language), {std::to_string(secondsLeft(done, total))});
        const std::string label = deviceLabel(devices[device], context.language) + ": ";
        // The last column stays free so that the cursor doesn't wrap. With 80 columns and 45
        // characters of label, brackets and seconds, 34 remain and the bar takes its full 30; with
        // 60 columns 14 remain and it takes those. The width is made signed before the
        // subtraction, so a label too long for the terminal gives a negative room, which ends in
        // the form without a bar.
        const int room = context.progress.columns - 1 - static_cast<int>(displayWidth(label + "[] " + seconds));
        const int width = std::min(kLongestBar, room);
        if (width < kShortestBar) {
            line(device, seconds);
            return;
        }
        // Nothing to write counts as a full bar, which also avoids a division by zero. With 87 of
        // 174 steps and a width of 30, the product 2610 divided by 174 fills 15 places.
        // Multiplying first matters, as the division alone would give 0 until the end. `done` must
        // not exceed `total`, or the number of dashes would go below zero.
        const int filled = total == 0 ? width : static_cast<int>(done * static_cast<std::uint64_t>(width) / total);
        line(device, "[" + std::string(static_cast<std::size_t>(filled), '#') +
                         std::string(static_cast<std::size_t>(width - filled), '-') + "] " + seconds);
    }

    void finish() { context.err.flush(); }

private:
    // Its verdict goes to the same place on standard output.
    void hideRow(std::size_t device) {
        // Lines already sent to a pipe can't be taken back, so this applies to a terminal only. An
        // emptied row is skipped by the redraw and the rows below it move up.
        if (context.progress.redrawInPlace && !rows[device].empty()) {
            rows[device].clear();
            redrawRows();
        }
    }

    // On a terminal every device has a row of its own below the ones before, redrawn in place while the devices
    // are written together and left standing with its verdict; never wider than the terminal: a wrapped row
    // cannot be redrawn and leaves a stale one behind at every step.
    void line(std::size_t device, const std::string& shown) {
        std::string content = deviceLabel(devices[device], context.language) + ": " + shown;
        if (!context.progress.redrawInPlace) {
            context.err << content << "\n";
            context.err.flush();
            return;
        }
        // At least one column is kept, so a reported width of 0 or 1 doesn't turn into a huge
        // unsigned number.
        content = fitToWidth(content, static_cast<std::size_t>(std::max(1, context.progress.columns - 1)));
        if (content == rows[device]) {
            return;  // most steps leave the bar and the seconds as they were
        }
        rows[device] = content;
        redrawRows();
    }

    // Goes back up over the rows drawn so far and draws them again; rows no longer shown are blanked, and the
    // cursor ends below the last row shown.
    void redrawRows() {
        // Example: three rows stand and one was emptied. The cursor goes up 3, two rows are drawn,
        // one line is blanked, and the cursor goes up 1 to stand below the second row. Nothing is
        // sent when no rows stand, because terminals take a move by 0 as a move by 1.
        std::string out = drawnRows > 0 ? "\x1b[" + std::to_string(drawnRows) + "A" : "";
        std::size_t drawn = 0;
        for (const std::string& row : rows) {
            if (!row.empty()) {
                // Return to the first column and erase to the end of the line before writing,
                // otherwise the tail of a longer earlier row would remain.
                out += "\r\x1b[K" + row + "\n";
                ++drawn;
            }
        }
        for (std::size_t blank = drawn; blank < drawnRows; ++blank) {
            out += "\r\x1b[K\n";
        }
        if (drawnRows > drawn) {
            out += "\x1b[" + std::to_string(drawnRows - drawn) + "A";
        }
        // Must match what is really on the screen, since the next redraw climbs by this number.
        // Anything else written to the error stream during the run would put it out of step.
        drawnRows = drawn;
        context.err << out;
        context.err.flush();
    }

    CliContext& context;
    const std::vector<CliDevice>& devices;
    // Takes its size from `devices`, so it has to be declared after it: members are initialised in
    // the order of their declaration. An empty string means that the device has no row on the
    // screen.
    std::vector<std::string> rows = std::vector<std::string>(devices.size());  // as shown, per device
    std::size_t drawnRows = 0;
};

// The signal counts only if it really ended the run; one that comes after the last device leaves
// the result as it is. A run that attempted nothing is no success either, although 0 confirmed
// equals 0 attempted.
int exitCodeOf(const ProgrammingRunResult& result, int signal) {
    if (result.end == RunEnd::Interrupted && signal != 0) {
        return kExitBySignalBase + signal;
    }
    if (result.end == RunEnd::ChannelsNotAnswering) {
        return kExitChannelsNotAnswering;
    }
    const bool allConfirmed =
        result.end == RunEnd::Finished && result.attempted > 0 && result.confirmed == result.attempted;
    return allConfirmed ? kExitAllConfirmed : kExitNotAllConfirmed;
}

// Sets the counts and the device list to empty values, so that a failure before the run has the
// same fields as a finished run and a script needs no second case.
json programDocument(CliContext& context, const KeyAssignment& assignment, const std::string& status, int exitCode) {
    json document = envelope("program", status, exitCode);
    document["press"] = jsonKey(context, assignment.press);
    document["release"] = jsonKey(context, assignment.release);
    document["repeat"] = assignment.repeat;
    document["attempted"] = 0;
    document["confirmed"] = 0;
    document["devices"] = json::array();
    return document;
}

// `programmable` are the devices the run wrote, `setups` what it wrote into each.
void printRunResult(CliContext& context, const KeyAssignment& assignment, const std::vector<CliDevice>& all,
                    const std::vector<CliDevice>& programmable, const std::vector<DeviceSetup>& setups,
                    const ProgrammingRunResult& result, int exitCode) {
    const Language language = context.language;
    const bool interrupted = result.end == RunEnd::Interrupted;
    std::vector<Verdict> verdicts;
    for (const CliDevice& device : all) {
        // `all` and `programmable` hold separate copies, so the listing number links them. The
        // place found in `programmable` is at the same time the index into the run's results and
        // the setups, which is why these three must stay in the same order.
        const auto at = std::find_if(programmable.begin(), programmable.end(),
                                     [&device](const CliDevice& p) { return p.number == device.number; });
        if (at == programmable.end()) {
            // A device that could have been written but was not chosen differs from one that can't
            // be programmed, though the text for the user is the same. Only the code tells them
            // apart.
            verdicts.push_back({text(Text::NotWritten, language), device.programmable ? "not-written" : "not-supported", {}});
        } else {
            verdicts.push_back(
                verdictOf(result.devices[static_cast<std::size_t>(at - programmable.begin())], interrupted, language));
        }
    }
    if (!context.json) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            context.out << deviceLabel(all[i], language) << ": " << verdicts[i].text << "\n";
        }
        context.out.flush();
        return;
    }
    // Status and exit code are both drawn from the one decision made by the caller, so the
    // document can't say "ok" beside a failing code.
    const bool allConfirmed = exitCode == kExitAllConfirmed;
    json document = programDocument(context, assignment, runStatus(result.end, allConfirmed), exitCode);
    document["attempted"] = result.attempted;
    document["confirmed"] = result.confirmed;
    for (std::size_t i = 0; i < all.size(); ++i) {
        json device = jsonDevice(all[i], language);
        device["verdict"] = verdicts[i].code;
        device["verdictText"] = verdicts[i].text;
        device["detail"] = verdicts[i].detail.empty() ? json(nullptr) : json(verdicts[i].detail);
        const auto at = std::find_if(programmable.begin(), programmable.end(),
                                     [&all, i](const CliDevice& p) { return p.number == all[i].number; });
        device["setup"] = at == programmable.end()
                              ? json(nullptr)
                              : jsonSetup(context, setups[static_cast<std::size_t>(at - programmable.begin())]);
        document["devices"].push_back(device);
    }
    printJson(context.out, document);
}

// Only a verified write changes what a device is known to hold; one that may have reached the device without a
// confirmation leaves its keys unknown. The count and the name the user gave are the user's word on the device.
void rememberRun(CliContext& context, const ProgramRequest& request, const std::vector<CliDevice>& targets,
                 const std::vector<DeviceSetup>& setups, const ProgrammingRunResult& result) {
    const bool interrupted = result.end == RunEnd::Interrupted;
    // Taken once, so that all devices of a run carry the same time.
    const std::string now = utcTimestamp(std::chrono::system_clock::now());
    // All devices are changed within one update of the file, so the file is not rewritten for each
    // of them. The index `i` runs through targets, setups and results together.
    remember(context, [&](DeviceMemory& memory) {
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const std::string& serial = targets[i].info.serialNumber;
            // The count and the name are stored whatever became of the write, because they
            // describe the device and not its keys. A count from the file's own entry for this
            // serial is set afterwards and replaces this one.
            if (request.pedalCount) {
                memory.at(serial).pedalCount = *request.pedalCount;
            }
            if (request.file) {
                for (const SerialSetup& own : request.file->perDevice) {
                    if (own.serial == serial) {
                        memory.at(serial).pedalCount = own.setup.pedalCount();
                        if (!own.name.empty()) {
                            memory.at(serial).name = own.name;
                        }
                    }
                }
            }
            // Verified replaces the known keys and an unconfirmed write marks them unknown. After
            // an interruption the keys also become unknown unless the device is said to hold its
            // old assignment. For other ends, such as a plain failure, the earlier record stays.
            const DeviceRunState state = result.devices[i].state;
            if (state == DeviceRunState::Verified) {
                memory.recordVerified(serial, setups[i], now);
            } else if (state == DeviceRunState::NotConfirmed ||
                       (interrupted && result.devices[i].leaves != StopLeaves::OldAssignment)) {
                memory.recordUnconfirmed(serial);
            }
        }
    });
}

// An interrupted run gets no explanation here, since the user caused it and the verdict of each
// device already says so.
void explainRunEnd(CliContext& context, const ProgrammingRunResult& result) {
    if (result.end == RunEnd::ChannelsNotAnswering) {
        printProblem(context, text(Text::NotAnsweringHelpCli, context.language));
    } else if (result.end == RunEnd::Finished && result.confirmed != result.attempted) {
        printProblem(context, fill(text(Text::SomeProgrammed, context.language),
                                   {std::to_string(result.confirmed), std::to_string(result.attempted)}));
    }
}

// --- check -------------------------------------------------------------------------------------------------

struct Press {
    // A copy, because the report can wait in the queue while the device list is replaced by a
    // fresh one.
    HidDeviceInfo device;
    KeyReport report;
};

// Reports may come from a thread of the backend; the command prints them on its own.
class PressQueue {
public:
    void push(const HidDeviceInfo& device, const KeyReport& report) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            presses.push_back(Press{device, report});
        }
        // Woken after the lock is released, so that the waiting thread doesn't run straight into a
        // lock still held.
        arrived.notify_all();
    }
    // Swapping empties the queue in one short step. The presses are then printed without the lock,
    // so slow output doesn't hold up the backend's thread.
    std::deque<Press> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::deque<Press> taken;
        taken.swap(presses);
        return taken;
    }
    // Real time: a report from the backend's thread ends it early.
    void waitFor(std::chrono::milliseconds longest) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping, so a press that arrived just earlier isn't
        // waited past, and a wake-up without a press goes back to sleep.
        arrived.wait_for(lock, longest, [this] { return !presses.empty(); });
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Press> presses;
};

// Used at the start of a check and again whenever the set of devices changes, hence the stop
// before the start. The callback holds a reference to the queue, which must therefore live until
// listening has stopped. An empty result means success, also for an empty device list, for which
// nothing is started.
std::optional<std::string> listenTo(CliContext& context, const std::vector<CliDevice>& devices, PressQueue& queue) {
    context.backend.stopListening();
    std::vector<HidDeviceInfo> infos;
    for (const CliDevice& device : devices) {
        infos.push_back(device.info);
    }
    std::string error;
    if (!infos.empty() &&
        !context.backend.startListening(
            infos, [&queue](const HidDeviceInfo& device, const KeyReport& report) { queue.push(device, report); },
            error)) {
        return fill(text(Text::ListenFailed, context.language), {error});
    }
    // The pedals' keys are for this program only while it shows them, not for the shell behind it.
    context.backend.takeExclusiveAccess(error);
    return std::nullopt;
}

// The combination as the Check area shows it: a report with a key; Windows' AltGr comes with a Control.
std::optional<Keycode> keycodeOf(const CliContext& context, const Press& press) {
    // In a keyboard report byte 0 holds the modifiers and byte 2 the first key. A report that is
    // too short, holds only modifiers or tells of a release has no key there and isn't shown.
    // Further keys in the same report are ignored.
    if (press.report.size() < 3 || press.report[2] == 0) {
        return std::nullopt;
    }
    std::uint8_t modifiers = modifiersFromReportByte(press.report[0]);
    const auto altGr = static_cast<std::uint8_t>(ModifierBit::AltGr);
    // On Windows a pedal set to Control with AltGr thus reads the same as one set to AltGr alone.
    // Dropping Control is what lets the keycode match the setup when the sending pedal is looked
    // up.
    if (context.platform == Platform::Windows && (modifiers & altGr) != 0) {
        modifiers &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(ModifierBit::Control));
    }
    return makeKeycode(modifiers, press.report[2]);
}

// True when the press was shown (it came from a listed device and carried a key).
bool printPress(CliContext& context, const Press& press, const std::vector<CliDevice>& devices) {
    const std::optional<Keycode> keycode = keycodeOf(context, press);
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&press](const CliDevice& d) { return d.info.path == press.device.path; });
    if (!keycode || device == devices.end()) {
        return false;  // a device unplugged since: its last reports are stale
    }
    // The pedal of the setup last verified on the device that sends it; not known after an unconfirmed run.
    const int pedal = device->remembered.knowsItsKeys() ? pedalSending(device->remembered.lastVerified, *keycode) : -1;
    // The pedal is an index from 0, and -1 means that the keys are not known or no pedal matches.
    // So index 1 is shown as pedal 2, and -1 as null here and as nothing in the text form.
    if (context.json) {
        printJson(context.out, {{"type", "press"}, {"key", jsonKey(context, *keycode)},
                                {"device", jsonDevice(*device, context.language)},
                                {"pedal", pedal < 0 ? json(nullptr) : json(pedal + 1)}});
    } else {
        context.out << context.keys.describe(*keycode, context.platform, context.language) << "    "
                    << deviceLabel(*device, context.language);
        if (pedal >= 0) {
            context.out << ", " << fill(text(Text::PedalNumber, context.language), {std::to_string(pedal + 1)});
        }
        context.out << "\n";
        context.out.flush();
    }
    return true;
}

// Opens the JSON stream of a check, which runs "start", any number of "press", then "end". It is
// printed with an empty list even when access is denied, so that a reader can rely on the first
// line.
void printCheckStart(CliContext& context, const std::vector<CliDevice>& devices) {
    if (!context.json) {
        return;
    }
    json listed = json::array();
    for (const CliDevice& device : devices) {
        listed.push_back(jsonDevice(device, context.language));
    }
    printJson(context.out, {{"type", "start"}, {"command", "check"}, {"devices", listed}});
}

// Each way out of a check passes through here, so the stream gets its "end" line however the check
// went. The exit code is handed back for the caller to return directly. A message goes to the
// error stream as well as into "error".
int endCheck(CliContext& context, const std::string& status, int exitCode, int presses, const std::string& message) {
    if (!message.empty()) {
        printProblem(context, message);
    }
    if (context.json) {
        json end = envelope("check", status, exitCode);
        end["type"] = "end";
        end["presses"] = presses;
        if (!message.empty()) {
            end["error"] = {{"code", status}, {"message", message}};
        }
        printJson(context.out, end);
    }
    return exitCode;
}

} // namespace

// Counts characters instead of bytes by skipping the UTF-8 continuation bytes, whose top bits are
// 10. The dash of three bytes counts as 1, where size() would give 3 and make the bar too short.
std::size_t displayWidth(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string fitToWidth(const std::string& content, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The cut falls just before the first byte of the character that no longer fits, so no
        // character is split. For "aéb" and 2 columns, "b" is met with 2 characters counted and
        // the result is "aé", three bytes long. Continuation bytes don't reach the increment.
        if ((static_cast<unsigned char>(content[i]) & 0xC0) != 0x80 && characters++ == columns) {
            return content.substr(0, i);
        }
    }
    return content;
}

std::vector<CliDevice> attachedDevices(HidBackend& backend) {
    std::vector<CliDevice> devices;
    for (const HidDeviceInfo& info : backend.listDevices()) {
        // One device can offer several HID collections; only the keyboard one counts, so the
        // others neither appear nor use up a number.
        if (!isKeyboardCollection(info)) {
            continue;
        }
        CliDevice device;
        // Starts at 1 and follows the order of the list, so a device sits at index number - 1.
        // Programming relies on that to find a device again after filtering.
        device.number = devices.size() + 1;
        device.info = info;
        device.capability = classifyDevice(info);
        device.programmable = isProgrammable(device.capability);
        devices.push_back(device);
    }
    return devices;
}

// The serial is the only link to the memory, so a device that moved to another port is still
// recognised. One without a record keeps the defaults: no name and no count.
std::vector<CliDevice> attachedDevices(HidBackend& backend, const DeviceMemory& memory) {
    std::vector<CliDevice> devices = attachedDevices(backend);
    for (CliDevice& device : devices) {
        if (const RememberedDevice* remembered = memory.find(device.info.serialNumber)) {
            device.remembered = *remembered;
        }
    }
    return devices;
}

std::string rowText(const CliDevice& device, Language language) {
    if (device.programmable) {
        return device.info.product;
    }
    return std::string(text(Text::NotSupported, language)) + " - " + text(Text::MadeBefore2014, language);
}

// Needs only a stream, so a failure can also be reported where no command context exists yet.
void printJsonFailure(std::ostream& out, const std::string& command, const std::string& status, int exitCode,
                      const std::string& message) {
    json document = envelope(command, status, exitCode);
    document["error"] = {{"code", status}, {"message", message}};
    printJson(out, document);
}

int reportFailure(CliContext& context, const std::string& command, const std::string& status, int exitCode,
                  const std::string& message) {
    printProblem(context, message);
    if (context.json) {
        printJsonFailure(context.out, command, status, exitCode, message);
    }
    return exitCode;
}

int runList(CliContext& context) {
    const Language language = context.language;
    json document = envelope("list", "ok", kExitAllConfirmed);
    document["devices"] = json::array();
    std::vector<CliDevice> devices;
    std::string problem;
    if (const std::optional<std::string> denied = accessProblem(context)) {
        problem = *denied;
        document["status"] = "no-access";
    } else {
        devices = attachedDevices(context.backend, loadMemory(context));
        if (devices.empty()) {
            problem = text(Text::NoDevices, language);
            document["status"] = "no-device";
        }
    }
    // Missing access and missing devices share one exit code; the status in the document tells
    // them apart.
    const int exitCode = problem.empty() ? kExitAllConfirmed : kExitNoDevice;
    if (!problem.empty()) {
        printProblem(context, problem);
        document["exitCode"] = exitCode;
        // The error code is copied from the status set above, so the two can't differ.
        document["error"] = {{"code", document["status"]}, {"message", problem}};
    }
    if (context.json) {
        for (const CliDevice& device : devices) {
            json entry = jsonDevice(device, language);
            entry["classification"] = device.capability.classification;
            entry["reasons"] = device.capability.evidence;
            entry["holds"] = jsonHeld(context, device.remembered);
            document["devices"].push_back(entry);
        }
        printJson(context.out, document);
        return exitCode;
    }
    for (const CliDevice& device : devices) {
        // An unsupported device's row text says so already.
        const std::string kind = device.programmable ? std::string(": ") + text(Text::Programmable, language) : "";
        context.out << deviceLabel(device, language) << kind << "\n";
        if (device.programmable) {
            context.out << "    " << pedalCountText(device.remembered.pedalCount, language) << ": "
                        << heldSummary(context, device.remembered) << "\n";
        }
        for (const std::string& reason : readableReasons(device, language)) {
            context.out << "    " << reason << "\n";
        }
    }
    context.out.flush();
    return exitCode;
}

// Turns the parsed options into a request. Without numbered pedals and without a file, the plain
// assignment becomes that of pedal 1, so `pedals` is never empty unless a file is given. Both the
// choice of the setup and the check of the highest pedal build on that.
ProgramRequest programRequest(const CliOptions& options) {
    ProgramRequest request;
    request.pedals = options.pedals;
    request.pedalCount = options.pedalCount;
    request.devices = options.deviceSerials;
    request.file = options.assignmentDocument;
    request.shown = options.assignment;
    if (request.pedals.empty() && !request.file) {
        request.pedals[1] = options.assignment;
    }
    return request;
}

// Builds the complete setup of a device from the few pedals the user named, since the run writes
// whole setups. `unknown` receives the pedal numbers, from 1, for which neither the request nor
// the memory has a key. A named pedal beyond the count is left out without a word, so the caller
// has to compare the two.
DeviceSetup setupFromPedals(const ProgramRequest& request, const RememberedDevice& remembered,
                            std::vector<int>& unknown) {
    unknown.clear();
    const int highestNamed = request.pedals.empty() ? 1 : request.pedals.rbegin()->first;
    // The count given now wins over the remembered one. If neither exists it is guessed from the
    // highest pedal named: pedal 2 gives a count of 2, while pedal 5 gives the maximum.
    int count = request.pedalCount.value_or(remembered.pedalCount);
    if (count == 0) {
        count = highestNamed <= 3 ? highestNamed : kMaxPedals;
    }
    DeviceSetup setup;
    setup.setPedalCount(count);
    for (int pedal = 1; pedal <= count; ++pedal) {
        // Example with count 3, pedal 2 named and a verified setup of two pedals: pedal 1 comes
        // from the memory, pedal 2 from the request, and pedal 3 goes into `unknown`. Remembered
        // keys are used only while they are known to be on the device, so an unconfirmed run
        // doesn't bring old ones back.
        const auto named = request.pedals.find(pedal);
        if (named != request.pedals.end()) {
            setup.setPedal(pedal - 1, named->second);
        } else if (remembered.knowsItsKeys() && pedal <= remembered.lastVerified.pedalCount()) {
            setup.setPedal(pedal - 1, remembered.lastVerified.pedal(pedal - 1));
        } else {
            unknown.push_back(pedal);
        }
    }
    return setup;
}

int runProgram(CliContext& context, const KeyAssignment& assignment, const WriterGate& gate) {
    ProgramRequest request;
    request.pedals[1] = assignment;
    request.shown = assignment;
    return runProgram(context, request, gate);
}

int runProgram(CliContext& context, const ProgramRequest& request, const WriterGate& gate) {
    const KeyAssignment& assignment = request.shown;
    // Differs from the general failure report in that the document also carries the assignment and
    // the empty counts of a program run. It returns the exit code so that each check can leave in
    // one statement.
    const auto fail = [&](const std::string& status, int exitCode, const std::string& message) {
        printProblem(context, message);
        if (context.json) {
            json document = programDocument(context, assignment, status, exitCode);
            document["error"] = {{"code", status}, {"message", message}};
            printJson(context.out, document);
        }
        return exitCode;
    };
    if (const std::optional<std::string> denied = accessProblem(context)) {
        return fail("no-access", kExitNoDevice, *denied);
    }
    // The full list is kept beside the programmable one because the result names every attached
    // device, also those left alone.
    std::vector<CliDevice> all = attachedDevices(context.backend, loadMemory(context));
    std::vector<CliDevice> programmable;
    std::copy_if(all.begin(), all.end(), std::back_inserter(programmable),
                 [](const CliDevice& device) { return device.programmable; });
    if (programmable.empty()) {
        return fail("no-device", kExitNoDevice,
                    text(all.empty() ? Text::NoDevices : Text::NoProgrammableDevices, context.language));
    }
    // --device: only those, and every one of them, or nothing at all.
    if (!request.devices.empty()) {
        // All serials are checked before the list is narrowed, so one missing device stops the
        // command before anything is written to the others.
        for (const std::string& serial : request.devices) {
            if (std::none_of(programmable.begin(), programmable.end(),
                             [&serial](const CliDevice& d) { return d.info.serialNumber == serial; })) {
                return fail("no-device", kExitNoDevice, fill(text(Text::DeviceNotAttached, context.language), {serial}));
            }
        }
        programmable.erase(std::remove_if(programmable.begin(), programmable.end(),
                                          [&request](const CliDevice& d) {
                                              return std::find(request.devices.begin(), request.devices.end(),
                                                               d.info.serialNumber) == request.devices.end();
                                          }),
                           programmable.end());
    }
    std::vector<CliDevice> targets;
    std::vector<DeviceSetup> setups;
    std::vector<std::string> warnings;
    for (const CliDevice& device : programmable) {
        // A file decides alone: pedals named on the command line are not looked at, and a device
        // for which the file has no setup is skipped without an error.
        if (request.file) {
            if (const std::optional<DeviceSetup> setup = request.file->setupFor(device.info.serialNumber)) {
                targets.push_back(device);
                setups.push_back(*setup);
                for (const SerialSetup& own : request.file->perDevice) {
                    if (own.serial == device.info.serialNumber && !own.name.empty()) {
                        // The run shows the name it is about to remember.
                        targets.back().remembered.name = own.name;
                        // The name goes into both copies, as the progress rows are labelled from
                        // `targets` and the final result from `all`.
                        all[device.number - 1].remembered.name = own.name;
                    }
                }
            }
            continue;
        }
        std::vector<int> unknown;
        const DeviceSetup setup = setupFromPedals(request, device.remembered, unknown);
        const int highestNamed = request.pedals.rbegin()->first;
        // For example, pedal 3 named for a device remembered with two pedals. This ends the whole
        // command before the first write, so no other device is programmed with half a request.
        if (highestNamed > setup.pedalCount()) {
            return fail("usage", kExitUsage,
                        fill(text(Text::PedalBeyondDevice, context.language),
                             {deviceLabel(device, context.language), pedalCountText(setup.pedalCount(), context.language),
                              std::to_string(highestNamed)}));
        }
        // Collected and printed only after the gate, so a run that is refused doesn't warn about
        // keys it won't change.
        if (setup.pedalCount() > 1 && !unknown.empty()) {
            std::string numbers;
            for (int pedal : unknown) {
                numbers += (numbers.empty() ? "" : ", ") + std::to_string(pedal);
            }
            warnings.push_back(fill(text(Text::UnknownPedalsGetNoKey, context.language),
                                    {deviceLabel(device, context.language),
                                     pedalCountText(setup.pedalCount(), context.language), numbers}));
        }
        targets.push_back(device);
        setups.push_back(setup);
    }
    // Only a file can lead here, since without one each remaining device either becomes a target
    // or ends the command.
    if (targets.empty()) {
        return fail("no-device", kExitNoDevice, text(Text::FileNamesNoAttachedDevice, context.language));
    }
    // Stands after every check that can fail and directly before the writing, so the gate isn't
    // asked for a run that can't start. An empty gate counts as open.
    switch (gate ? gate(context) : GateResult::Open) {
    case GateResult::Open: break;
    case GateResult::Busy: return fail("busy", kExitBusy, text(Text::Busy, context.language));
    case GateResult::Stopped: return kExitBySignalBase + context.stopSignal.load();
    }
    for (const std::string& warning : warnings) {
        printProblem(context, warning);
    }
    std::vector<HidDeviceInfo> infos;
    for (const CliDevice& device : targets) {
        infos.push_back(device.info);
    }
    context.backend.stopListening();
    CliRunFrontEnd frontEnd(context, targets);
    const ProgrammingRunResult result = runProgramming(context.backend, infos, setups, frontEnd);
    frontEnd.finish();
    // Saved before the result is printed, so a script that reacts to the result finds the memory
    // already updated, if the save worked.
    rememberRun(context, request, targets, setups, result);
    const int exitCode = exitCodeOf(result, context.stopSignal.load());
    explainRunEnd(context, result);
    printRunResult(context, assignment, all, targets, setups, result, exitCode);
    return exitCode;
}

// Changes the memory alone and doesn't ask the backend, so the device need not be attached. An
// empty name takes the earlier one away and the serial text is shown as given.
int runName(CliContext& context, const std::string& serial, const std::string& name) {
    const auto document = [&](const std::string& status, int exitCode) {
        json out = envelope("name", status, exitCode);
        out["serial"] = serial;
        out["name"] = name;
        return out;
    };
    const auto notSaved = [&](const std::string& message) {
        printProblem(context, message);
        if (context.json) {
            json out = document("not-saved", kExitOutputFailed);
            out["error"] = {{"code", "not-saved"}, {"message", message}};
            printJson(context.out, out);
        }
        // The one command whose failure to save changes the exit code, because saving is all it
        // does; a program run only mentions it.
        return kExitOutputFailed;
    };
    if (context.memoryPath.empty()) {
        return notSaved(text(Text::NowhereToRemember, context.language));
    }
    DeviceMemoryRead read;
    std::string error;
    const bool saved = updateDeviceMemory(
        context.memoryPath, [&](DeviceMemory& memory) { memory.at(serial).name = name; }, read, error);
    if (read.problem == DeviceMemoryProblem::Damaged) {
        printProblem(context, deviceMemoryProblemMessage(read, context.memoryPath, context.language));
    }
    if (!saved) {
        return notSaved(fill(text(Text::DeviceMemoryNotWritten, context.language), {context.memoryPath}) + "\n(" +
                        error + ")");
    }
    if (context.json) {
        printJson(context.out, document("ok", kExitAllConfirmed));
    } else {
        // The confirmation is for a person and goes to the error stream like other messages, which
        // leaves standard output empty without JSON.
        printProblem(context, name.empty() ? fill(text(Text::NameRemoved, context.language), {serial})
                                           : fill(text(Text::NameGiven, context.language), {serial, name}));
    }
    return kExitAllConfirmed;
}

// Without a count the check shows presses until it is stopped, and without a timeout it has no
// deadline. A timeout alone is a normal end, whereas a count that was not reached is a failure.
int runCheck(CliContext& context, std::optional<int> count, std::optional<std::chrono::milliseconds> timeout) {
    if (const std::optional<std::string> denied = accessProblem(context)) {
        printCheckStart(context, {});
        return endCheck(context, "no-access", kExitNoDevice, 0, *denied);
    }
    // Read once and used for each refresh as well, so names and pedals stay the same during a
    // check and a problem with the file is reported one time only.
    const DeviceMemory memory = loadMemory(context);
    std::vector<CliDevice> devices = attachedDevices(context.backend, memory);
    printCheckStart(context, devices);
    if (devices.empty()) {
        return endCheck(context, "no-device", kExitNoDevice, 0, text(Text::NoDevices, context.language));
    }
    PressQueue queue;
    if (const std::optional<std::string> failed = listenTo(context, devices, queue)) {
        return endCheck(context, "no-access", kExitNoDevice, 0, *failed);
    }
    printProblem(context, text(Text::CheckStarted, context.language));
    const RunTime start = context.clock.now();
    std::optional<RunTime> deadline;
    if (timeout) {
        deadline = start + *timeout;
    }
    RunTime nextRefresh = start + kRefreshPeriod;
    int shown = 0;
    while (context.stopSignal.load() == 0 && (!count || shown < *count) && (!deadline || context.clock.now() < *deadline)) {
        context.dispatchPending();
        const RunTime now = context.clock.now();
        // The stepped clock goes straight to the deadline, handing out every press due on the way; a real
        // clock sleeps a short slice, so that a signal is seen soon.
        RunTime until = context.instantClock ? deadline.value_or(now + kRefreshPeriod) : now + kCheckSlice;
        if (deadline) {
            until = std::min(until, *deadline);
        }
        context.clock.sleepUntil(until);
        std::deque<Press> presses = queue.take();
        // The stepped clock returns from its sleep at once, so without this real wait the loop
        // would run at full speed until a press or a signal came.
        if (presses.empty() && context.instantClock) {
            queue.waitFor(kCheckSlice);  // only the user can still press a pedal or send a signal
            presses = queue.take();
        }
        for (const Press& press : presses) {
            // The count is tested for each press, because one batch can hold more than are wanted:
            // with 2 of 3 shown and two waiting, the first is printed and the second dropped.
            // Reports that weren't shown don't count.
            if ((!count || shown < *count) && printPress(context, press, devices)) {
                ++shown;
            }
        }
        // A failed output stream, such as a pipe whose reader has gone, ends the check, as further
        // presses could reach nobody.
        if (!context.out) {
            break;
        }
        if (context.clock.now() >= nextRefresh) {
            nextRefresh = context.clock.now() + kRefreshPeriod;
            std::vector<CliDevice> fresh = attachedDevices(context.backend, memory);
            // Listening is restarted only when the set of devices changed, so a steady check isn't
            // interrupted at every refresh.
            if (!samePaths(fresh, devices)) {
                devices = std::move(fresh);
                listenTo(context, devices, queue);
            }
        }
    }
    // Comes before every way out below, since the callback writes into the queue that ends with
    // this function.
    context.backend.stopListening();
    // The signal goes first, so a check stopped by the user isn't reported as timed out when its
    // count was still open.
    if (const int signal = context.stopSignal.load()) {
        return endCheck(context, "interrupted", kExitBySignalBase + signal, shown, {});
    }
    if (count && shown < *count) {
        return endCheck(context, "timed-out", kExitNotAllConfirmed, shown,
                        fill(text(Text::CheckTimedOut, context.language),
                             {std::to_string(shown), std::to_string(*count)}));
    }
    return endCheck(context, "ok", kExitAllConfirmed, shown, {});
}

int runKeys(CliContext& context) {
    const std::vector<KeyNames::Entry> keys = context.keys.assignableKeys(context.language);
    if (context.json) {
        json document = envelope("keys", "ok", kExitAllConfirmed);
        document["keys"] = json::array();
        for (const KeyNames::Entry& key : keys) {
            // The bare usage serves as a keycode without modifiers, so each entry has the same
            // form as a key in the other documents, with an empty list of modifiers.
            document["keys"].push_back(jsonKey(context, key.usage));
        }
        printJson(context.out, document);
        return kExitAllConfirmed;
    }
    for (const KeyNames::Entry& key : keys) {
        context.out << hex(key.usage, 2) << "  " << key.name << "\n";
    }
    context.out.flush();
    return kExitAllConfirmed;
}

} // namespace zelvo
