#include "assignment_file.h"

#include "localization.h"
#include "key_catalog.h"
#include "key_choice.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zelvo {
namespace {

using nlohmann::json;

constexpr const char* kFormatName = "zelvo-assignment";
// An assignment is a few hundred bytes; anything far larger is not one, and is not read into memory whole.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

struct ModifierName {
    ModifierBit bit;
    const char* name;
};

// Names that stay the same whatever the language or platform the file was written on.
constexpr std::array<ModifierName, 5> kModifierNames{{
    {ModifierBit::Gui, "Gui"},
    {ModifierBit::Control, "Control"},
    {ModifierBit::Alt, "Alt"},
    {ModifierBit::AltGr, "AltGr"},
    {ModifierBit::Shift, "Shift"},
}};

json keyJson(Keycode keycode) {
    if (keycode == 0) {
        return nullptr;
    }
    const std::uint8_t usage = static_cast<std::uint8_t>(keycode & 0xFF);
    json modifiers = json::array();
    for (const ModifierName& modifier : kModifierNames) {
        if (modifiersOf(keycode) & static_cast<std::uint8_t>(modifier.bit)) {
            modifiers.push_back(modifier.name);
        }
    }
    const std::string label = modifierPrefix(modifiersOf(keycode), Platform::Windows, Language::English) +
                              keyLabel(usage, Language::English);
    return json{{"usage", usage}, {"modifiers", modifiers}, {"label", label}};
}

AssignmentFileRead problem(AssignmentFileProblem kind, std::string detail, int version = 0) {
    AssignmentFileRead read;
    read.problem = kind;
    read.detail = std::move(detail);
    read.fileVersion = version;
    return read;
}

// Fills `keycode` from a key object, or says what is wrong with it.
std::string readKey(const json& document, const char* slot, Keycode& keycode) {
    keycode = 0;
    if (!document.contains(slot)) {
        return std::string("\"") + slot + "\" is missing";
    }
    const json& key = document.at(slot);
    if (key.is_null()) {
        return {};
    }
    if (!key.is_object()) {
        return std::string("\"") + slot + "\" is neither a key nor null";
    }
    const auto usage = key.find("usage");
    if (usage == key.end() || !usage->is_number_integer() || *usage < 0 || *usage > 0xFF ||
        !isAssignableUsage(usage->get<std::uint8_t>())) {
        return std::string("\"") + slot + ".usage\" is not a key a foot switch can be programmed with";
    }
    std::uint8_t modifiers = 0;
    const auto names = key.find("modifiers");
    if (names != key.end()) {
        if (!names->is_array()) {
            return std::string("\"") + slot + ".modifiers\" is not a list";
        }
        for (const json& name : *names) {
            const ModifierName* found = nullptr;
            for (const ModifierName& modifier : kModifierNames) {
                if (name.is_string() && name.get<std::string>() == modifier.name) {
                    found = &modifier;
                }
            }
            if (!found) {
                return std::string("\"") + slot + ".modifiers\" holds " + name.dump() +
                       ", not one of Gui, Control, Alt, AltGr, Shift";
            }
            modifiers |= static_cast<std::uint8_t>(found->bit);
        }
    }
    keycode = makeKeycode(modifiers, usage->get<std::uint8_t>());
    return {};
}

} // namespace

std::string assignmentJson(const KeyAssignment& assignment) {
    const json document = {{"format", kFormatName},
                           {"version", kAssignmentFormatVersion},
                           {"press", keyJson(assignment.press)},
                           {"release", keyJson(assignment.release)},
                           {"repeat", assignment.repeat}};
    return document.dump(2) + "\n";
}

AssignmentFileRead parseAssignmentJson(const std::string& text) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        return problem(AssignmentFileProblem::Damaged, "not valid JSON, or cut off");
    }
    if (!document.is_object() || !document.contains("format") || document.at("format") != kFormatName) {
        return problem(AssignmentFileProblem::Foreign, std::string("no \"format\": \"") + kFormatName + "\"");
    }
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_integer() || *version < 1) {
        return problem(AssignmentFileProblem::Invalid, "\"version\" is not a whole number from 1 up");
    }
    if (*version > kAssignmentFormatVersion) {
        const int newer = *version > 9999 ? 9999 : version->get<int>();
        return problem(AssignmentFileProblem::Newer, "format version " + std::to_string(newer), newer);
    }
    AssignmentFileRead read;
    read.fileVersion = version->get<int>();
    for (const auto& [slot, keycode] : {std::pair<const char*, Keycode*>{"press", &read.assignment.press},
                                        std::pair<const char*, Keycode*>{"release", &read.assignment.release}}) {
        const std::string wrong = readKey(document, slot, *keycode);
        if (!wrong.empty()) {
            return problem(AssignmentFileProblem::Invalid, wrong, read.fileVersion);
        }
    }
    const auto repeat = document.find("repeat");
    if (repeat == document.end() || !repeat->is_boolean()) {
        return problem(AssignmentFileProblem::Invalid, "\"repeat\" is not true or false", read.fileVersion);
    }
    read.assignment.repeat = repeat->get<bool>();
    if (read.assignment.press == 0 && read.assignment.release == 0) {
        return problem(AssignmentFileProblem::Invalid, "neither \"press\" nor \"release\" holds a key",
                       read.fileVersion);
    }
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
    error.clear();
    const std::filesystem::path target = std::filesystem::u8path(path);
    std::filesystem::path temporary = target;
    temporary += ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << assignmentJson(assignment);
        out.flush();
        if (!out) {
            error = "writing " + temporary.u8string() + " failed";
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        error = renamed.message();
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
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
