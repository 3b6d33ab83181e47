#pragma once

#include "localization.h"
#include "programming_run_rules.h"

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// The newest version this program reads and writes. It writes version 1, which older versions read, whenever
// that says all: one pedal, the same for every device.
constexpr int kAssignmentFormatVersion = 2;

// One device's own setup in a file, found by its USB serial number string.
struct SerialSetup {
    std::string serial;
    std::string name;  // the name the user gave it, "" for none
    DeviceSetup setup;
};
bool operator==(const SerialSetup& a, const SerialSetup& b);

// What a saved assignment holds: a setup for every device, setups of devices by serial, or both (a device of
// the list gets its own, every other one the setup for all).
struct AssignmentDocument {
    std::optional<DeviceSetup> forAll;
    std::vector<SerialSetup> perDevice;

    // The setup the file gives the device with `serial`; none when it names neither that device nor all.
    std::optional<DeviceSetup> setupFor(const std::string& serial) const;
};
bool operator==(const AssignmentDocument& a, const AssignmentDocument& b);
void PrintTo(const AssignmentDocument& document, std::ostream* out);

enum class AssignmentFileProblem {
    None,
    Unreadable,  // the file could not be opened or read
    Damaged,     // not JSON, or cut off
    Foreign,     // JSON, but not an assignment of this program
    Newer,       // written by a newer version of the format
    Invalid,     // our format, but a field is missing or out of range
};

struct AssignmentFileRead {
    AssignmentDocument document;  // empty unless `problem` is None
    KeyAssignment assignment;     // pedal 1 of the setup for all, else of the first device's; for one-pedal callers
    AssignmentFileProblem problem = AssignmentFileProblem::None;
    int fileVersion = 0;  // the version the file names, where it names one
    std::string detail;   // English: what exactly is wrong
};

// The file's text for `assignment`: format name and version, press and release each as usage, modifier names
// and the label a person reads, and the repeat flag.
std::string assignmentJson(const KeyAssignment& assignment);
// Version 1 when the document is one pedal for every device, else version 2.
std::string assignmentJson(const AssignmentDocument& document);
AssignmentFileRead parseAssignmentJson(const std::string& json);

// `path` is UTF-8. Writing goes through a temporary file beside the target, so a failed save leaves an earlier
// file whole; `error` says why it failed (English).
AssignmentFileRead readAssignmentFile(const std::string& path);
// The same from a stream that need not be a file (standard input, a pipe).
AssignmentFileRead readAssignment(std::istream& in);
bool writeAssignmentFile(const std::string& path, const KeyAssignment& assignment, std::string& error);
bool writeAssignmentFile(const std::string& path, const AssignmentDocument& document, std::string& error);

// The message for a file that was not taken, in `language`, naming the file as `fileName`; the English detail
// follows on a line of its own.
std::string assignmentProblemMessage(const AssignmentFileRead& read, const std::string& fileName, Language language);
std::string assignmentNotWrittenMessage(const std::string& fileName, const std::string& error, Language language);

} // namespace zelvo
