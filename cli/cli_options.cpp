/*
 * Turns the command line into CliOptions, or into one localized error text. A scan of its own runs
 * first over the arguments before "--": it settles the JSON flag, the language and help or
 * version, then applies the conventions. Only then does CLI11 match subcommands and options, and
 * leftovers, pedals and limits are checked on the result. The pedal step scans the arguments
 * again, because CLI11 does not keep the order between different options. Reading stops at the
 * first problem, and the options filled in until then stay available to whoever reports it.
 */
#include "cli_options.h"

#include "localization.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace zelvo {
namespace {

// One row of the option table. The row tells the scan whether the next argument belongs to the
// option, and tells the error messages which command the option is for.
struct OptionSpec {
    const char* name;
    bool takesValue;
    CliCommand command;  // None: global
};

// An option needs a row here and also a registration in parseStructure. Without the row, the scan
// would not skip its value and the conventions would not be applied to it. findOption returns the
// first row with a name, so the two --device rows must agree on takesValue. The help and version
// options have no row because parse looks for them by name.
constexpr OptionSpec kOptions[] = {
    {"--json", false, CliCommand::None},       {"--simulated", false, CliCommand::None},
    {"--language", true, CliCommand::None},    {"--press", true, CliCommand::Program},
    {"--release", true, CliCommand::Program},  {"--repeat", false, CliCommand::Program},
    {"--wait", false, CliCommand::Program},    {"--count", true, CliCommand::Check},
    {"--timeout", true, CliCommand::Check},   {"--from", true, CliCommand::Program},
    {"--device", true, CliCommand::Program},   {"--pedals", true, CliCommand::Program},
    {"--pedal", true, CliCommand::Program},    {"--device", true, CliCommand::SelfTest},
    {"--keyboard", false, CliCommand::SelfTest},
};

// Options that count once per pedal: after a --pedal N they are that pedal's.
bool perPedal(const std::string& name) {
    // conventionProblem and takePedals both rely on this list, so that the rule on repeats and the
    // assignment to pedals cover the same options.
    return name == "--press" || name == "--release" || name == "--repeat";
}

const std::map<std::string, CliCommand>& commandWords() {
    // Built on first use and never changed afterwards, so the pointers that commandWord hands out
    // stay valid until the program ends.
    static const std::map<std::string, CliCommand> words{{"list", CliCommand::List},
                                                         {"program", CliCommand::Program},
                                                         {"check", CliCommand::Check},
                                                         {"keys", CliCommand::Keys},
                                                         {"report", CliCommand::Report},
                                                         {"name", CliCommand::Name},
                                                         {"selftest", CliCommand::SelfTest}};
    return words;
}

const char* commandWord(CliCommand command) {
    // A linear search by value, as the map is keyed by the word.
    for (const auto& [word, value] : commandWords()) {
        if (value == command) {
            return word.c_str();
        }
    }
    // None, Help and Version have no word of their own; the program's name stands in for them.
    return "zelvo-cli";
}

// Expects the bare name, so callers cut off "=value" first. The pointer leads into the static
// table; null means that the name is not in it.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

// A message already in the right language, or a text and the values that fill it.
struct Problem {
    Text text;
    std::vector<std::string> values;
};

// What the user wrote, as a message shows it: control characters escaped (\x1B), and cut after a line's worth of
// text so that a mistake of 100,000 characters does not fill the terminal.
std::string shownInput(const std::string& written) {
    // Counted in bytes of the escaped text, where one control character takes four. A text of
    // exactly 60 plain characters is shown whole; with 61, the last one gives way to the ellipsis.
    constexpr std::size_t kShownBytes = 60;
    std::string shown;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, pass the test for "below 0x20" and be escaped as a control character.
        const auto byte = static_cast<unsigned char>(written[i]);
        // Cut between characters, never inside one of UTF-8's multi-byte sequences.
        if (shown.size() >= kShownBytes && (byte & 0xC0) != 0x80) {
            return shown + "…";
        }
        if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            // The high half of the byte gives the first digit, the low half the second: 0x0A
            // becomes \x0A.
            shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
        } else {
            shown += written[i];
        }
    }
    return shown;
}

// Values pass through shownInput before they are put into the sentence, so the cut and the escapes
// touch only what was inserted and never the localized text around it.
std::string filled(const Problem& problem, Language language) {
    std::vector<std::string> shown;
    for (const std::string& value : problem.values) {
        shown.push_back(shownInput(value));
    }
    return fill(text(problem.text, language), shown);
}

// The options before "--", split at "=".
struct Written {
    std::string name;
    std::optional<std::string> inlineValue;
    // Position of the option in the argument list; a value that was not written inline stands at
    // index + 1, if there is one.
    std::size_t index;
};

std::vector<Written> optionsBeforeTerminator(const std::vector<std::string>& arguments) {
    std::vector<Written> options;
    // Stops at the first "--" that is not skipped as an option's value.
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        const std::string& argument = arguments[i];
        // Bare words are passed over, and so is a lone "-", which is no option name.
        if (argument.size() < 2 || argument[0] != '-') {
            continue;
        }
        // Only the first "=" splits: "--press=a=b" gives the name "--press" and the value "a=b".
        // Without one, substr up to npos keeps the whole argument.
        const auto equals = argument.find('=');
        Written written{argument.substr(0, equals), std::nullopt, i};
        if (equals != std::string::npos) {
            written.inlineValue = argument.substr(equals + 1);
        }
        options.push_back(written);
        const OptionSpec* spec = findOption(written.name);
        // In "--press --json" the second word is skipped here, so it does not turn JSON on;
        // conventionProblem later finds a known option in the value's place and reports the
        // missing value.
        if (spec && spec->takesValue && !written.inlineValue) {
            ++i;  // its value, whatever it looks like
        }
    }
    return options;
}

// Exact and case-sensitive: "DE" or "de-DE" gives nothing, which takeLanguage turns into an error.
std::optional<Language> languageNamed(const std::string& value) {
    if (value == "de") {
        return Language::German;
    }
    if (value == "en") {
        return Language::English;
    }
    return std::nullopt;
}

// A first guess made without knowing which words are option values. parse needs it before CLI11
// has run; parseStructure replaces it with the subcommand that was matched.
CliCommand firstCommandWord(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != "--"; ++i) {
        const auto word = commandWords().find(arguments[i]);
        if (word != commandWords().end()) {
            return word->second;
        }
    }
    return CliCommand::None;
}

// The rules a script relies on that CLI11 leaves open: a switch takes no value at all (CLI11 would take
// "--repeat=true"), every option counts once (--press, --release and --repeat once per pedal, --device as often
// as there are devices), and a value-taking option is not followed by another option.
std::optional<Problem> conventionProblem(const std::vector<std::string>& arguments,
                                         const std::vector<Written>& options) {
    // Keys carry the pedal where the count is per pedal. "--press a --pedal 2 --press b" counts
    // "--press 1" and "--press 2" once each and passes; "--press a --pedal 1 --press b" counts
    // "--press 1" twice and is refused.
    std::map<std::string, int> seen;
    std::string pedal = "1";
    for (const Written& written : options) {
        const OptionSpec* spec = findOption(written.name);
        if (!spec) {
            continue;  // CLI11 names it
        }
        if (written.name == "--pedal") {
            // Kept as written, since it only serves as part of a key here; takePedals checks that
            // it is a number in range. A value missing at the end counts as empty and is reported
            // further down in the same pass.
            pedal = written.inlineValue.value_or(
                written.index + 1 < arguments.size() ? arguments[written.index + 1] : std::string());
            if (++seen["--pedal " + pedal] > 1) {
                return Problem{Text::RepeatedOption, {"--pedal " + pedal}};
            }
        } else if (perPedal(written.name)) {
            if (++seen[written.name + " " + pedal] > 1) {
                return Problem{Text::RepeatedOption, {written.name}};
            }
        } else if (written.name != "--device" && ++seen[written.name] > 1) {
            return Problem{Text::RepeatedOption, {written.name}};
        }
        if (!spec->takesValue && written.inlineValue) {
            return Problem{Text::SwitchTakesNoValue, {written.name}};
        }
        if (spec->takesValue && !written.inlineValue) {
            const std::size_t next = written.index + 1;
            // The part before "=" is looked up so that "--press --count=3" is caught as well as
            // "--press --count". Refusing "--" here also matters to parseStructure, which takes
            // the first "--" it finds as the terminator.
            if (next >= arguments.size() || arguments[next] == "--" || arguments[next].empty() ||
                findOption(arguments[next].substr(0, arguments[next].find('=')))) {
                return Problem{Text::MissingValue, {written.name}};
            }
        }
        if (spec->takesValue && written.inlineValue && written.inlineValue->empty()) {
            return Problem{Text::MissingValue, {written.name}};  // "--press=" or "--from="
        }
    }
    return std::nullopt;
}

std::optional<Problem> keyProblem(const ParsedKey& parsed, const std::string& written) {
    // Where one part of the combination is at fault, the message shows that token; where the text
    // as a whole yields no key, it shows the text as the user wrote it.
    switch (parsed.error) {
    case KeyParseError::None: return std::nullopt;
    case KeyParseError::Empty: return Problem{Text::KeyEmpty, {written}};
    case KeyParseError::UnknownName: return Problem{Text::KeyUnknown, {parsed.token}};
    case KeyParseError::NoKey: return Problem{Text::KeyNoKey, {written}};
    case KeyParseError::TwoKeys: return Problem{Text::KeyTwoKeys, {parsed.token}};
    case KeyParseError::NotAssignable: return Problem{Text::KeyNotAssignable, {parsed.token}};
    case KeyParseError::RepeatedModifier: return Problem{Text::KeyRepeatedModifier, {parsed.token}};
    }
    return std::nullopt;
}

class Parser {
public:
    // Both arguments are held by reference and must outlive the parser.
    Parser(const std::vector<std::string>& arguments, const KeyNames& keys) : arguments(arguments), keys(keys) {}

    // The first problem; `options` holds what was read up to it.
    std::optional<Problem> parse(CliOptions& options, std::string& message) {
        const std::vector<Written> written = optionsBeforeTerminator(arguments);
        // The loop below may still turn this into Help or Version. Help wins in either order: "-h
        // -V" keeps Help because of the condition on Version, and "-V -h" overwrites Version.
        options.command = firstCommandWord(arguments);  // named in a JSON error even when the line is wrong
        for (const Written& option : written) {
            options.json = options.json || option.name == "--json";
            if (option.name == "-h" || option.name == "--help") {
                options.command = CliCommand::Help;
            } else if ((option.name == "-V" || option.name == "--version") && options.command != CliCommand::Help) {
                options.command = CliCommand::Version;
            }
        }
        // Comes before help and the conventions, so that the help text and later problems already
        // use the language asked for.
        if (std::optional<Problem> problem = takeLanguage(written, options)) {
            return problem;
        }
        if (options.command == CliCommand::Help) {
            // options.command now says Help, so the command that help was asked about is searched
            // for again; "check --help" gives Check, "--help" alone gives None. Returning here
            // means a faulty line still gets its help.
            options.helpFor = firstCommandWord(arguments);
            return std::nullopt;
        }
        if (options.command == CliCommand::Version) {
            return std::nullopt;
        }
        // Has to precede parseStructure, which takes an empty string in count, timeout, pedals or
        // assignmentFile to mean that the option was not given. That holds only because empty
        // values are refused here.
        if (std::optional<Problem> problem = conventionProblem(arguments, written)) {
            return problem;
        }
        return parseStructure(options, message);
    }

    // Set only when a key did not parse; parseCommandLine takes the suggestions for a misspelt
    // name from it.
    std::optional<ParsedKey> badKey;

private:
    std::optional<Problem> takeLanguage(const std::vector<Written>& written, CliOptions& options) {
        // Only the first --language is read; a second one is left to conventionProblem to refuse.
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (written[i].name != "--language") {
                continue;
            }
            const std::size_t valueAt = written[i].index + 1;
            const std::string value =
                written[i].inlineValue.value_or(valueAt < arguments.size() ? arguments[valueAt] : std::string());
            // An unknown name, or no value at all, leaves the option unset, so that the complaint
            // itself appears in the fallback language.
            options.language = languageNamed(value);
            if (!options.language) {
                return Problem{Text::BadLanguage, {value}};
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<Problem> parseStructure(CliOptions& options, std::string& message) {
        CLI::App app("zelvo-cli");
        // Drops CLI11's built-in help flag, as help is dealt with in parse. Done before the
        // subcommands are added, since they would inherit it.
        app.set_help_flag();
        // Leftovers are collected instead of making CLI11 throw, so that extraProblem can word
        // them in the user's language.
        app.allow_extras();
        std::string language;
        std::vector<std::string> press;
        std::vector<std::string> release;
        std::vector<std::string> pedal;
        std::string pedals;
        int repeats = 0;
        std::string count;
        std::string timeout;
        app.add_flag("--json", options.json);
        app.add_flag("--simulated", options.simulated);
        app.add_option("--language", language);
        // None is allowed so that a missing command gets a message from here. With one as the
        // maximum, a second command word is left over and goes to extraProblem.
        app.require_subcommand(0, 1);
        // The pointers belong to `app` and are valid only as long as it lives.
        std::map<CliCommand, CLI::App*> commands;
        for (const auto& [word, command] : commandWords()) {
            // fallthrough lets the global options stand after the command word too, as in "list
            // --json".
            commands[command] = app.add_subcommand(word)->fallthrough()->allow_extras();
        }
        // Read here so that CLI11 knows them; which pedal each belongs to is read in order by takePedals.
        // One value per occurrence: a list option would take the words after it too.
        for (const auto& [name, values] : {std::pair<const char*, std::vector<std::string>*>{"--press", &press},
                                           {"--release", &release},
                                           {"--pedal", &pedal},
                                           {"--device", &options.deviceSerials}}) {
            commands[CliCommand::Program]->add_option(name, *values)->allow_extra_args(false);
        }
        // An integer makes this a counting flag, which suits a switch that may come once for each
        // pedal. Which pedals repeat is decided in takePedals.
        commands[CliCommand::Program]->add_flag("--repeat", repeats);
        commands[CliCommand::Program]->add_option("--pedals", pedals);
        commands[CliCommand::Program]->add_flag("--wait", options.wait);
        commands[CliCommand::Program]->add_option("--from", options.assignmentFile);
        // Shares its vector with program's --device. At most one subcommand is matched, so the two
        // never add to the same list.
        commands[CliCommand::SelfTest]->add_option("--device", options.deviceSerials)->allow_extra_args(false);
        commands[CliCommand::SelfTest]->add_flag("--keyboard", options.anyKeyboard);
        std::vector<std::string> naming;
        commands[CliCommand::Name]->add_option("words", naming);
        commands[CliCommand::Check]->add_option("--count", count);
        commands[CliCommand::Check]->add_option("--timeout", timeout);

        // Only what stands before "--" is read as options; what follows it is taken literally: as words of
        // "name", and by no other command.
        const auto terminator = std::find(arguments.begin(), arguments.end(), "--");
        // CLI11 takes arguments from the back of the vector, so they are handed over last first:
        // "program --press a -- b" becomes {"a", "--press", "program"}. Without a "--", the range
        // covers the whole line.
        std::vector<std::string> reversed(std::make_reverse_iterator(terminator), arguments.rend());
        try {
            app.parse(reversed);
        } catch (const CLI::ParseError& error) {
            message = error.what();  // a case the checks above do not foresee; CLI11 words it in English
            // This text only marks the failure; parseCommandLine prints the library's message in
            // its place.
            return Problem{Text::UnexpectedArgument, {}};
        }
        for (const auto& [command, sub] : commands) {
            if (sub->parsed()) {
                options.command = command;
            }
        }
        // Checked before the missing command, so that a mistyped word is named as an unknown
        // command instead of being answered with "no command given".
        if (std::optional<Problem> problem = extraProblem(app, commands, options.command)) {
            return problem;
        }
        // A "--" with nothing after it is accepted for every command.
        if (terminator != arguments.end() && terminator + 1 != arguments.end()) {
            if (options.command != CliCommand::Name) {
                return Problem{Text::UnexpectedArgument, {*(terminator + 1)}};
            }
            // Appended after the words CLI11 collected, which keeps the serial first: in "name S1
            // -- -left" the text is "-left", which would otherwise be read as an option.
            naming.insert(naming.end(), terminator + 1, arguments.end());
        }
        if (options.command == CliCommand::None) {
            return Problem{Text::MissingCommand, {}};
        }
        if (options.command == CliCommand::Program) {
            return takePedals(pedals, options);
        }
        if (options.command == CliCommand::Name) {
            // The words before and after "--" count together. An empty text, which removes a name,
            // still has to be given as an argument of its own.
            if (naming.size() != 2) {
                return Problem{Text::NameNeedsSerialAndText, {}};
            }
            options.nameSerial = naming[0];
            options.nameText = naming[1];
        }
        if (options.command == CliCommand::Check) {
            return takeCheckLimits(count, timeout, options);
        }
        if (options.command == CliCommand::SelfTest && options.anyKeyboard && !options.deviceSerials.empty()) {
            return Problem{Text::SelfTestKeyboardOrDevice, {}};
        }
        return std::nullopt;
    }

    static std::optional<Problem> extraProblem(const CLI::App& app, const std::map<CliCommand, CLI::App*>& commands,
                                               CliCommand command) {
        // Only the first leftover is reported, those of the main app ahead of those of the
        // subcommands.
        std::vector<std::string> extras = app.remaining();
        for (const auto& entry : commands) {
            const std::vector<std::string> more = entry.second->remaining();
            extras.insert(extras.end(), more.begin(), more.end());
        }
        if (extras.empty()) {
            return std::nullopt;
        }
        const std::string& first = extras.front();
        const std::string name = first.substr(0, first.find('='));
        // Goes first because the option itself is known and merely out of place: "list --count 3"
        // names --count and check, which helps more than calling it unknown.
        if (const OptionSpec* spec = findOption(name)) {
            return Problem{Text::OptionNotForCommand, {name, commandWord(spec->command)}};
        }
        if (first.size() > 1 && first[0] == '-') {
            return Problem{Text::UnknownOption, {first}};
        }
        // With no command, a stray word is taken as an attempt at one. The same goes for a second
        // command word, as in "list check"; in "list foo" the word is just an unexpected argument.
        if (command == CliCommand::None || commandWords().count(first) != 0) {
            return Problem{Text::UnknownCommand, {first}};
        }
        return Problem{Text::UnexpectedArgument, {first}};
    }

    // The value of the option written at `written`.
    std::string valueOf(const Written& written) const {
        return written.inlineValue.value_or(written.index + 1 < arguments.size() ? arguments[written.index + 1]
                                                                                : std::string());
    }

    // --press, --release and --repeat, in the order written: each belongs to the pedal of the last --pedal N
    // before it, pedal 1 before any.
    std::optional<Problem> takePedals(const std::string& pedals, CliOptions& options) {
        if (!pedals.empty()) {
            // A lambda is needed because std::stoi is overloaded and has a third, defaulted
            // parameter, so it does not fit the function pointer. <int> is spelled out because the
            // type cannot be deduced from a lambda.
            const std::optional<int> count =
                wholeNumber<int>(pedals, [](const std::string& t, std::size_t* end) { return std::stoi(t, end); });
            if (!count || !isPedalCount(*count)) {
                return Problem{Text::BadPedalCount, {pedals}};
            }
            options.pedalCount = *count;
        }
        int pedal = 1;
        bool keysGiven = false;
        // Scanned from the arguments again, because the lists CLI11 filled no longer tell which
        // --press followed which --pedal.
        for (const Written& written : optionsBeforeTerminator(arguments)) {
            if (written.name == "--pedal") {
                const std::string value = valueOf(written);
                const std::optional<int> number =
                    wholeNumber<int>(value, [](const std::string& t, std::size_t* end) { return std::stoi(t, end); });
                if (!number || *number < 1 || *number > kMaxPedals) {
                    return Problem{Text::BadPedalNumber, {value}};
                }
                pedal = *number;
                // Creates the entry even if no key follows, so that "--press a --pedal 2" is
                // refused below for pedal 2 instead of the pedal being silently ignored.
                options.pedals[pedal];
                keysGiven = true;
            } else if (perPedal(written.name)) {
                keysGiven = true;
                // Also creates pedal 1's entry when keys are given without any --pedal.
                KeyAssignment& keys = options.pedals[pedal];
                if (written.name == "--repeat") {
                    keys.repeat = true;
                    continue;
                }
                const std::string value = valueOf(written);
                const ParsedKey parsed = this->keys.parse(value);
                if (std::optional<Problem> problem = keyProblem(parsed, value)) {
                    // Kept beside the problem, which carries only the text of the message and not
                    // the suggestions.
                    badKey = parsed;
                    return problem;
                }
                (written.name == "--press" ? keys.press : keys.release) = parsed.keycode;
            }
        }
        if (!options.assignmentFile.empty()) {
            // The file holds the whole assignment; keys or counts beside it would be silently overruled by it.
            return keysGiven || options.pedalCount ? std::optional<Problem>(Problem{Text::FromWithKeys, {}})
                                                   : std::nullopt;
        }
        for (const auto& [number, keys] : options.pedals) {
            // A keycode of 0 stands for no key. A pedal with only a release key passes; one with
            // only --repeat does not. If pedal 1 is the only one, the simpler message about a
            // missing --press is used, as the user may not have mentioned pedals at all.
            if (keys.press == 0 && keys.release == 0) {
                return number == 1 && options.pedals.size() == 1
                           ? Problem{Text::MissingPress, {}}
                           : Problem{Text::PedalWithoutKey, {std::to_string(number)}};
            }
            // With "--pedals 2 --pedal 3 --press a" the message names 3 and 2.
            if (options.pedalCount && number > *options.pedalCount) {
                return Problem{Text::PedalBeyondCount, {std::to_string(number), std::to_string(*options.pedalCount)}};
            }
        }
        if (options.pedals.empty()) {
            return Problem{Text::MissingPress, {}};
        }
        // The single-assignment form gets the first pedal's keys, also when several were given;
        // the complete set stays in options.pedals.
        options.assignment = options.pedals.begin()->second;
        return std::nullopt;
    }

    // The whole text as a number, or nothing when any of it is not one. Only decimal digits and a point count:
    // the C library would also read "0x2", " 2", "+2", "inf" and "1e3".
    template <typename Number>
    static std::optional<Number> wholeNumber(const std::string& text, Number (*parse)(const std::string&, std::size_t*)) {
        // A minus sign fails here as well, so callers never see a negative number. A point passes
        // for integers too and is caught below.
        const bool decimal = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.';
        });
        if (!decimal) {
            return std::nullopt;
        }
        std::size_t end = 0;
        try {
            const Number value = parse(text, &end);
            // Everything must have been read: stoi stops at the point of "2.5" and stod at the
            // second point of "1.2.3", and both give nothing.
            return end == text.size() ? std::optional<Number>(value) : std::nullopt;
        } catch (const std::exception&) {
            // A lone "." is no number and makes stod throw; a value too large for the type throws
            // as well. Both end as an ordinary bad number.
            return std::nullopt;
        }
    }

    static std::optional<Problem> takeCheckLimits(const std::string& count, const std::string& timeout,
                                                  CliOptions& options) {
        // Empty means the option was not given; the limit then stays unset.
        if (!count.empty()) {
            const std::optional<int> value =
                wholeNumber<int>(count, [](const std::string& t, std::size_t* end) { return std::stoi(t, end); });
            if (!value || *value <= 0) {
                return Problem{Text::BadNumber, {"--count", count}};
            }
            options.count = *value;
        }
        if (!timeout.empty()) {
            const std::optional<double> seconds =
                wholeNumber<double>(timeout, [](const std::string& t, std::size_t* end) { return std::stod(t, end); });
            // The upper bound of 1e9 seconds keeps the conversion to milliseconds at 1e12 or
            // below, well within long long.
            if (!seconds || !(*seconds > 0) || !std::isfinite(*seconds) || *seconds > 1e9) {
                return Problem{Text::BadNumber, {"--timeout", timeout}};
            }
            // Rounded up so that a tiny positive time does not become zero: 0.0004 s is 0.4 ms and
            // gives 1 ms, while 1.5 s gives exactly 1500 ms.
            options.timeout = std::chrono::milliseconds(static_cast<long long>(std::ceil(*seconds * 1000)));
        }
        return std::nullopt;
    }

    const std::vector<std::string>& arguments;
    const KeyNames& keys;
};

std::string keySuggestions(const ParsedKey& parsed) {
    std::string names;
    for (const std::string& name : parsed.suggestions) {
        // Each name is quoted, with a comma before every one but the first: "F1", "F2".
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    return names;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, Language fallback, const KeyNames& keys) {
    CommandLine line;
    Parser parser(arguments, keys);
    std::string libraryMessage;
    const std::optional<Problem> problem = parser.parse(line.options, libraryMessage);
    if (!problem) {
        return line;
    }
    // The fallback applies both when --language was not given and when its value was refused.
    const Language language = line.options.language.value_or(fallback);
    line.error = libraryMessage.empty() ? filled(*problem, language) : libraryMessage;
    // Suggestions are added only for an unknown name; the other key errors are about how known
    // keys were combined or used.
    if (parser.badKey && parser.badKey->error == KeyParseError::UnknownName) {
        line.error += "\n" + fill(text(Text::KeyDidYouMean, language), {keySuggestions(*parser.badKey)});
    }
    line.error += "\n" + std::string(text(Text::HelpHint, language));
    return line;
}

std::string helpText(CliCommand command, Language language) {
    switch (command) {
    case CliCommand::List: return text(Text::UsageList, language);
    case CliCommand::Program: return text(Text::UsageProgram, language);
    case CliCommand::Check: return text(Text::UsageCheck, language);
    case CliCommand::Keys: return text(Text::UsageKeys, language);
    case CliCommand::Report: return text(Text::UsageReport, language);
    case CliCommand::Name: return text(Text::UsageName, language);
    case CliCommand::SelfTest: return text(Text::UsageSelfTest, language);
    // Takes in None, Help and Version, which get the general usage text.
    default: return text(Text::Usage, language);
    }
}

} // namespace zelvo
