/*
 * Writes the support report to the command's output as JSON or text, and loads a whole assignment
 * into the options from a saved file or standard input.
 */
#include "cli_commands.h"

#include "assignment_file.h"
#include "support_report.h"

#include <iostream>

namespace zelvo {

int runReport(CliContext& context) {
    const SupportReport report = gatherSupportReport(context.backend, "zelvo-cli", std::nullopt, {});
    context.out << (context.json ? supportReportJson(report) : supportReportText(report));
    context.out.flush();
    return kExitAllConfirmed;
}

// Without a file name it returns true and changes nothing. On a read problem it writes one message
// to `err` and leaves `options` as it was.
bool takeAssignmentFile(CliOptions& options, Language language, std::ostream& err) {
    if (options.assignmentFile.empty()) {
        return true;
    }
    // "-" is standard input, as for most tools that read a file.
    const AssignmentFileRead read =
        options.assignmentFile == "-" ? readAssignment(std::cin) : readAssignmentFile(options.assignmentFile);
    if (read.problem != AssignmentFileProblem::None) {
        err << assignmentProblemMessage(read, options.assignmentFile, language) << "\n";
        return false;
    }
    options.assignment = read.assignment;
    options.assignmentDocument = read.document;
    return true;
}

} // namespace zelvo
