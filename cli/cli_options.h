#pragma once

#include "assignment_file.h"
#include "key_parser.h"
#include "localization.h"
#include "programming_run_rules.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

enum class CliCommand { None, Help, Version, List, Program, Check, Keys, Report, Name, SelfTest };

struct CliOptions {
    CliCommand command = CliCommand::None;
    CliCommand helpFor = CliCommand::None;  // Help: the command whose help is asked for
    bool json = false;
    bool simulated = false;
    std::optional<Language> language;  // --language; otherwise ZELVO_LANGUAGE or the system's decides
    KeyAssignment assignment;          // program: the keys of the first pedal named
    std::map<int, KeyAssignment> pedals;  // program: every pedal named (from 1; --pedal N, else 1) and its keys
    std::optional<int> pedalCount;     // program --pedals
    std::vector<std::string> deviceSerials;  // program and selftest --device: only these devices
    bool anyKeyboard = false;          // selftest --keyboard: another keyboard, when no foot switch is there
    std::string nameSerial;            // name SERIAL TEXT
    std::string nameText;
    std::string assignmentFile;        // program --from: the whole assignment comes from this saved file
    std::optional<AssignmentDocument> assignmentDocument;  // what that file holds, once read
    bool wait = false;                 // program: wait for another writer instead of refusing
    std::optional<int> count;          // check: end after this many presses
    std::optional<std::chrono::milliseconds> timeout;  // check: end after this long
};

struct CommandLine {
    CliOptions options;
    // A usage error in the chosen language, its last line the hint to --help; empty when the line is good.
    std::string error;
};

// `arguments` without the program name. Global options may stand before or after the command; "--" ends the
// options. `fallback` is the language of the messages when the line has no good --language.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, Language fallback, const KeyNames& keys);

// The help text for `command` (None: the whole program's).
std::string helpText(CliCommand command, Language language);

} // namespace zelvo
