#include "assignment_file.h"

#include "atomic_file.h"
#include "localization.h"
#include "setup_json.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zelvo {
namespace {

using nlohmann::json;

// Starts from a fresh result, so keys parsed before the failure do not reach the caller. Version 0
// stands for one not yet known.
AssignmentFileRead problem(AssignmentFileProblem kind, std::string detail, int version = 0) {
    AssignmentFileRead read;
    read.problem = kind;
    read.detail = std::move(detail);
    read.fileVersion = version;
    return read;
}

// Version 2's body: "setup" for every device and "devices" with setups of their own; at least one, and every
// setup with some key, since a setup without any would erase a device.
std::string readVersion2(const json& document, AssignmentDocument& read) {
    const auto forAll = document.find("setup");
    if (forAll != document.end() && !forAll->is_null()) {
        DeviceSetup setup;
        const std::string wrong = readSetup(*forAll, "setup.", setup);
        if (!wrong.empty()) {
            return wrong;
        }
        if (!setup.hasAnyKey()) {
            return "\"setup\" holds no key";
        }
        read.forAll = setup;
    }
    const auto devices = document.find("devices");
    if (devices != document.end()) {
        if (!devices->is_array()) {
            return "\"devices\" is not a list";
        }
        std::set<std::string> serials;
        for (std::size_t i = 0; i < devices->size(); ++i) {
            const json& device = devices->at(i);
            const std::string where = "devices[" + std::to_string(i) + "]";
            const auto serial = device.is_object() ? device.find("serial") : device.end();
            if (!device.is_object() || serial == device.end() || !serial->is_string() ||
                serial->get<std::string>().empty()) {
                return "\"" + where + ".serial\" is not a serial number";
            }
            if (!serials.insert(serial->get<std::string>()).second) {
                return "\"" + where + ".serial\" names a device a second time";
            }
            SerialSetup entry;
            entry.serial = serial->get<std::string>();
            if (const std::string wrong = readOptionalName(device, where, entry.name); !wrong.empty()) {
                return wrong;
            }
            if (!device.contains("setup")) {
                return "\"" + where + ".setup\" is missing";
            }
            const std::string wrong = readSetup(device.at("setup"), where + ".setup.", entry.setup);
            if (!wrong.empty()) {
                return wrong;
            }
            if (!entry.setup.hasAnyKey()) {
                return "\"" + where + ".setup\" holds no key";
            }
            read.perDevice.push_back(entry);
        }
    }
    if (!read.forAll && read.perDevice.empty()) {
        return "neither \"setup\" nor \"devices\" holds a setup";
    }
    return {};
}

constexpr const char* kFormatName = "zelvo-assignment";
// An assignment is a few hundred bytes; anything far larger is not one, and is not read into memory whole.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

} // namespace

bool operator==(const SerialSetup& a, const SerialSetup& b) {
    return a.serial == b.serial && a.name == b.name && a.setup == b.setup;
}

std::optional<DeviceSetup> AssignmentDocument::setupFor(const std::string& serial) const {
    for (const SerialSetup& device : perDevice) {
        if (device.serial == serial) {
            return device.setup;
        }
    }
    return forAll;
}

bool operator==(const AssignmentDocument& a, const AssignmentDocument& b) {
    return a.forAll == b.forAll && a.perDevice == b.perDevice;
}

void PrintTo(const AssignmentDocument& document, std::ostream* out) {
    *out << "{for all: ";
    if (document.forAll) {
        PrintTo(*document.forAll, out);
    } else {
        *out << "none";
    }
    for (const SerialSetup& device : document.perDevice) {
        *out << "; " << device.serial << " \"" << device.name << "\": ";
        PrintTo(device.setup, out);
    }
    *out << "}";
}

std::string assignmentJson(const KeyAssignment& assignment) {
    const json document = {{"format", kFormatName},
                           {"version", 1},
                           {"press", keyJson(assignment.press)},
                           {"release", keyJson(assignment.release)},
                           {"repeat", assignment.repeat}};
    return document.dump(2) + "\n";
}

std::string assignmentJson(const AssignmentDocument& document) {
    if (document.perDevice.empty() && document.forAll && document.forAll->pedalCount() == 1) {
        return assignmentJson(document.forAll->pedal(0));
    }
    json devices = json::array();
    for (const SerialSetup& device : document.perDevice) {
        devices.push_back(json{{"serial", device.serial}, {"name", device.name}, {"setup", setupJson(device.setup)}});
    }
    const json out = {{"format", kFormatName},
                      {"version", 2},
                      {"setup", document.forAll ? setupJson(*document.forAll) : json(nullptr)},
                      {"devices", devices}};
    return out.dump(2) + "\n";
}

AssignmentFileRead parseAssignmentJson(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return problem(AssignmentFileProblem::Damaged, "not valid JSON, or cut off");
    }
    int version = 0;
    std::string wrongEnvelope;
    switch (checkEnvelope(document, kFormatName, version, wrongEnvelope)) {
    case EnvelopeCheck::NotOurs:
        return problem(AssignmentFileProblem::Foreign, wrongEnvelope);
    case EnvelopeCheck::BadVersion:
        return problem(AssignmentFileProblem::Invalid, wrongEnvelope);
    case EnvelopeCheck::Fine:
        break;
    }
    if (version > kAssignmentFormatVersion) {
        return problem(AssignmentFileProblem::Newer, "format version " + std::to_string(version), version);
    }
    AssignmentFileRead read;
    read.fileVersion = version;
    if (read.fileVersion >= 2) {
        const std::string wrong = readVersion2(document, read.document);
        if (!wrong.empty()) {
            return problem(AssignmentFileProblem::Invalid, wrong, read.fileVersion);
        }
        read.assignment = read.document.forAll ? read.document.forAll->pedal(0)
                                               : read.document.perDevice.front().setup.pedal(0);
        return read;
    }
    KeyAssignment& pedal = read.assignment;
    const std::string wrong = readPedal(document, "", pedal);
    if (!wrong.empty()) {
        return problem(AssignmentFileProblem::Invalid, wrong, read.fileVersion);
    }
    if (pedal.press == 0 && pedal.release == 0) {
        return problem(AssignmentFileProblem::Invalid, "neither \"press\" nor \"release\" holds a key",
                       read.fileVersion);
    }
    read.document.forAll = DeviceSetup(pedal);
    return read;
}

AssignmentFileRead readAssignment(std::istream& in) {
    // Read up to one byte past the limit rather than asking for the size first: a pipe has none.
    std::string content(kLargestFile + 1, '\0');
    errno = 0;
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) {
        return problem(AssignmentFileProblem::Unreadable,
                       errno != 0 ? std::generic_category().message(errno) : std::string("reading failed"));
    }
    content.resize(static_cast<std::size_t>(in.gcount()));
    if (content.size() > kLargestFile) {
        return problem(AssignmentFileProblem::Foreign, "larger than " + std::to_string(kLargestFile) + " bytes");
    }
    return parseAssignmentJson(content);
}

AssignmentFileRead readAssignmentFile(const std::string& path) {
    errno = 0;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        // The system's reason: "Permission denied", "No such file or directory".
        return problem(AssignmentFileProblem::Unreadable,
                       errno != 0 ? std::generic_category().message(errno) : std::string("cannot be opened"));
    }
    return readAssignment(in);
}

bool writeAssignmentFile(const std::string& path, const KeyAssignment& assignment, std::string& error) {
    return replaceFileAtomically(path, assignmentJson(assignment), error);
}

bool writeAssignmentFile(const std::string& path, const AssignmentDocument& document, std::string& error) {
    return replaceFileAtomically(path, assignmentJson(document), error);
}

std::string assignmentProblemMessage(const AssignmentFileRead& read, const std::string& fileName, Language language) {
    std::string message;
    switch (read.problem) {
    case AssignmentFileProblem::None: return {};
    case AssignmentFileProblem::Unreadable:
        message = fill(text(Text::AssignmentUnreadable, language), {fileName});
        break;
    case AssignmentFileProblem::Damaged:
        message = fill(text(Text::AssignmentDamaged, language), {fileName});
        break;
    case AssignmentFileProblem::Foreign:
        message = fill(text(Text::AssignmentForeign, language), {fileName});
        break;
    case AssignmentFileProblem::Newer:
        message = fill(text(Text::AssignmentNewer, language),
                       {fileName, std::to_string(read.fileVersion), std::to_string(kAssignmentFormatVersion)});
        break;
    case AssignmentFileProblem::Invalid:
        message = fill(text(Text::AssignmentInvalid, language), {fileName});
        break;
    }
    return message + "\n(" + read.detail + ")";
}

std::string assignmentNotWrittenMessage(const std::string& fileName, const std::string& error, Language language) {
    return fill(text(Text::AssignmentNotWritten, language), {fileName}) + "\n(" + error + ")";
}

} // namespace zelvo
