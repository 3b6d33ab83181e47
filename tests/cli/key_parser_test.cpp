#include "key_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo {
namespace {

struct GoodKeyCase {
    const char* written;
    Keycode expected;
    const char* source;  // where the expected value comes from
};
void PrintTo(const GoodKeyCase& c, std::ostream* out) { *out << '"' << c.written << '"'; }

class KeyParserGoodTest : public testing::TestWithParam<GoodKeyCase> {};

TEST_P(KeyParserGoodTest, GivesTheKeycode) {
    const ParsedKey parsed = parseKeyCombination(GetParam().written);
    EXPECT_EQ(parsed.error, KeyParseError::None) << GetParam().source;
    EXPECT_EQ(parsed.keycode, GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Written, KeyParserGoodTest,
    testing::Values(
        GoodKeyCase{"Ctrl+B", 0x0105, "Control 0x01, letter b usage 0x05"},
        GoodKeyCase{"Ctrl+Shift+F5", 0x033E, "Control|Shift, F5 usage 0x3E"},
        GoodKeyCase{"Strg+Umschalt+F5", 0x033E, "German labels of the same modifiers"},
        GoodKeyCase{"strg + UMSCHALT + f5", 0x033E, "case and the window's blanks around + do not matter"},
        GoodKeyCase{"AltGr+q", 0x4014, "AltGr 0x40, q usage 0x14"},
        GoodKeyCase{"0x3E", 0x003E, "a usage written in hexadecimal"},
        GoodKeyCase{"Win+0x04", 0x0804, "Gui 0x08 with a usage"},
        GoodKeyCase{"Windows+Eingabe", 0x0828, "German names: Gui, Return 0x28"},
        GoodKeyCase{"command+option links+a", 0x0C04, "macOS modifier names: Gui|Alt"},
        GoodKeyCase{"Bild auf", 0x004B, "German label with a blank: Page Up"},
        GoodKeyCase{"EINFÜGEN", 0x0049, "German capital umlaut folds to the label Einfügen (Insert)"},
        GoodKeyCase{"Shift+-", 0x022D, "a character key: minus"},
        GoodKeyCase{"Alt+F24", 0x0473, "last catalogue entry, F24 usage 0x73"}));

struct BadKeyCase {
    const char* written;
    KeyParseError error;
    const char* token;
};
void PrintTo(const BadKeyCase& c, std::ostream* out) { *out << '"' << c.written << '"'; }

class KeyParserBadTest : public testing::TestWithParam<BadKeyCase> {};

TEST_P(KeyParserBadTest, NamesTheProblem) {
    const ParsedKey parsed = parseKeyCombination(GetParam().written);
    EXPECT_EQ(parsed.error, GetParam().error);
    EXPECT_EQ(parsed.token, GetParam().token);
    EXPECT_EQ(parsed.keycode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Written, KeyParserBadTest,
    testing::Values(BadKeyCase{"", KeyParseError::Empty, ""},
                    BadKeyCase{"Ctrl++", KeyParseError::Empty, ""},
                    BadKeyCase{"Ctrl+Shift", KeyParseError::NoKey, "Ctrl+Shift"},
                    BadKeyCase{"Ctrl+Bx", KeyParseError::UnknownName, "Bx"},
                    BadKeyCase{"a+b", KeyParseError::TwoKeys, "b"},
                    BadKeyCase{"Caps Lock", KeyParseError::NotAssignable, "Caps Lock"},
                    BadKeyCase{"0x39", KeyParseError::NotAssignable, "0x39"},
                    BadKeyCase{"0x32", KeyParseError::NotAssignable, "0x32"},
                    BadKeyCase{"0x", KeyParseError::UnknownName, "0x"},
                    BadKeyCase{"0x123", KeyParseError::UnknownName, "0x123"}));

TEST(KeyParserSuggestionTest, NamesTheClosestValidNames) {
    struct Case {
        const char* written;
        const char* expectedFirst;
    };
    for (const Case& c : {Case{"Ctrl+Escpae", "Escape"}, Case{"Strg+Eingbe", "Eingabe"},
                          Case{"Shfit+a", "Shift"}, Case{"Pgae Up", "Page Up"}}) {
        const ParsedKey parsed = parseKeyCombination(c.written);
        ASSERT_EQ(parsed.error, KeyParseError::UnknownName) << c.written;
        ASSERT_FALSE(parsed.suggestions.empty()) << c.written;
        EXPECT_EQ(parsed.suggestions.front(), c.expectedFirst) << c.written;
        EXPECT_LE(parsed.suggestions.size(), 3u);
    }
}

TEST(KeyParserSuggestionTest, NeverSuggestsCapsLock) {
    const ParsedKey parsed = parseKeyCombination("Caps Lokc");
    ASSERT_EQ(parsed.error, KeyParseError::UnknownName);
    for (const std::string& name : parsed.suggestions) {
        EXPECT_NE(name, "Caps Lock");
        EXPECT_NE(name, "Feststelltaste");
    }
}

TEST(KeyDescriptionTest, ReadsAsTheCheckAreaInEitherLanguage) {
    EXPECT_EQ(describeKeycode(0x033E, Platform::Windows, Language::German), "Strg + Umschalt + F5");
    EXPECT_EQ(describeKeycode(0x033E, Platform::Windows, Language::English), "Ctrl + Shift + F5");
    EXPECT_EQ(describeKeycode(0x0028, Platform::Windows, Language::German), "Eingabe");
}

TEST(KeyDescriptionTest, ParsesBackToTheSameKeycode) {
    for (const KeyEntry& entry : kKeys) {
        if (entry.usage == 0x39) {
            continue;  // Caps Lock is named in reports but never assigned
        }
        for (const Language language : {Language::German, Language::English}) {
            const Keycode keycode = makeKeycode(0x4F, entry.usage);
            const ParsedKey parsed = parseKeyCombination(describeKeycode(keycode, Platform::Windows, language));
            EXPECT_EQ(parsed.keycode, keycode) << entry.english;
        }
    }
}

} // namespace
} // namespace zelvo
