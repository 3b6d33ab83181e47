#include "cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

CommandLine parse(std::vector<std::string> arguments, Language fallback = Language::English) {
    return parseCommandLine(arguments, fallback);
}

TEST(CliOptionsTest, ProgramTakesBothKeysRepeatAndGlobalOptionsInAnyOrder) {
    const CommandLine line = parse({"--json", "program", "--press", "Ctrl+B", "--release=F5", "--repeat",
                                    "--simulated", "--language", "de"});
    ASSERT_EQ(line.error, "");
    EXPECT_EQ(line.options.command, CliCommand::Program);
    EXPECT_EQ(line.options.assignment, (KeyAssignment{0x0105, 0x003E, true}));
    EXPECT_TRUE(line.options.json);
    EXPECT_TRUE(line.options.simulated);
    EXPECT_EQ(line.options.language, Language::German);
}

TEST(CliOptionsTest, ProgramWithOnlyAReleaseKeyIsGood) {
    // The window runs with only a release key as well: the press slot is then empty.
    const CommandLine line = parse({"program", "--release", "F5"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.options.assignment, (KeyAssignment{0, 0x003E, false}));
}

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

TEST_P(CliUsageErrorTest, IsRefusedWithAMessageThatSaysWhy) {
    const CommandLine line = parse(GetParam().arguments, GetParam().fallback);
    EXPECT_NE(line.error.find(GetParam().messagePart), std::string::npos) << line.error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CliUsageErrorTest,
    testing::Values(
        UsageErrorCase{{}, Language::English, "Usage: zelvo-cli"},
        UsageErrorCase{{"programm"}, Language::English, "Unknown command \"programm\""},
        UsageErrorCase{{"list", "check"}, Language::English, "Unknown command \"check\""},
        UsageErrorCase{{"list", "--verbose"}, Language::English, "Unknown option \"--verbose\""},
        UsageErrorCase{{"program", "--press"}, Language::English, "\"--press\" needs a value"},
        UsageErrorCase{{"program"}, Language::English, "needs --press KEY"},
        UsageErrorCase{{"program", "--press", "Ctrl"}, Language::English, "modifiers only"},
        UsageErrorCase{{"list", "--press", "a"}, Language::English, "belongs to \"program\" only"},
        UsageErrorCase{{"list", "--language", "fr"}, Language::English, "no language \"fr\""},
        UsageErrorCase{{"program", "--press", "Ctrl+Escpae"}, Language::English,
                       "Unknown key \"Escpae\".\nClosest valid names: \"Escape\""},
        UsageErrorCase{{"program", "--press", "Strg+Eingbe"}, Language::German,
                       "Unbekannte Taste \"Eingbe\".\nAm nächsten kommen: \"Eingabe\""},
        UsageErrorCase{{"--language", "de", "program", "--press", "Caps Lock"}, Language::English,
                       "lässt sich einem Fußschalter nicht zuweisen"}));

} // namespace
} // namespace zelvo
