/*
 * Runs shell commands and collects their exit status and both output streams; the udev lookup uses
 * the same call and parses the text into a map.
 */
#include "guest_commands.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace zelvo {

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    const std::string errorFile = "/tmp/command-errors";
    // The pipe carries standard output alone, so standard error goes to a file, read back once
    // pclose has waited for the shell.
    FILE* pipe = ::popen((command + " 2>" + errorFile).c_str(), "r");
    if (!pipe) {
        return result;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    if (status != -1 && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    std::ifstream errors(errorFile);
    result.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return result;
}

std::map<std::string, std::string> udevProperties(const std::string& node) {
    // The result is ignored: if settling times out, the query still runs.
    runCommand("udevadm settle --timeout=60");
    std::map<std::string, std::string> properties;
    std::istringstream lines(runCommand("udevadm info --query=property --name=" + node).output);
    for (std::string line; std::getline(lines, line);) {
        // Only the first '=' splits, so "A=b=c" gives key "A" with value "b=c".
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            properties[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return properties;
}

} // namespace zelvo
