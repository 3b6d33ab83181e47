#include "hid_backend_linux.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace zelvo {

namespace {

// "failed: No such device (0x13)": the code in hex, as the window's run detail picks it out of the text.
std::string failureText(int errorNumber) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%x", static_cast<unsigned>(errorNumber));
    return std::string(std::strerror(errorNumber)) + " (" + code + ")";
}

bool isFootSwitch(const HidDeviceInfo& device) {
    return device.productId == kProductCurrent || device.productId == kProductOlder;
}

constexpr const char* kRuleFile = "70-zelvo.rules";
constexpr std::array<const char*, 3> kRuleDirectories = {"/etc/udev/rules.d", "/usr/lib/udev/rules.d",
                                                         "/lib/udev/rules.d"};

// udev's rules and database lie beside the sysfs tree: "" for /sys, the prepared root for <root>/sys.
std::string systemRootOf(const std::string& sysRoot) {
    const std::string sys = "/sys";
    const bool endsInSys =
        sysRoot.size() >= sys.size() && sysRoot.compare(sysRoot.size() - sys.size(), sys.size(), sys) == 0;
    return endsInSys ? sysRoot.substr(0, sysRoot.size() - sys.size()) : std::string();
}

} // namespace

LinuxHidBackend::LinuxHidBackend(std::string sysRoot, std::string devRoot,
                                 std::shared_ptr<const EvdevQueries> queries, RunClock& clock)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), queries_(std::move(queries)), clock_(clock),
      listener_(sysRoot_, devRoot_, queries_, clock_) {}

LinuxHidBackend::~LinuxHidBackend() { stopListening(); }

bool LinuxHidBackend::ensureInputAccess(std::string& message) {
    message.clear();
    // The nodes the backend opens: the event nodes for reading the pedals, the hidraw node for writing the
    // lamps. The udev rule grants both together; a half grant would let the live check work and programming fail.
    for (const HidDeviceInfo& device : listDevices()) {
        const auto hidDirectory = isFootSwitch(device) ? findHidDirectory(sysRoot_, device.path) : std::nullopt;
        if (!hidDirectory) {
            continue;
        }
        std::vector<std::pair<DeviceNode, int>> needed;
        for (const EvdevNode& node : evdevNodesOf(sysRoot_, devRoot_, *hidDirectory)) {
            needed.emplace_back(DeviceNode{node.node, node.sysDirectory}, R_OK);
        }
        if (const auto hidraw = hidrawNodeOf(sysRoot_, devRoot_, *hidDirectory)) {
            needed.emplace_back(*hidraw, W_OK);
        }
        for (const auto& [node, mode] : needed) {
            if (::access(node.node.c_str(), mode) != 0) {
                message = "no access to " + node.node + ": " + whyNoAccess(node);
                return false;
            }
        }
    }
    return true;
}

// udev gives the nodes to the user of the session at the local seat once the rule has tagged them; the rule
// applies to devices that appear (or are triggered) after it was installed.
std::string LinuxHidBackend::whyNoAccess(const DeviceNode& node) const {
    const std::string root = systemRootOf(sysRoot_);
    const bool ruleInstalled = std::any_of(kRuleDirectories.begin(), kRuleDirectories.end(), [&](const char* dir) {
        return ::access((root + dir + "/" + kRuleFile).c_str(), F_OK) == 0;
    });
    if (!ruleInstalled) {
        return std::string("the udev rule for zelvo devices (") + kRuleFile + ") is not installed";
    }
    const auto number = readAttribute(node.sysDirectory + "/dev");
    const auto database = number ? readFileBytes(root + "/run/udev/data/c" + *number) : std::nullopt;
    // One "key:value" per line; G: are the tags the rules gave, Q: those still current.
    const std::string lines = "\n" + (database ? std::string(database->begin(), database->end()) : "") + "\n";
    if (lines.find("\nG:uaccess\n") == std::string::npos && lines.find("\nQ:uaccess\n") == std::string::npos) {
        return "the device was plugged in before the udev rule was installed; plug it in again";
    }
    return "access goes to the session at the computer's own seat, and this session is not it "
           "(a remote or inactive login)";
}

std::vector<HidDeviceInfo> LinuxHidBackend::listDevices() { return findLinuxHidDevices(sysRoot_); }

// Exclusive access keeps the console's and the LED class's lamp changes away, but the desktop writes its lamp
// changes to the event node itself, past the grab. The input core passes every change on to the listening
// handles, which is looked at after each hold; its lamp state, looked at once more at the end, shows a change
// that nobody listened for. Either spoils the write, which still plays to its end.
void LinuxHidBackend::writeLedSequences(std::vector<LampWrite>& writes, std::int32_t stepMs, std::int32_t firstStepMs,
                                        const LampWritesProgress& progress) {
    struct Watched {
        LampChannel channel;
        std::optional<std::uint64_t> changesBefore;
        std::optional<std::uint8_t> kernelBefore;
        std::unique_ptr<HidrawLampOutlet> outlet;
    };
    std::vector<Watched> watched(writes.size());
    std::vector<LampPlay> plays;
    for (std::size_t w = 0; w < writes.size(); ++w) {
        const std::string path = writes[w].device.path;
        Watched& each = watched[w];
        each.channel = lampChannelOf(writes[w].device);
        each.changesBefore = listener_.lampChangesOf(path);
        each.kernelBefore = kernelLampState(each.channel, *queries_);
        const std::optional<std::uint64_t> before = each.changesBefore;
        each.outlet = std::make_unique<HidrawLampOutlet>(
            each.channel, [this, path, before] { return listener_.lampChangesOf(path) == before; });
        plays.push_back(LampPlay{each.outlet.get(), &writes[w].states, writes[w].control, {}});
    }
    playLampSequences(plays, LampTiming{stepMs, firstStepMs}, clock_, progress, LampThreads::OnePerSequence);
    for (std::size_t w = 0; w < writes.size(); ++w) {
        endWrite(writes[w], watched[w].channel, watched[w].changesBefore, watched[w].kernelBefore, plays[w].result);
    }
}

void LinuxHidBackend::endWrite(LampWrite& write, const LampChannel& channel,
                               std::optional<std::uint64_t> changesBefore, std::optional<std::uint8_t> kernelBefore,
                               LampPlayResult result) {
    const HidDeviceInfo& device = write.device;
    const std::vector<std::uint8_t>& states = write.states;
    std::string& error = write.error;
    error.clear();
    write.written = false;
    const auto kernelAfter = kernelLampState(channel, *queries_);
    if (result.lastSet) {
        const std::lock_guard<std::mutex> lock(lampsLeftMutex_);
        lampsLeft_[device.path] = LampsLeft{*result.lastSet, kernelAfter};
    }
    if (result.failure == 0 && !result.spoiledAt &&
        (listener_.lampChangesOf(device.path) != changesBefore || kernelAfter != kernelBefore)) {
        result.spoiledAt = states.empty() ? 0 : states.size() - 1;
    }
    if (result.failure != 0) {
        error = "writing the LED sequence to " + device.path + " failed: " + failureText(result.failure);
        return;
    }
    if (result.spoiledAt) {
        std::cerr << "Lamps changed by another program during state " << *result.spoiledAt << '\n';
        error = lampsChangedError(device.path);  // the run gives such an attempt its retry
        return;
    }
    write.written = true;
}

// The probe has to reach the device without changing its lamps: a changed lamp could be a clock step, or the
// start symbol, to firmware that reads them. So it sends what the device shows now.
bool LinuxHidBackend::probeLedChannel(const HidDeviceInfo& device, std::string& error) {
    error.clear();
    const LampChannel channel = lampChannelOf(device);
    const auto kernelLamps = kernelLampState(channel, *queries_);
    if (!kernelLamps || !sendLampsWithin(channel, lampsShownBy(device, *kernelLamps), kProbeBound)) {
        error = "the device did not answer its programming channel";
        return false;
    }
    return true;
}

// A change of the input core's lamps that was undone before the probe goes unnoticed; the device then shows the
// input core's lamps, and the probe sends the sequence's last state instead.
std::uint8_t LinuxHidBackend::lampsShownBy(const HidDeviceInfo& device, std::uint8_t kernelLamps) const {
    const std::lock_guard<std::mutex> lock(lampsLeftMutex_);
    const auto left = lampsLeft_.find(device.path);
    if (left != lampsLeft_.end() && left->second.kernelThen == kernelLamps) {
        return left->second.shown;
    }
    return kernelLamps;
}

bool LinuxHidBackend::startListening(const std::vector<HidDeviceInfo>& devices, const DeviceReportCallback& onReport,
                                     std::string& error) {
    return listener_.start(devices, onReport, error);
}

void LinuxHidBackend::stopListening() { listener_.stop(); }

bool LinuxHidBackend::takeExclusiveAccess(std::string& error) { return listener_.takeExclusiveAccess(error); }

bool LinuxHidBackend::listen(const std::vector<HidDeviceInfo>& devices, std::int32_t timeoutMs,
                             const DeviceReportCallback& onReport, std::string& error) {
    return listener_.listen(devices, timeoutMs, onReport, error);
}

LampChannel LinuxHidBackend::lampChannelOf(const HidDeviceInfo& device) const {
    LampChannel channel;
    const auto hidDirectory = findHidDirectory(sysRoot_, device.path);
    if (!hidDirectory) {
        return channel;
    }
    channel.hidraw = hidrawNodeOf(sysRoot_, devRoot_, *hidDirectory);
    if (const auto descriptor = readFileBytes(*hidDirectory + "/report_descriptor")) {
        channel.report = lampOutputReport(*descriptor);
    }
    for (const EvdevNode& node : evdevNodesOf(sysRoot_, devRoot_, *hidDirectory)) {
        if (node.hasLamps) {
            channel.lampEvents = node;
            break;
        }
    }
    return channel;
}

LampSelfTest LinuxHidBackend::testLampChannel(const HidDeviceInfo& device, const std::vector<HidDeviceInfo>& others) {
    LampSelfTest result;
    const LampChannel channel = lampChannelOf(device);
    const auto kernelLamps = kernelLampState(channel, *queries_);
    if (!channel.hidraw || !channel.report || !kernelLamps) {
        result.failures.push_back({"open", 0});
        return result;
    }
    const std::uint8_t before = lampsShownBy(device, *kernelLamps);
    result.before = before;
    struct Watched {
        const std::string& path;
        LampChannel channel;
        std::uint8_t lamps;
    };
    std::vector<Watched> watched;
    for (const HidDeviceInfo& other : others) {
        LampChannel otherChannel = lampChannelOf(other);
        if (const auto lamps = kernelLampState(otherChannel, *queries_)) {
            watched.push_back({other.path, std::move(otherChannel), *lamps});
        }
    }
    result.othersWatched = watched.size();
    result.toggleSent = sendLampsWithin(channel, static_cast<std::uint8_t>(before ^ 0x04), kProbeBound);
    if (!result.toggleSent) {
        result.failures.push_back({"hidraw write", 0});
    } else {
        for (const Watched& other : watched) {
            if (kernelLampState(other.channel, *queries_) != other.lamps) {
                result.othersChanged.push_back(other.path);
            }
        }
    }
    result.putBack = sendLampsWithin(channel, before, kProbeBound);
    if (!result.putBack) {
        result.failures.push_back({"hidraw write", 0});
    }
    return result;
}

std::string LinuxHidBackend::name() const {
    return "linux (sysfs, hidraw, evdev)";
}

DeviceAccessDetails LinuxHidBackend::accessDetails(const HidDeviceInfo& device) {
    DeviceAccessDetails details;
    details.paths.push_back(device.path);
    const LampChannel channel = lampChannelOf(device);
    if (channel.hidraw) {
        details.paths.push_back(channel.hidraw->node);
    }
    if (const auto hidDirectory = findHidDirectory(sysRoot_, device.path)) {
        for (const EvdevNode& node : evdevNodesOf(sysRoot_, devRoot_, *hidDirectory)) {
            details.paths.push_back(node.node);
        }
    }
    if (!channel.report) {
        details.lampReport = "no output report with the three lock lamps in the report descriptor";
        return details;
    }
    const LampReport& report = *channel.report;
    details.lampReport = "output report id " + std::to_string(report.reportId) + ", " +
                         std::to_string(report.dataBytes) + " byte(s): Num Lock bit " +
                         std::to_string(report.numLockBit) + ", Caps Lock bit " + std::to_string(report.capsLockBit) +
                         ", Scroll Lock bit " + std::to_string(report.scrollLockBit);
    return details;
}

std::unique_ptr<HidBackend> createHidBackend() { return std::make_unique<LinuxHidBackend>(); }

} // namespace zelvo
