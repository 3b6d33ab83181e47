#include "device_memory.h"

#include "setup_json.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zelvo {
namespace {

using nlohmann::json;

constexpr const char* kFormatName = "zelvo-devices";
constexpr int kFormatVersion = 1;
// A record is a few hundred bytes; a desk has a handful of devices.
constexpr std::uintmax_t kLargestFile = 4 * 1024 * 1024;

DeviceMemoryRead problem(DeviceMemoryProblem kind, std::string detail) {
    DeviceMemoryRead read;
    read.problem = kind;
    read.detail = std::move(detail);
    return read;
}

// One device's record, or what is wrong with it.
std::string readDevice(const json& entry, const std::string& where, RememberedDevice& device) {
    if (!entry.is_object()) {
        return "\"" + where + "\" is not a device";
    }
    const auto serial = entry.find("serial");
    if (serial == entry.end() || !serial->is_string() || serial->get<std::string>().empty()) {
        return "\"" + where + ".serial\" is not a serial number";
    }
    device.serial = serial->get<std::string>();
    if (const std::string wrong = readOptionalName(entry, where, device.name); !wrong.empty()) {
        return wrong;
    }
    const auto count = entry.find("pedalCount");
    if (count != entry.end() && !count->is_null()) {
        if (!count->is_number_integer() || !isPedalCount(count->get<int>())) {
            return "\"" + where + ".pedalCount\" is not 1, 2, 3 or 8";
        }
        device.pedalCount = count->get<int>();
    }
    const auto held = entry.find("holds");
    bool known = false;
    for (HeldKeys kind : {HeldKeys::NotProgrammedHere, HeldKeys::Verified, HeldKeys::Unknown}) {
        if (held != entry.end() && *held == heldKeysCode(kind)) {
            device.held = kind;
            known = true;
        }
    }
    if (!known) {
        return "\"" + where + ".holds\" is not \"not-programmed-here\", \"verified\" or \"unknown\"";
    }
    const auto verified = entry.find("lastVerified");
    if (verified != entry.end() && !verified->is_null()) {
        const auto at = verified->is_object() ? verified->find("at") : verified->end();
        if (at == verified->end() || !at->is_string() || at->get<std::string>().empty()) {
            return "\"" + where + ".lastVerified.at\" is not a time";
        }
        device.verifiedAt = at->get<std::string>();
        if (!verified->contains("setup")) {
            return "\"" + where + ".lastVerified.setup\" is missing";
        }
        const std::string wrong = readSetup(verified->at("setup"), where + ".lastVerified.setup.", device.lastVerified);
        if (!wrong.empty()) {
            return wrong;
        }
    }
    if (device.held == HeldKeys::Verified && device.verifiedAt.empty()) {
        return "\"" + where + ".holds\" is \"verified\" without \"lastVerified\"";
    }
    return {};
}

// The damaged file under a name of its own, so that nothing is lost and the next save starts afresh.
std::string keepAside(const std::filesystem::path& file) {
    std::string stamp = utcTimestamp(std::chrono::system_clock::now());
    for (char& c : stamp) {
        c = c == ':' ? '-' : c;  // Windows allows no colon in a file name
    }
    for (int n = 0; n < 100; ++n) {
        std::filesystem::path aside = file;
        aside += ".damaged-" + stamp + (n == 0 ? std::string() : "-" + std::to_string(n));
        std::error_code error;
        if (std::filesystem::exists(aside, error)) {
            continue;
        }
        std::filesystem::rename(file, aside, error);
        return error ? std::string() : aside.u8string();
    }
    return {};
}

} // namespace

const char* heldKeysCode(HeldKeys held) {
    switch (held) {
    case HeldKeys::NotProgrammedHere: return "not-programmed-here";
    case HeldKeys::Verified: return "verified";
    case HeldKeys::Unknown: return "unknown";
    }
    return "?";
}

void PrintTo(HeldKeys held, std::ostream* out) {
    *out << heldKeysCode(held);
}

bool operator==(const RememberedDevice& a, const RememberedDevice& b) {
    return a.serial == b.serial && a.name == b.name && a.pedalCount == b.pedalCount && a.held == b.held &&
           a.verifiedAt == b.verifiedAt && (a.verifiedAt.empty() || a.lastVerified == b.lastVerified);
}

void PrintTo(const RememberedDevice& device, std::ostream* out) {
    *out << "{" << device.serial << " \"" << device.name << "\", " << device.pedalCount << " pedal(s), "
         << heldKeysCode(device.held);
    if (!device.verifiedAt.empty()) {
        *out << ", verified " << device.verifiedAt << ": ";
        PrintTo(device.lastVerified, out);
    }
    *out << "}";
}

const RememberedDevice* DeviceMemory::find(const std::string& serial) const {
    for (const RememberedDevice& device : devices) {
        if (device.serial == serial) {
            return &device;
        }
    }
    return nullptr;
}

RememberedDevice& DeviceMemory::at(const std::string& serial) {
    for (RememberedDevice& device : devices) {
        if (device.serial == serial) {
            return device;
        }
    }
    devices.push_back(RememberedDevice{});
    devices.back().serial = serial;
    return devices.back();
}

void DeviceMemory::recordVerified(const std::string& serial, const DeviceSetup& written, const std::string& when) {
    RememberedDevice& device = at(serial);
    device.held = HeldKeys::Verified;
    device.lastVerified = written;
    device.verifiedAt = when;
}

void DeviceMemory::recordUnconfirmed(const std::string& serial) {
    at(serial).held = HeldKeys::Unknown;
}

DeviceSetup completedSetup(const DeviceSetup& chosen, const RememberedDevice& remembered, std::vector<int>& unknown) {
    unknown.clear();
    DeviceSetup setup = chosen;
    setup.setPedalCount(std::max(chosen.pedalCount(), remembered.pedalCount));
    for (int pedal = 0; pedal < setup.pedalCount(); ++pedal) {
        const KeyAssignment given = chosen.pedal(pedal);
        if (given.press != 0 || given.release != 0) {
            continue;
        }
        if (remembered.knowsItsKeys() && pedal < remembered.lastVerified.pedalCount()) {
            setup.setPedal(pedal, remembered.lastVerified.pedal(pedal));
        } else {
            unknown.push_back(pedal + 1);
        }
    }
    return setup;
}

std::string utcTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string deviceMemoryJson(const DeviceMemory& memory) {
    json devices = json::array();
    for (const RememberedDevice& device : memory.devices) {
        json entry = {{"serial", device.serial},
                      {"name", device.name},
                      {"pedalCount", device.pedalCount == 0 ? json(nullptr) : json(device.pedalCount)},
                      {"holds", heldKeysCode(device.held)},
                      {"lastVerified", nullptr}};
        if (!device.verifiedAt.empty()) {
            entry["lastVerified"] = json{{"at", device.verifiedAt}, {"setup", setupJson(device.lastVerified)}};
        }
        devices.push_back(entry);
    }
    const json document = {{"format", kFormatName}, {"version", kFormatVersion}, {"devices", devices}};
    return document.dump(2) + "\n";
}

DeviceMemoryRead parseDeviceMemoryJson(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return problem(DeviceMemoryProblem::Damaged, "not valid JSON, or cut off");
    }
    int version = 0;
    std::string wrongEnvelope;
    if (checkEnvelope(document, kFormatName, version, wrongEnvelope) != EnvelopeCheck::Fine) {
        return problem(DeviceMemoryProblem::Damaged, wrongEnvelope);
    }
    DeviceMemoryRead read;
    if (version > kFormatVersion) {
        read.problem = DeviceMemoryProblem::Newer;
        read.detail = "format version " + std::to_string(version);
    }
    const auto devices = document.find("devices");
    if (devices == document.end() || !devices->is_array()) {
        return read.problem == DeviceMemoryProblem::Newer ? read
                                                          : problem(DeviceMemoryProblem::Damaged, "\"devices\" is not a list");
    }
    for (std::size_t i = 0; i < devices->size(); ++i) {
        RememberedDevice device;
        const std::string wrong = readDevice(devices->at(i), "devices[" + std::to_string(i) + "]", device);
        // What a newer version wrote may hold what this one does not know: that entry is left out, never
        // taken for damage.
        if (!wrong.empty() && read.problem == DeviceMemoryProblem::Newer) {
            continue;
        }
        if (!wrong.empty()) {
            return problem(DeviceMemoryProblem::Damaged, wrong);
        }
        if (read.memory.find(device.serial)) {
            return problem(DeviceMemoryProblem::Damaged, "\"devices[" + std::to_string(i) +
                                                             "].serial\" names a device a second time");
        }
        read.memory.devices.push_back(device);
    }
    return read;
}

std::string deviceMemoryPath(const std::string& file) {
#ifdef _WIN32
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (!appData || !*appData) {
        return {};
    }
    return (std::filesystem::path(appData) / L"zelvo Configurator" / std::filesystem::u8path(file)).u8string();
#else
    // The XDG base directory rules want an absolute path; a relative one is ignored.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (configHome && configHome[0] == '/') {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            return {};
        }
        base = std::filesystem::path(home) / ".config";
    }
    return (base / "zelvo-configurator" / file).u8string();
#endif
}

DeviceMemoryRead loadDeviceMemory(const std::string& path) {
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return error ? problem(DeviceMemoryProblem::Unreadable, error.message()) : DeviceMemoryRead{};
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        return problem(DeviceMemoryProblem::Unreadable, error.message());
    }
    DeviceMemoryRead read;
    if (size > kLargestFile) {
        read = problem(DeviceMemoryProblem::Damaged, "larger than " + std::to_string(kLargestFile) + " bytes");
    } else {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in) {
            return problem(DeviceMemoryProblem::Unreadable, "reading failed");
        }
        read = parseDeviceMemoryJson(content.str());
    }
    if (read.problem == DeviceMemoryProblem::Damaged) {
        read.keptAs = keepAside(file);
    }
    return read;
}

bool updateDeviceMemory(const std::string& path, const std::function<void(DeviceMemory&)>& change,
                        DeviceMemoryRead& read, std::string& error,
                        const std::function<void(ReplaceStep)>& beforeStep) {
    error.clear();
    if (path.empty()) {
        error = "the system names no folder for this program's settings";
        return false;
    }
    read = loadDeviceMemory(path);
    if (read.problem == DeviceMemoryProblem::Unreadable || read.problem == DeviceMemoryProblem::Newer) {
        error = "not written over a file that " +
                std::string(read.problem == DeviceMemoryProblem::Newer ? "a newer version wrote"
                                                                        : "could not be read") +
                " (" + read.detail + ")";
        return false;
    }
    if (read.problem == DeviceMemoryProblem::Damaged && read.keptAs.empty()) {
        error = "the damaged file could not be moved aside, so it is not written over";
        return false;
    }
    DeviceMemory memory = read.memory;
    change(memory);
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::u8path(path).parent_path(), made);
    if (made) {
        error = "making the folder failed: " + made.message();
        return false;
    }
    return replaceFileAtomically(path, deviceMemoryJson(memory), error, beforeStep);
}

std::string deviceMemoryProblemMessage(const DeviceMemoryRead& read, const std::string& fileName,
                                       Language language) {
    std::string message;
    switch (read.problem) {
    case DeviceMemoryProblem::None: return {};
    case DeviceMemoryProblem::Unreadable:
        message = fill(text(Text::DeviceMemoryUnreadable, language), {fileName});
        break;
    case DeviceMemoryProblem::Damaged:
        message = read.keptAs.empty()
                      ? fill(text(Text::DeviceMemoryDamagedNotMoved, language), {fileName})
                      : fill(text(Text::DeviceMemoryDamaged, language),
                             {fileName, std::filesystem::u8path(read.keptAs).filename().u8string()});
        break;
    case DeviceMemoryProblem::Newer:
        message = fill(text(Text::DeviceMemoryNewer, language), {fileName});
        break;
    }
    return message + "\n(" + read.detail + ")";
}

} // namespace zelvo
