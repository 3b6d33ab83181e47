#pragma once

#include "localization.h"
#include "programming_run_rules.h"

#include <istream>
#include <string>

namespace zelvo {

// The version this program writes and the newest it reads.
constexpr int kAssignmentFormatVersion = 1;

enum class AssignmentFileProblem {
    None,
    Unreadable,  // the file could not be opened or read
    Damaged,     // not JSON, or cut off
    Foreign,     // JSON, but not an assignment of this program
    Newer,       // written by a newer version of the format
    Invalid,     // our format, but a field is missing or out of range
};

struct AssignmentFileRead {
    KeyAssignment assignment;  // all zero unless `problem` is None
    AssignmentFileProblem problem = AssignmentFileProblem::None;
    int fileVersion = 0;  // the version the file names, where it names one
    std::string detail;   // English: what exactly is wrong
};

// The file's text for `assignment`: format name and version, press and release each as usage, modifier names
// and the label a person reads, and the repeat flag.
std::string assignmentJson(const KeyAssignment& assignment);
AssignmentFileRead parseAssignmentJson(const std::string& json);

// `path` is UTF-8. Writing goes through a temporary file beside the target, so a failed save leaves an earlier
// file whole; `error` says why it failed (English).
AssignmentFileRead readAssignmentFile(const std::string& path);
// The same from a stream that need not be a file (standard input, a pipe).
AssignmentFileRead readAssignment(std::istream& in);
bool writeAssignmentFile(const std::string& path, const KeyAssignment& assignment, std::string& error);

// The message for a file that was not taken, in `language`, naming the file as `fileName`; the English detail
// follows on a line of its own.
std::string assignmentProblemMessage(const AssignmentFileRead& read, const std::string& fileName, Language language);
std::string assignmentNotWrittenMessage(const std::string& fileName, const std::string& error, Language language);

} // namespace zelvo
