#include "cli_options.h"

#include "cli_texts.h"
#include "key_parser.h"

#include <cstdio>

namespace zelvo {
namespace {

std::string format(const char* pattern, const std::string& value) {
    const int size = std::snprintf(nullptr, 0, pattern, value.c_str());
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(&out[0], out.size(), pattern, value.c_str());
    out.resize(static_cast<std::size_t>(size));
    return out;
}

std::string keyErrorMessage(const ParsedKey& parsed, const std::string& written, Language language) {
    switch (parsed.error) {
    case KeyParseError::None:
        return {};
    case KeyParseError::Empty:
        return format(cliText(CliText::KeyEmpty, language), written);
    case KeyParseError::UnknownName: {
        std::string names;
        for (const std::string& name : parsed.suggestions) {
            names += (names.empty() ? "\"" : ", \"") + name + "\"";
        }
        return format(cliText(CliText::KeyUnknown, language), parsed.token) + "\n" +
               format(cliText(CliText::KeyDidYouMean, language), names);
    }
    case KeyParseError::NoKey:
        return format(cliText(CliText::KeyNoKey, language), written);
    case KeyParseError::TwoKeys:
        return format(cliText(CliText::KeyTwoKeys, language), parsed.token);
    case KeyParseError::NotAssignable:
        return format(cliText(CliText::KeyNotAssignable, language), parsed.token);
    }
    return {};
}

// The first problem found; the message is composed once the language is known.
struct Problem {
    CliText text;
    std::string value;
    std::optional<ParsedKey> key;
};

class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments(arguments) {}

    CliOptions parse(std::optional<Problem>& problem) {
        for (index = 0; index < arguments.size() && !problem; ++index) {
            problem = take(arguments[index]);
        }
        if (!problem) {
            problem = checkCombination();
        }
        return options;
    }

private:
    std::optional<Problem> take(const std::string& argument) {
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            return takeCommand(argument);
        }
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> inlineValue;
        if (equals != std::string::npos) {
            inlineValue = argument.substr(equals + 1);
        }
        if (name == "--json") {
            options.json = true;
        } else if (name == "--simulated") {
            options.simulated = true;
        } else if (name == "--help") {
            options.command = CliCommand::Help;
        } else if (name == "--version") {
            options.command = CliCommand::Version;
        } else if (name == "--repeat") {
            options.assignment.repeat = true;
            programOptions.push_back(name);
        } else if (name == "--language" || name == "--press" || name == "--release" || name == "--from") {
            std::string value;
            if (inlineValue) {
                value = *inlineValue;
            } else if (index + 1 < arguments.size()) {
                value = arguments[++index];
            } else {
                return Problem{CliText::MissingValue, name, std::nullopt};
            }
            return takeValue(name, value);
        } else {
            return Problem{CliText::UnknownOption, argument, std::nullopt};
        }
        return std::nullopt;
    }

    std::optional<Problem> takeValue(const std::string& name, const std::string& value) {
        if (name == "--language") {
            if (value != "de" && value != "en") {
                return Problem{CliText::BadLanguage, value, std::nullopt};
            }
            options.language = value == "de" ? Language::German : Language::English;
            return std::nullopt;
        }
        programOptions.push_back(name);
        if (name == "--from") {
            options.assignmentFile = value;
            return std::nullopt;
        }
        const ParsedKey parsed = parseKeyCombination(value);
        if (parsed.error != KeyParseError::None) {
            return Problem{CliText::KeyUnknown, value, parsed};
        }
        (name == "--press" ? options.assignment.press : options.assignment.release) = parsed.keycode;
        return std::nullopt;
    }

    std::optional<Problem> takeCommand(const std::string& word) {
        if (options.command != CliCommand::None) {
            return Problem{CliText::UnknownCommand, word, std::nullopt};
        }
        if (word == "list") {
            options.command = CliCommand::List;
        } else if (word == "program") {
            options.command = CliCommand::Program;
        } else if (word == "check") {
            options.command = CliCommand::Check;
        } else if (word == "report") {
            options.command = CliCommand::Report;
        } else {
            return Problem{CliText::UnknownCommand, word, std::nullopt};
        }
        return std::nullopt;
    }

    std::optional<Problem> checkCombination() const {
        if (options.command == CliCommand::Help || options.command == CliCommand::Version) {
            return std::nullopt;
        }
        if (options.command == CliCommand::None) {
            return Problem{CliText::Usage, {}, std::nullopt};
        }
        if (options.command != CliCommand::Program && !programOptions.empty()) {
            return Problem{CliText::OptionNotForCommand, programOptions.front(), std::nullopt};
        }
        if (!options.assignmentFile.empty() &&
            (options.assignment.press != 0 || options.assignment.release != 0 || options.assignment.repeat)) {
            return Problem{CliText::FromWithKeys, {}, std::nullopt};
        }
        if (options.command == CliCommand::Program && options.assignment.press == 0 &&
            options.assignment.release == 0 && options.assignmentFile.empty()) {
            return Problem{CliText::MissingPress, {}, std::nullopt};
        }
        return std::nullopt;
    }

    const std::vector<std::string>& arguments;
    std::size_t index = 0;
    CliOptions options;
    std::vector<std::string> programOptions;
};

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, Language fallback) {
    std::optional<Problem> problem;
    CommandLine line;
    line.options = Parser(arguments).parse(problem);
    if (!problem) {
        return line;
    }
    const Language language = line.options.language.value_or(fallback);
    if (problem->key) {
        line.error = keyErrorMessage(*problem->key, problem->value, language);
    } else if (problem->text == CliText::Usage) {
        line.error = cliText(CliText::Usage, language);
    } else {
        line.error = format(cliText(problem->text, language), problem->value);
    }
    return line;
}

} // namespace zelvo
