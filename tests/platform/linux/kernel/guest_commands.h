#pragma once

#include <map>
#include <string>

// Programs of the guest's root that the tests run: Debian's udevadm, the installed package's zelvo-cli.
namespace zelvo {

struct CommandResult {
    int status = -1;  // the exit status; -1 when the program did not end normally
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs `command` through the shell and waits for it.
CommandResult runCommand(const std::string& command);

// What udev recorded for the device node `node` (`udevadm info --query=property`), after udev handled every
// event so far.
std::map<std::string, std::string> udevProperties(const std::string& node);

} // namespace zelvo
