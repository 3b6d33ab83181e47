#include "cli_commands.h"

#include "cli_texts.h"
#include "key_parser.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iomanip>
#include <mutex>
#include <sstream>

namespace zelvo {
namespace {

constexpr std::chrono::milliseconds kPollInterval(15);
constexpr std::chrono::milliseconds kRefreshPeriod(800);
constexpr int kBarWidth = 30;

std::string formatted(const char* pattern, const std::string& value) {
    const int size = std::snprintf(nullptr, 0, pattern, value.c_str());
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&out[0], out.size(), pattern, value.c_str());
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string formatted(const char* pattern, int value) {
    const int size = std::snprintf(nullptr, 0, pattern, value);
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&out[0], out.size(), pattern, value);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string summary(const char* pattern, int confirmed, int attempted) {
    const int size = std::snprintf(nullptr, 0, pattern, confirmed, attempted);
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&out[0], out.size(), pattern, confirmed, attempted);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string jsonString(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c == '\n') {
            out << "\\n";
        } else if (byte < 0x20) {
            out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << static_cast<int>(byte) << std::dec;
        } else {
            out << c;
        }
    }
    out << '"';
    return out.str();
}

std::string hex4(unsigned value) {
    std::ostringstream out;
    out << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << value;
    return out.str();
}

std::string deviceLabel(const CliDevice& device, Language language) {
    std::string label = "#" + std::to_string(device.number) + " " + rowText(device, language);
    if (!device.info.serialNumber.empty()) {
        label += " (" + std::string(cliText(CliText::DeviceSerial, language)) + " " + device.info.serialNumber + ")";
    }
    return label;
}

std::string jsonDevice(const CliDevice& device, Language language) {
    return "{\"number\": " + std::to_string(device.number) + ", \"path\": " + jsonString(device.info.path) +
           ", \"product\": " + jsonString(device.info.product) + ", \"serial\": " +
           jsonString(device.info.serialNumber) + ", \"rowText\": " + jsonString(rowText(device, language)) +
           ", \"programmable\": " + (device.programmable ? "true" : "false") + "}";
}

bool isKeyboardCollection(const HidDeviceInfo& info) {
    return info.usagePage == kUsagePageGenericDesktop && info.usage == kUsageKeyboard;
}

bool accessGranted(CliContext& context) {
    std::string message;
    if (context.backend.ensureInputAccess(message)) {
        return true;
    }
    context.err << formatted(cliText(CliText::NoAccess, context.language), message) << "\n";
    return false;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string all;
    for (const std::string& part : parts) {
        all += (all.empty() ? "" : separator) + part;
    }
    return all;
}

// --- program -----------------------------------------------------------------------------------------------

struct Verdict {
    std::string text;     // in the chosen language, as the window's row shows it
    std::string code;     // stable for scripts
    std::string detail;   // NotConfirmed only
};

Verdict verdictOf(const DeviceOutcome& outcome, RunEnd end, Language language) {
    switch (outcome.state) {
    case DeviceRunState::Verified:
        return {text(Text::Verified, language), "verified", {}};
    case DeviceRunState::NotConfirmed:
        return {std::string(text(Text::NotConfirmed, language)) + " (" + outcome.detail + ")", "not-confirmed",
                outcome.detail};
    case DeviceRunState::Failed:
        return {text(Text::Failed, language), "failed", {}};
    case DeviceRunState::NotAnswering:
        return {text(Text::NotAnswering, language), "not-answering", {}};
    default:
        if (end == RunEnd::Interrupted) {
            return {cliText(CliText::Interrupted, language), "interrupted", {}};
        }
        return {cliText(CliText::NotWritten, language), "not-written", {}};
    }
}

// Shows the run on the error stream: a bar with the seconds left on a terminal, plain lines otherwise.
class CliRunFrontEnd : public ProgrammingRunFrontEnd {
public:
    CliRunFrontEnd(CliContext& context, const std::vector<CliDevice>& devices) : context(context), devices(devices) {}

    bool keepGoing() override {
        context.dispatchPending();
        return !context.stopRequested.load();
    }

    void waitForAcknowledgement(RunTime deadline) override {
        context.dispatchPending();
        context.clock.sleepUntil(std::min(deadline, now() + kPollInterval));
    }

    RunTime now() override { return context.clock.now(); }

    void deviceStateChanged(std::size_t device, DeviceRunState state, const std::string& detail) override {
        const Language language = context.language;
        std::string shown;
        switch (state) {
        case DeviceRunState::CheckingChannel:
        case DeviceRunState::AwaitingAcknowledgement: shown = text(Text::Verifying, language); break;
        case DeviceRunState::Programming: shown = text(Text::Programming, language); break;
        case DeviceRunState::ResponseDiffers: shown = text(Text::ResponseDiffers, language); break;
        default: shown = verdictOf(DeviceOutcome{state, detail}, RunEnd::Finished, language).text; break;
        }
        line(device, shown);
        if (context.errIsTerminal && isVerdict(state)) {
            context.err << "\n";
            lineOpen = false;
        }
    }

    void writeStarted(std::size_t device, std::uint64_t total) override { writeProgress(device, 0, total); }

    void writeProgress(std::size_t device, std::uint64_t done, std::uint64_t total) override {
        if (!context.errIsTerminal) {
            return;  // a pipe gets the state lines only, not 174 steps per write
        }
        const int filled = total == 0 ? kBarWidth : static_cast<int>(done * kBarWidth / total);
        const std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
        line(device, bar + formatted(text(Text::ProgrammingSecondsLeft, context.language), secondsLeft(done, total)));
    }

    void finish() {
        if (context.errIsTerminal && lineOpen) {
            context.err << "\n";
        }
        context.err.flush();
    }

private:
    static bool isVerdict(DeviceRunState state) {
        return state == DeviceRunState::Verified || state == DeviceRunState::NotConfirmed ||
               state == DeviceRunState::Failed || state == DeviceRunState::NotAnswering;
    }

    // On a terminal the device's line is redrawn in place until its verdict.
    void line(std::size_t device, const std::string& shown) {
        const std::string content = deviceLabel(devices[device], context.language) + ": " + shown;
        if (context.errIsTerminal) {
            if (lineOpen && content == shownLine) {
                return;  // most steps leave the bar and the seconds as they were
            }
            context.err << "\r\x1b[K" << content;
            shownLine = content;
            lineOpen = true;
        } else {
            context.err << content << "\n";
        }
        context.err.flush();
    }

    CliContext& context;
    const std::vector<CliDevice>& devices;
    bool lineOpen = false;
    std::string shownLine;
};

void printRunResult(CliContext& context, const KeyAssignment& assignment, const std::vector<CliDevice>& all,
                    const std::vector<CliDevice>& programmable, const ProgrammingRunResult& result, int exitCode) {
    const Language language = context.language;
    std::vector<Verdict> verdicts;
    for (const CliDevice& device : all) {
        const auto at = std::find_if(programmable.begin(), programmable.end(),
                                     [&device](const CliDevice& p) { return p.number == device.number; });
        if (at == programmable.end()) {
            verdicts.push_back({cliText(CliText::NotWritten, language), "not-supported", {}});
        } else {
            verdicts.push_back(verdictOf(result.devices[static_cast<std::size_t>(at - programmable.begin())],
                                         result.end, language));
        }
    }
    if (!context.json) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            context.out << deviceLabel(all[i], language) << ": " << verdicts[i].text << "\n";
        }
        context.out.flush();
        return;
    }
    std::vector<std::string> devices;
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string entry = jsonDevice(all[i], language);
        entry.pop_back();
        entry += ", \"verdict\": " + jsonString(verdicts[i].code) + ", \"verdictText\": " +
                 jsonString(verdicts[i].text) + ", \"detail\": " + jsonString(verdicts[i].detail) + "}";
        devices.push_back(entry);
    }
    const Platform platform = context.platform;
    context.out << "{\"command\": \"program\", \"press\": " +
                       jsonString(assignment.press ? describeKeycode(assignment.press, platform, language) : "") +
                       ", \"release\": " +
                       jsonString(assignment.release ? describeKeycode(assignment.release, platform, language) : "") +
                       ", \"repeat\": " + (assignment.repeat ? "true" : "false") +
                       ", \"attempted\": " + std::to_string(result.attempted) +
                       ", \"confirmed\": " + std::to_string(result.confirmed) + ", \"exitCode\": " +
                       std::to_string(exitCode) + ", \"devices\": [" + joined(devices, ", ") + "]}\n";
    context.out.flush();
}

// --- check -------------------------------------------------------------------------------------------------

struct Press {
    HidDeviceInfo device;
    KeyReport report;
};

// Reports may come from a thread of the backend; the command prints them on its own.
class PressQueue {
public:
    void push(const HidDeviceInfo& device, const KeyReport& report) {
        std::lock_guard<std::mutex> lock(mutex);
        presses.push_back(Press{device, report});
    }
    std::deque<Press> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::deque<Press> taken;
        taken.swap(presses);
        return taken;
    }

private:
    std::mutex mutex;
    std::deque<Press> presses;
};

bool samePaths(const std::vector<CliDevice>& a, const std::vector<CliDevice>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CliDevice& x, const CliDevice& y) { return x.info.path == y.info.path; });
}

bool listenTo(CliContext& context, const std::vector<CliDevice>& devices, PressQueue& queue) {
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
        context.err << formatted(cliText(CliText::ListenFailed, context.language), error) << "\n";
        return false;
    }
    return true;
}

// The combination as the Check area shows it: a report with a key; Windows' AltGr comes with a Control.
void printPress(CliContext& context, const Press& press, const std::vector<CliDevice>& devices) {
    if (press.report.size() < 3 || press.report[2] == 0) {
        return;
    }
    std::uint8_t modifiers = modifiersFromReportByte(press.report[0]);
    const auto altGr = static_cast<std::uint8_t>(ModifierBit::AltGr);
    if (context.platform == Platform::Windows && (modifiers & altGr) != 0) {
        modifiers &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(ModifierBit::Control));
    }
    const Keycode keycode = makeKeycode(modifiers, press.report[2]);
    const std::string combination = describeKeycode(keycode, context.platform, context.language);
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&press](const CliDevice& d) { return d.info.path == press.device.path; });
    if (device == devices.end()) {
        return;  // a device unplugged since; its last reports are stale
    }
    if (context.json) {
        context.out << "{\"combination\": " << jsonString(combination) << ", \"keycode\": " << jsonString(hex4(keycode))
                    << ", \"device\": " << jsonDevice(*device, context.language) << "}\n";
    } else {
        context.out << combination << "    " << deviceLabel(*device, context.language) << "\n";
    }
    context.out.flush();
}

} // namespace

std::vector<CliDevice> attachedDevices(HidBackend& backend) {
    std::vector<CliDevice> devices;
    for (const HidDeviceInfo& info : backend.listDevices()) {
        if (!isKeyboardCollection(info)) {
            continue;
        }
        CliDevice device;
        device.number = devices.size() + 1;
        device.info = info;
        device.capability = info.productId == kProductCurrent
                                ? classifyModernKeyboard(info.releaseNumber, info.serialNumber)
                                : classifyLegacyNormalKeyboard(info.releaseNumber, info.serialNumber);
        device.programmable = isProgrammable(device.capability);
        devices.push_back(device);
    }
    return devices;
}

std::string rowText(const CliDevice& device, Language language) {
    if (device.programmable) {
        return device.info.product;
    }
    return std::string(text(Text::NotSupported, language)) + " - " + text(Text::MadeBefore2014, language);
}

int runList(CliContext& context) {
    if (!accessGranted(context)) {
        return kExitNoDevice;
    }
    const std::vector<CliDevice> devices = attachedDevices(context.backend);
    const Language language = context.language;
    if (context.json) {
        std::vector<std::string> entries;
        for (const CliDevice& device : devices) {
            std::vector<std::string> evidence;
            for (const std::string& reason : device.capability.evidence) {
                evidence.push_back(jsonString(reason));
            }
            std::string entry = jsonDevice(device, language);
            entry.pop_back();
            entry += ", \"classification\": " + jsonString(device.capability.classification) +
                     ", \"reasons\": [" + joined(evidence, ", ") + "]}";
            entries.push_back(entry);
        }
        context.out << "{\"command\": \"list\", \"devices\": [" << joined(entries, ", ") << "]}\n";
    } else {
        for (const CliDevice& device : devices) {
            // An unsupported device's row text says so already.
            const std::string kind =
                device.programmable ? std::string(": ") + cliText(CliText::Programmable, language) : "";
            context.out << deviceLabel(device, language) << kind << " [" << device.capability.classification << "]\n";
            for (const std::string& reason : device.capability.evidence) {
                context.out << "    " << reason << "\n";
            }
        }
    }
    context.out.flush();
    if (devices.empty()) {
        context.err << cliText(CliText::NoDevices, language) << "\n";
        return kExitNoDevice;
    }
    return kExitAllConfirmed;
}

int runProgram(CliContext& context, const KeyAssignment& assignment) {
    if (!accessGranted(context)) {
        return kExitNoDevice;
    }
    const std::vector<CliDevice> all = attachedDevices(context.backend);
    std::vector<CliDevice> programmable;
    std::copy_if(all.begin(), all.end(), std::back_inserter(programmable),
                 [](const CliDevice& device) { return device.programmable; });
    if (programmable.empty()) {
        context.err << cliText(all.empty() ? CliText::NoDevices : CliText::NoProgrammableDevices, context.language)
                    << "\n";
        return kExitNoDevice;
    }
    std::vector<HidDeviceInfo> infos;
    for (const CliDevice& device : programmable) {
        infos.push_back(device.info);
    }
    context.backend.stopListening();
    CliRunFrontEnd frontEnd(context, programmable);
    const ProgrammingRunResult result = runProgramming(context.backend, infos, assignment, frontEnd);
    frontEnd.finish();
    const bool allConfirmed =
        result.end == RunEnd::Finished && result.attempted > 0 && result.confirmed == result.attempted;
    const int exitCode = allConfirmed ? kExitAllConfirmed : kExitNotAllConfirmed;
    if (result.end == RunEnd::ChannelsNotAnswering) {
        context.err << text(Text::NotAnsweringHelp, context.language) << "\n";
    } else if (result.end == RunEnd::Finished && !allConfirmed) {
        context.err << summary(text(Text::SomeProgrammed, context.language), result.confirmed, result.attempted)
                    << "\n";
    }
    printRunResult(context, assignment, all, programmable, result, exitCode);
    return exitCode;
}

int runCheck(CliContext& context) {
    if (!accessGranted(context)) {
        return kExitNoDevice;
    }
    std::vector<CliDevice> devices = attachedDevices(context.backend);
    if (devices.empty()) {
        context.err << cliText(CliText::NoDevices, context.language) << "\n";
        return kExitNoDevice;
    }
    PressQueue queue;
    if (!listenTo(context, devices, queue)) {
        return kExitNoDevice;
    }
    context.err << cliText(CliText::CheckStarted, context.language) << "\n";
    context.err.flush();
    RunTime nextRefresh = context.clock.now() + kRefreshPeriod;
    while (!context.stopRequested.load()) {
        context.dispatchPending();
        context.clock.sleepUntil(context.clock.now() + kPollInterval);
        for (const Press& press : queue.take()) {
            printPress(context, press, devices);
        }
        if (context.clock.now() >= nextRefresh) {
            nextRefresh += kRefreshPeriod;
            std::vector<CliDevice> fresh = attachedDevices(context.backend);
            if (!samePaths(fresh, devices)) {
                devices = std::move(fresh);
                listenTo(context, devices, queue);
            }
        }
    }
    context.backend.stopListening();
    return kExitAllConfirmed;
}

} // namespace zelvo
