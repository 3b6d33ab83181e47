#pragma once

#include "localization.h"
#include "programming_run_rules.h"

#include <optional>
#include <string>
#include <vector>

namespace zelvo {

enum class CliCommand { None, Help, Version, List, Program, Check, Report };

struct CliOptions {
    CliCommand command = CliCommand::None;
    bool json = false;
    bool simulated = false;
    std::optional<Language> language;  // --language; otherwise ZELVO_LANGUAGE or the system's decides
    KeyAssignment assignment;          // program only
    std::string assignmentFile;        // program --from: the assignment comes from this saved file instead
};

struct CommandLine {
    CliOptions options;
    std::string error;  // a usage error in the chosen language; empty when the line is good
};

// `arguments` without the program name. Options may stand before or after the command, also as "--name=value".
// `fallback` is the language of the messages when the line has no good --language.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, Language fallback);

} // namespace zelvo
