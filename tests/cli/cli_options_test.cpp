/*
 * Feeds whole command lines to the option parser and checks either the options it fills in or the
 * error text it returns. The two outcomes share one result object: an empty error means the
 * options can be read, and a refused line carries a message whose last line points to the help.
 * Plain tests cover accepted lines and the shortening of long names in messages, while two
 * parameterised suites run tables of help requests and of refused lines. No command is run and no
 * device is opened here.
 */
#include "cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

// The list starts with the first real argument, without the program's own name. `fallback` is the
// language for a line that names none itself. The key names are built afresh for each call, so no
// state passes from one parse to the next.
CommandLine parse(std::vector<std::string> arguments, Language fallback = Language::English) {
    return parseCommandLine(arguments, fallback, KeyNames());
}

// Without a line break `rfind` gives `npos`, and adding 1 wraps it to 0, so a one-line text comes
// back whole. A text that ends in a line break would give an empty string, so the callers'
// comparison also fails on a trailing break.
std::string lastLine(const std::string& text) {
    return text.substr(text.rfind('\n') + 1);
}

TEST(CliOptionsTest, ProgramTakesBothKeysRepeatAndGlobalOptionsInAnyOrder) {
    // Mixes both spellings of a value, `--press KEY` and `--release=KEY`, and puts global options
    // before and after the command, so neither spelling nor position may matter.
    const CommandLine line = parse({"--json", "program", "--press", "Ctrl+B", "--release=F5", "--repeat",
                                    "--simulated", "--language", "de", "--wait"});
    // Stops the test here, because the options below mean nothing once the line has been refused.
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.options.command, CliCommand::Program);
    // The fields stand in the order press, release, repeat. Ctrl+B is 0x0105: modifier 0x01 in the
    // high byte and key usage 0x05 in the low byte. F5 has no modifier, so it is just 0x003E.
    EXPECT_EQ(line.options.assignment, (KeyAssignment{0x0105, 0x003E, true}));
    EXPECT_TRUE(line.options.json);
    EXPECT_TRUE(line.options.simulated);
    EXPECT_TRUE(line.options.wait);
    // The option is an optional, so this fails both for another language and for none having been
    // stored.
    EXPECT_EQ(line.options.language, Language::German);
}

TEST(CliOptionsTest, ProgramWithOnlyAReleaseKeyIsGood) {
    // The window runs with only a release key as well: the press slot is then empty.
    const CommandLine line = parse({"program", "--release", "F5"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.options.assignment, (KeyAssignment{0, 0x003E, false}));
}

TEST(CliOptionsTest, CheckTakesACountAndATimeoutInSeconds) {
    const CommandLine line = parse({"check", "--count", "3", "--timeout=1.5"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.options.count, 3);
    // The argument is in seconds but is stored in milliseconds, with the fraction kept: 1.5
    // becomes 1500.
    EXPECT_EQ(line.options.timeout, std::chrono::milliseconds(1500));
}

TEST(CliOptionsTest, DoubleDashEndsTheOptions) {
    // After "--" nothing is an option any more: "--repeat" there is a stray argument, not a switch.
    EXPECT_EQ(parse({"program", "--press", "F5", "--"}).error, "");
    // The same line without the last word was accepted just above, so the stray argument is the
    // only thing that can cause the error.
    const CommandLine line = parse({"program", "--press", "F5", "--", "--repeat"});
    EXPECT_NE(line.error.find("Unexpected argument \"--repeat\""), std::string::npos) << line.error;
}

// One row of the help table. `helpFor` is the command whose help is asked for, and None when the
// line names no command or asks for the version.
struct HelpCase {
    std::vector<std::string> arguments;
    CliCommand command;
    CliCommand helpFor;
};
// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as the struct. Without it a failing row would be shown as raw bytes instead of
// the command line.
void PrintTo(const HelpCase& c, std::ostream* out) {
    for (const std::string& argument : c.arguments) {
        *out << argument << ' ';
    }
}

class CliHelpTest : public testing::TestWithParam<HelpCase> {};

// Help and version requests must come back without an error even if the rest of the line would be
// refused, so the error is checked before the command.
TEST_P(CliHelpTest, WinsWhereverItStands) {
    const CommandLine line = parse(GetParam().arguments);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.options.command, GetParam().command);
    EXPECT_EQ(line.options.helpFor, GetParam().helpFor);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CliHelpTest,
    testing::Values(HelpCase{{"-h"}, CliCommand::Help, CliCommand::None},
                    HelpCase{{"--help", "program"}, CliCommand::Help, CliCommand::Program},
                    HelpCase{{"check", "-h"}, CliCommand::Help, CliCommand::Check},
                    // the rest of the line does not have to be right for help
                    HelpCase{{"program", "--press", "Nonsense", "--help"}, CliCommand::Help, CliCommand::Program},
                    HelpCase{{"-V"}, CliCommand::Version, CliCommand::None},
                    HelpCase{{"list", "--version"}, CliCommand::Version, CliCommand::None}));

// One refused line. `messagePart` needs to be only a piece of the message, which leaves the
// remaining wording free to change. It is a bare pointer, so it has to point to text that outlives
// the table, as the string literals below do.
struct UsageErrorCase {
    std::vector<std::string> arguments;
    Language fallback;
    const char* messagePart;
};
void PrintTo(const UsageErrorCase& c, std::ostream* out) {
    for (const std::string& argument : c.arguments) {
        *out << argument << ' ';
    }
}

class CliUsageErrorTest : public testing::TestWithParam<UsageErrorCase> {};

// Checks each refusal twice: the expected piece must occur somewhere in the message, and the last
// line must be exactly the pointer to the help in the right language.
TEST_P(CliUsageErrorTest, IsRefusedWithAMessageThatSaysWhyAndPointsToHelp) {
    const CommandLine line = parse(GetParam().arguments, GetParam().fallback);
    EXPECT_NE(line.error.find(GetParam().messagePart), std::string::npos) << line.error;
    // A language given on the line beats the fallback, so it has to be stored even when the line
    // is refused. With `programm --language=de` and an English fallback, the German closing line
    // is expected.
    const bool german = line.options.language.value_or(GetParam().fallback) == Language::German;
    EXPECT_EQ(lastLine(line.error), german ? "Mehr dazu: zelvo-cli --help" : "For more, see: zelvo-cli --help");
}

// Each row has one intended mistake, because only one message piece is compared. In `--press
// --repeat` the second word looks like an option and is therefore not taken as the key. The pieces
// that contain a line break also hold the suggestion to the line directly after the unknown key.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliUsageErrorTest,
    testing::Values(
        UsageErrorCase{{}, Language::English, "A command is missing"},
        UsageErrorCase{{"programm"}, Language::English, "Unknown command \"programm\""},
        UsageErrorCase{{"list", "check"}, Language::English, "Unknown command \"check\""},
        UsageErrorCase{{"list", "--verbose"}, Language::English, "Unknown option \"--verbose\""},
        UsageErrorCase{{"program", "--press"}, Language::English, "\"--press\" needs a value"},
        UsageErrorCase{{"program", "--press", "--repeat"}, Language::English, "\"--press\" needs a value"},
        UsageErrorCase{{"program"}, Language::English, "needs --press KEY"},
        UsageErrorCase{{"program", "--press", "Ctrl"}, Language::English, "modifiers only"},
        UsageErrorCase{{"list", "--press", "a"}, Language::English, "\"--press\" belongs to \"program\""},
        UsageErrorCase{{"--count", "2", "check"}, Language::English, "\"--count\" belongs to \"check\""},
        UsageErrorCase{{"list", "--language", "fr"}, Language::English, "no language \"fr\""},
        // A switch refuses every value, also one that would agree with it.
        UsageErrorCase{{"program", "--press", "F5", "--repeat=false"}, Language::English,
                       "\"--repeat\" is a switch and takes no value"},
        UsageErrorCase{{"program", "--press", "F5", "--repeat=true"}, Language::English,
                       "\"--repeat\" is a switch and takes no value"},
        UsageErrorCase{{"--json=no", "list"}, Language::English, "\"--json\" is a switch"},
        UsageErrorCase{{"program", "--press", "F5", "--press", "F6"}, Language::English,
                       "\"--press\" is given more than once"},
        UsageErrorCase{{"--json", "list", "--json"}, Language::English, "\"--json\" is given more than once"},
        UsageErrorCase{{"check", "--count", "0"}, Language::English, "\"--count\" needs a positive number"},
        UsageErrorCase{{"check", "--timeout", "soon"}, Language::English, "\"--timeout\" needs a positive number"},
        UsageErrorCase{{"program", "--press", "Ctrl+Escpae"}, Language::English,
                       "Unknown key \"Escpae\".\nClosest valid names: \"Escape\""},
        UsageErrorCase{{"program", "--press", "Strg+Eingbe"}, Language::German,
                       "Unbekannte Taste \"Eingbe\".\nAm nächsten kommen: \"Eingabe\""},
        // --language counts wherever it stands, also after the mistake.
        UsageErrorCase{{"program", "--press", "Caps Lock", "--language", "de"}, Language::English,
                       "lässt sich einem Fußschalter nicht zuweisen"},
        UsageErrorCase{{"programm", "--language=de"}, Language::English, "Unbekannter Befehl \"programm\""},
        // "--" ends the options: what follows is no option, and no command takes an argument.
        UsageErrorCase{{"list", "--", "--json"}, Language::English, "Unexpected argument \"--json\""},
        UsageErrorCase{{"list", "--", "--simulated"}, Language::English, "Unexpected argument \"--simulated\""},
        UsageErrorCase{{"list", "--", "--language"}, Language::English, "Unexpected argument \"--language\""},
        // An empty value is a missing one, not a missing option.
        UsageErrorCase{{"program", "--press", ""}, Language::English, "\"--press\" needs a value"},
        UsageErrorCase{{"program", "--from="}, Language::English, "\"--from\" needs a value"},
        UsageErrorCase{{"program", "--from", ""}, Language::English, "\"--from\" needs a value"},
        // Numbers are decimal: the C library's hexadecimal, exponents, signs and infinity are refused.
        UsageErrorCase{{"check", "--timeout", "0x2"}, Language::English, "\"--timeout\" needs a positive number"},
        UsageErrorCase{{"check", "--timeout", "inf"}, Language::English, "\"--timeout\" needs a positive number"},
        UsageErrorCase{{"check", "--count", "+3"}, Language::English, "\"--count\" needs a positive number"},
        UsageErrorCase{{"check", "--timeout", "1000000001"}, Language::English, "\"--timeout\" needs a positive"},
        UsageErrorCase{{"program", "--press", "Ctrl+Ctrl+B"}, Language::English, "\"Ctrl\" is named twice"},
        UsageErrorCase{{"program", "--press", "Strg+Ctrl+B"}, Language::German, "\"Ctrl\" steht zweimal"},
        // What the user wrote is shown with its control characters escaped.
        UsageErrorCase{{"program", "--press", "a\x1B[2Jb"}, Language::English, "Unknown key \"a\\x1B[2Jb\""},
        // Pedals: each option once per pedal, every pedal named with a key, within its count.
        UsageErrorCase{{"program", "--press", "F5", "--pedal", "2", "--press", "F6", "--release", "F7", "--release",
                        "F8"},
                       Language::English, "\"--release\" is given more than once"},
        UsageErrorCase{{"program", "--press", "F5", "--pedal", "2", "--press", "F6", "--pedal", "2", "--press", "F7"},
                       Language::English, "\"--pedal 2\" is given more than once"},
        UsageErrorCase{{"program", "--pedal", "9", "--press", "F6"}, Language::English,
                       "\"--pedal\" takes a pedal number from 1 to 8, not \"9\""},
        UsageErrorCase{{"program", "--press", "F5", "--pedal", "2"}, Language::English,
                       "Pedal 2 has no --press KEY (or --release KEY)."},
        UsageErrorCase{{"program", "--press", "F5", "--pedals", "4"}, Language::English,
                       "\"--pedals\" takes 1, 2, 3 or 8, not \"4\""},
        UsageErrorCase{{"program", "--pedals", "2", "--pedal", "3", "--press", "F5"}, Language::English,
                       "There is no pedal 3 with --pedals 2."},
        UsageErrorCase{{"program", "--from", "desk.json", "--pedal", "2", "--press", "F5"}, Language::English,
                       "takes the whole assignment from the file"},
        UsageErrorCase{{"name", "4711"}, Language::English, "\"name\" needs a serial number and a text."}));

// --pedal N makes the --press, --release and --repeat after it pedal N's, in the order written; --device
// gathers every serial.
TEST(CliOptionsTest, EachPedalTakesTheKeysWrittenAfterIt) {
    // Keys written before any `--pedal` belong to pedal 1, here `--repeat` and F5. `--pedal 3`
    // then takes F7 as its release key, and `--pedal=2` takes F6 and the second `--repeat`. The
    // repeated switch is no duplicate, since it counts once per pedal. `--pedals 3` stands after
    // `--pedal 3`, so the count has to be checked against the finished line.
    const CommandLine line = parse({"program", "--device", "4711", "--repeat", "--press", "F5", "--pedal", "3",
                                    "--release", "F7", "--pedals", "3", "--pedal=2", "--press", "F6", "--repeat",
                                    "--device=815"});
    ASSERT_EQ(line.error, "");
    // The map is ordered by pedal number, so the 1, 3, 2 order of the line leaves no trace. F5, F6
    // and F7 have the consecutive codes 0x3E, 0x3F and 0x40, which makes a swapped pedal easy to
    // spot.
    const std::map<int, KeyAssignment> expected{
        {1, {0x003E, 0, true}}, {2, {0x003F, 0, true}}, {3, {0, 0x0040, false}}};
    EXPECT_EQ(line.options.pedals, expected);
    EXPECT_EQ(line.options.pedalCount, 3);
    EXPECT_EQ(line.options.deviceSerials, (std::vector<std::string>{"4711", "815"}));
    // The single assignment has to agree with the entry for pedal 1, not with the pedal named
    // last.
    EXPECT_EQ(line.options.assignment, (KeyAssignment{0x003E, 0, true}));

    // The text is one argument although it contains a space. The two positional arguments are the
    // serial first and then the name.
    const CommandLine named = parse({"name", "4711", "left desk"});
    ASSERT_EQ(named.error, "");
    EXPECT_EQ(named.options.command, CliCommand::Name);
    EXPECT_EQ(named.options.nameSerial, "4711");
    EXPECT_EQ(named.options.nameText, "left desk");

    // After "--" a name may look like an option.
    const CommandLine dashed = parse({"name", "--", "4711", "--left desk"});
    ASSERT_EQ(dashed.error, "");
    EXPECT_EQ(dashed.options.nameText, "--left desk");
}

TEST(CliOptionsTest, AVeryLongNameIsShownCutAndAModifierNamedThousandsOfTimesIsRefused) {
    // The message shows the first 60 characters and an ellipsis. The limit of 400 bytes for the
    // whole message makes sure the 100000 characters are not repeated in full anywhere else in it.
    const CommandLine longName = parse({"program", "--press", std::string(100000, 'x')});
    EXPECT_NE(longName.error.find("Unknown key \"" + std::string(60, 'x') + "…\""), std::string::npos);
    EXPECT_LT(longName.error.size(), 400u);
    std::string modifiers;
    // Builds 100000 characters of modifiers in front of the key. The line must be refused as a
    // repeated modifier, not folded into a plain Ctrl+B.
    for (int i = 0; i < 20000; ++i) {
        modifiers += "Ctrl+";
    }
    EXPECT_NE(parse({"program", "--press", modifiers + "B"}).error.find("named twice"), std::string::npos);
}

TEST(CliOptionsTest, ACutNameKeepsItsLastCharacterWhole) {
    // 59 ASCII bytes, then "ö" (two bytes): the cut comes after it, never between its bytes.
    const CommandLine line = parse({"program", "--press", std::string(59, 'x') + "öööö"});
    // The 59 letters and one "ö" are 60 characters but 61 bytes. Cutting at exactly 60 bytes would
    // leave half a character in the message. The other three "ö" are dropped.
    EXPECT_NE(line.error.find(std::string(59, 'x') + "ö…"), std::string::npos) << line.error;
}

} // namespace
} // namespace zelvo
