/*
 * Collects facts about the program, the system, the keyboard devices and the last run, and renders
 * them as JSON or as plain text. gatherSupportReport does the asking and fills a SupportReport;
 * the two renderers work from that record alone and do not touch the backend. Both take the
 * verdicts and the end of the run from the same helpers, so a device has the same verdict word in
 * either form.
 */
#include "support_report.h"

#include "zelvo_version.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>

namespace zelvo {
namespace {

using nlohmann::json;

// These two open the JSON document in the shape checkEnvelope accepts: a format string and a whole
// version from 1 up.
constexpr const char* kReportFormat = "zelvo-support-report";
constexpr int kReportVersion = 1;

// A negative value stands for one that is not known. `digits` is the least number of digits,
// padded with zeros: 5 with four digits gives "0x0005", and a longer value is not cut.
std::string hex(int value, int digits) {
    if (value < 0) {
        return "unknown";
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

const char* runEndCode(RunEnd end) {
    switch (end) {
    case RunEnd::Finished: return "finished";
    case RunEnd::ChannelsNotAnswering: return "channels-not-answering";
    case RunEnd::Interrupted: return "interrupted";
    }
    // Reached only by a value outside the enumerators. Without a default label, a compiler that
    // checks switches over enums can point out a new enumerator that has no name here.
    return "unknown";
}

// The ids are written as hexadecimal strings, not numbers, so that an unknown one can appear as
// "unknown" in the same field.
json deviceJson(const ReportedDevice& device) {
    const DeviceCapability& capability = device.capability;
    return json{{"number", device.number},
                {"path", device.info.path},
                {"vendorId", hex(device.info.vendorId, 4)},
                {"productId", hex(device.info.productId, 4)},
                {"releaseNumber", hex(device.info.releaseNumber, 4)},
                {"usagePage", hex(device.info.usagePage, 2)},
                {"usage", hex(device.info.usage, 2)},
                {"serial", device.info.serialNumber},
                {"product", device.info.product},
                {"programmable", device.programmable},
                {"classification", capability.classification},
                {"requirement", capability.requirement},
                {"programmingMethod", capability.programmingMethod},
                {"generation", capability.generation},
                {"reasons", capability.evidence},
                {"accessPaths", device.access.paths},
                {"lampReport", device.access.lampReport}};
}

json runJson(const RunRecord& run) {
    json devices = json::array();
    // Devices and outcomes are paired by index. Should the lists differ in length, the shorter one
    // sets the end and the surplus entries are left out, while `attempted` and `confirmed` are
    // still written as recorded.
    for (std::size_t i = 0; i < run.devices.size() && i < run.outcomes.size(); ++i) {
        devices.push_back(json{{"path", run.devices[i].path},
                               {"serial", run.devices[i].serialNumber},
                               {"verdict", verdictCode(run.outcomes[i], run.end)},
                               {"detail", run.outcomes[i].detail}});
    }
    return json{{"end", runEndCode(run.end)},
                {"attempted", run.attempted},
                {"confirmed", run.confirmed},
                {"devices", devices}};
}

} // namespace

// The four states named first decide alone, however the run ended. For the remaining ones the end
// of the run counts, and after an interruption also what the stop leaves on the device.
std::string verdictCode(const DeviceOutcome& outcome, RunEnd end) {
    switch (outcome.state) {
    case DeviceRunState::Verified: return "verified";
    case DeviceRunState::NotConfirmed: return "not-confirmed";
    case DeviceRunState::Failed: return "failed";
    case DeviceRunState::NotAnswering: return "not-answering";
    default: break;
    }
    // The run was not interrupted, so a device without a result of its own was not written. For
    // such a device `leaves` is looked at only after an interruption: MayHoldNew then gives
    // "interrupted-unconfirmed", but "not-written" when the run finished.
    if (end != RunEnd::Interrupted) {
        return "not-written";
    }
    // The same words as the command line's for a stopped run: what the device may hold, whatever its firmware.
    switch (outcome.leaves) {
    case StopLeaves::OldAssignment: break;
    case StopLeaves::MayHoldNew: return "interrupted-unconfirmed";
    case StopLeaves::MayHoldWrong: return "interrupted-may-hold-wrong";
    }
    return "interrupted";
}

SupportReport gatherSupportReport(HidBackend& backend, const std::string& program, std::optional<RunRecord> lastRun,
                                  const std::string& listenError) {
    SupportReport report;
    report.program = program;
    report.version = ZELVO_VERSION;
    report.build = ZELVO_BUILD_NUMBER;
    report.operatingSystem = operatingSystemDescription();
    report.backend = backend.name();
    // One call fills two fields: the result is the access itself, and the backend receives
    // `inputAccessReason` to put its explanation in.
    report.inputAccess = backend.ensureInputAccess(report.inputAccessReason);
    report.listenError = listenError;
    report.lastRun = std::move(lastRun);
    for (const HidDeviceInfo& info : backend.listDevices()) {
        // Other HID collections are skipped before numbering, so the reported numbers have no
        // gaps.
        if (!isKeyboardCollection(info)) {
            continue;
        }
        ReportedDevice device;
        // Taken before the device is appended, hence the plus one: the first device sees an empty
        // list and becomes 1.
        device.number = report.devices.size() + 1;
        device.info = info;
        device.capability = classifyDevice(info);
        // Derived from the capability set one line earlier, so the two steps cannot change places.
        device.programmable = isProgrammable(device.capability);
        device.access = backend.accessDetails(info);
        report.devices.push_back(std::move(device));
    }
    return report;
}

std::string supportReportJson(const SupportReport& report) {
    json devices = json::array();
    for (const ReportedDevice& device : report.devices) {
        devices.push_back(deviceJson(device));
    }
    // The library's default object type sorts its fields by name, so the order here is not the
    // order in the output. Without a last run the field stays present as null.
    const json document = {
        {"format", kReportFormat},
        {"version", kReportVersion},
        {"program", {{"name", report.program}, {"version", report.version}, {"build", report.build}}},
        {"operatingSystem", report.operatingSystem},
        {"backend", report.backend},
        {"inputAccess", {{"granted", report.inputAccess}, {"reason", report.inputAccessReason}}},
        {"listenError", report.listenError},
        {"devices", devices},
        {"lastRun", report.lastRun ? runJson(*report.lastRun) : json(nullptr)}};
    return document.dump() + "\n";  // one line, as every other document of the command line
}

// Shows the same record for a person to read. Empty strings are replaced by words such as "(none)"
// or "unknown", or their part is left out, where the JSON keeps them as empty strings.
std::string supportReportText(const SupportReport& report) {
    std::ostringstream out;
    out << report.program << " " << report.version << " (Build " << report.build << ")\n";
    out << "Operating system: " << report.operatingSystem << "\n";
    out << "Backend: " << report.backend << "\n";
    out << "Input access: " << (report.inputAccess ? "granted" : "denied");
    if (!report.inputAccessReason.empty()) {
        out << " (" << report.inputAccessReason << ")";
    }
    out << "\n";
    // The line appears only after a failed start of listening.
    if (!report.listenError.empty()) {
        out << "Listening failed: " << report.listenError << "\n";
    }
    out << "\nDevices: " << report.devices.size() << "\n";
    for (const ReportedDevice& device : report.devices) {
        const HidDeviceInfo& info = device.info;
        out << "#" << device.number << " " << (info.product.empty() ? "(no product string)" : info.product) << "\n";
        out << "  vendor " << hex(info.vendorId, 4) << ", product " << hex(info.productId, 4) << ", release "
            << hex(info.releaseNumber, 4) << ", serial " << (info.serialNumber.empty() ? "(none)" : info.serialNumber)
            << ", usage page " << hex(info.usagePage, 2) << ", usage " << hex(info.usage, 2) << "\n";
        out << "  classification: " << device.capability.classification << " ("
            << (device.programmable ? "programmable" : "not programmable") << ", requirement "
            << device.capability.requirement << ")\n";
        // These are the strings the JSON calls "reasons", one to a line and indented below the
        // classification they explain.
        for (const std::string& reason : device.capability.evidence) {
            out << "    " << reason << "\n";
        }
        for (const std::string& path : device.access.paths) {
            out << "  path: " << path << "\n";
        }
        out << "  lamp report: " << (device.access.lampReport.empty() ? "unknown" : device.access.lampReport) << "\n";
    }
    out << "\nLast run: ";
    // Has to come before the dereference below, as the optional may be empty; the report then ends
    // with "Last run: none".
    if (!report.lastRun) {
        out << "none\n";
        return out.str();
    }
    const RunRecord& run = *report.lastRun;
    // Gives, for example, "finished, 1 of 2 confirmed".
    out << runEndCode(run.end) << ", " << run.confirmed << " of " << run.attempted << " confirmed\n";
    // The same pairing by index as in runJson, again bounded by the shorter list, so both forms
    // show the same devices.
    for (std::size_t i = 0; i < run.devices.size() && i < run.outcomes.size(); ++i) {
        out << "  " << run.devices[i].path << " (serial "
            << (run.devices[i].serialNumber.empty() ? "none" : run.devices[i].serialNumber)
            << "): " << verdictCode(run.outcomes[i], run.end);
        if (!run.outcomes[i].detail.empty()) {
            out << " (" << run.outcomes[i].detail << ")";
        }
        out << "\n";
    }
    return out.str();
}

} // namespace zelvo
