/*
 * Checks the translation between written key combinations and keycodes in both directions. A
 * keycode has the modifier bits in its high byte and the key usage in its low byte. Tables cover
 * accepted and refused spellings, and separate tests cover suggestions for typing mistakes.
 * KeyNames can also be built with a function that gives the character on each key; the German
 * layout tests use this to show that the same character can lead to another usage. The last test
 * ties parse() and describe() together as a round trip.
 */
#include "key_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zelvo {
namespace {

// The source text is not compared; it is added to a failure message so that the expected number
// can be traced.
struct GoodKeyCase {
    const char* written;
    Keycode expected;
    const char* source;  // where the expected value comes from
};
// Shows a failing row by its written form, in quotes so that blanks and an empty string stay
// visible.
void PrintTo(const GoodKeyCase& c, std::ostream* out) { *out << '"' << c.written << '"'; }

class KeyParserGoodTest : public testing::TestWithParam<GoodKeyCase> {};

TEST_P(KeyParserGoodTest, GivesTheKeycode) {
    const ParsedKey parsed = KeyNames().parse(GetParam().written);
    EXPECT_EQ(parsed.error, KeyParseError::None) << GetParam().source;
    EXPECT_EQ(parsed.keycode, GetParam().expected) << GetParam().source;
}

// Modifier bits are combined with OR: Ctrl 0x01 and Shift 0x02 give 0x03, which with F5 at 0x3E
// makes 0x033E. A default KeyNames takes English and German names alike, without being told the
// language.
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

// The token is the piece of input the error is about, as a message would quote it.
struct BadKeyCase {
    const char* written;
    KeyParseError error;
    const char* token;
};
void PrintTo(const BadKeyCase& c, std::ostream* out) { *out << '"' << c.written << '"'; }

class KeyParserBadTest : public testing::TestWithParam<BadKeyCase> {};

TEST_P(KeyParserBadTest, NamesTheProblem) {
    const ParsedKey parsed = KeyNames().parse(GetParam().written);
    EXPECT_EQ(parsed.error, GetParam().error);
    EXPECT_EQ(parsed.token, GetParam().token);
    // A failed parse leaves no partial result: even "Ctrl+Bx", whose modifier is valid, gives 0.
    EXPECT_EQ(parsed.keycode, 0);
}

// In "Ctrl++" the last plus is read as a key name, while in "Ctrl++a" an empty part lies between
// the two separators. NoKey hands back the whole input and TwoKeys the second key. "0x" without
// digits and "0x123" with three digits count as unknown names, whereas 0x39, the usage of Caps
// Lock, is understood but refused.
INSTANTIATE_TEST_SUITE_P(
    Written, KeyParserBadTest,
    testing::Values(BadKeyCase{"", KeyParseError::Empty, ""},
                    BadKeyCase{"Ctrl++", KeyParseError::UnknownName, "+"},  // the US layout has no plus key
                    BadKeyCase{"Ctrl++a", KeyParseError::Empty, ""},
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
    // The typing mistake may sit in a modifier as well as in the key: "Shfit+a" has to lead to
    // "Shift".
    for (const Case& c : {Case{"Ctrl+Escpae", "Escape"}, Case{"Strg+Eingbe", "Eingabe"},
                          Case{"Shfit+a", "Shift"}, Case{"Pgae Up", "Page Up"}}) {
        const ParsedKey parsed = KeyNames().parse(c.written);
        ASSERT_EQ(parsed.error, KeyParseError::UnknownName) << c.written;
        // Must stop the test here, because front() on an empty vector is undefined.
        ASSERT_FALSE(parsed.suggestions.empty()) << c.written;
        EXPECT_EQ(parsed.suggestions.front(), c.expectedFirst) << c.written;
        EXPECT_LE(parsed.suggestions.size(), 3u);
    }
}

// The input is one swap of letters away from "Caps Lock", so that name would be the natural
// suggestion, yet following it would only end in NotAssignable. Its German name is excluded as
// well.
TEST(KeyParserSuggestionTest, NeverSuggestsCapsLock) {
    const ParsedKey parsed = KeyNames().parse("Caps Lokc");
    ASSERT_EQ(parsed.error, KeyParseError::UnknownName);
    for (const std::string& name : parsed.suggestions) {
        EXPECT_NE(name, "Caps Lock");
        EXPECT_NE(name, "Feststelltaste");
    }
}

TEST(KeyDescriptionTest, ReadsAsTheCheckAreaInEitherLanguage) {
    const KeyNames names;
    // The German and English texts come from one keycode. The blanks around the plus are part of
    // the expected text, and parse() accepts them.
    EXPECT_EQ(names.describe(0x033E, Platform::Windows, Language::German), "Strg + Umschalt + F5");
    EXPECT_EQ(names.describe(0x033E, Platform::Windows, Language::English), "Ctrl + Shift + F5");
    EXPECT_EQ(names.describe(0x0028, Platform::Windows, Language::German), "Eingabe");
}

// What a German (QWERTZ) layout prints on the keys where it differs from the US catalogue; every other key
// keeps its catalogue character.
std::string germanCharacter(std::uint8_t usage) {
    // Stands in for a real keyboard layout. The results are UTF-8, written as byte escapes where
    // they are not ASCII, so they do not depend on the encoding of the source file.
    switch (usage) {
    case 0x1C: return "z";
    case 0x1D: return "y";
    case 0x2D: return "\xC3\x9F";  // ß
    case 0x2E: return "\xC2\xB4";  // the dead acute's own accent
    case 0x2F: return "\xC3\xBC";  // ü
    // On this layout the plus is a key label, although it is also the separator in a written
    // combination.
    case 0x30: return "+";
    case 0x31: return "#";
    case 0x33: return "\xC3\xB6";  // ö
    case 0x34: return "\xC3\xA4";  // ä
    case 0x35: return "^";
    case 0x38: return "-";
    case 0x64: return "<";
    default: return keyLabel(usage, Language::English);
    }
}

struct LayoutCase {
    const char* written;
    Keycode expected;
    const char* source;
};
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << '"' << c.written << '"'; }

class GermanLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(GermanLayoutTest, NamesTheKeyThatCarriesTheCharacter) {
    // Passing the function is what switches the layout; without it the catalogue characters apply,
    // as in the tests above.
    const ParsedKey parsed = KeyNames(germanCharacter).parse(GetParam().written);
    EXPECT_EQ(parsed.error, KeyParseError::None) << GetParam().source;
    EXPECT_EQ(parsed.keycode, GetParam().expected) << GetParam().source;
}

// "Umschalt+-" gives 0x0238 here, while "Shift+-" gives 0x022D on the default layout: the minus
// has moved, the modifier bit has not. Hexadecimal usages and named keys are unaffected by the
// layout.
INSTANTIATE_TEST_SUITE_P(
    Written, GermanLayoutTest,
    testing::Values(LayoutCase{"z", 0x001C, "QWERTZ: z sits where US has y, usage 0x1C"},
                    LayoutCase{"Y", 0x001D, "y sits where US has z, usage 0x1D; case folds"},
                    LayoutCase{"Strg+\xC3\xB6", 0x0133, "Strg 0x01, ö on the US semicolon key 0x33"},
                    LayoutCase{"Strg+\xC3\x96", 0x0133, "capital Ö folds to ö"},
                    LayoutCase{"\xC3\x9F", 0x002D, "ß on the US minus key 0x2D"},
                    LayoutCase{"#", 0x0031, "# on the key whose scan code gives usage 0x31"},
                    LayoutCase{"Umschalt+-", 0x0238, "minus on the US slash key 0x38"},
                    LayoutCase{"0x1D", 0x001D, "a usage means the same on every layout"},
                    LayoutCase{"Bild auf", 0x004B, "named keys keep their catalogue names"}));

TEST(GermanLayoutSuggestionTest, SuggestsTheLayoutsOwnCharacters) {
    const ParsedKey parsed = KeyNames(germanCharacter).parse("Strg+\xC3\xB5");  // õ, one away from ö
    ASSERT_EQ(parsed.error, KeyParseError::UnknownName);
    // Only membership is checked, not the position. The two letters differ in their last byte
    // alone, 0xB5 against 0xB6.
    EXPECT_NE(std::find(parsed.suggestions.begin(), parsed.suggestions.end(), "\xC3\xB6"), parsed.suggestions.end());
}

TEST(KeyDescriptionTest, ParsesBackToTheSameKeycodeOnEitherLayout) {
    for (const KeyNames& names : {KeyNames(), KeyNames(germanCharacter)}) {
        for (const KeyEntry& entry : kKeys) {
            if (entry.usage == 0x39) {
                continue;  // Caps Lock is named in reports but never assigned
            }
            for (const Language language : {Language::German, Language::English}) {
                // 0x4F sets Ctrl 0x01, Shift 0x02, Alt 0x04, Gui 0x08 and AltGr 0x40 at once, so
                // five modifier labels go through the round trip together with each key. For usage
                // 0x04 the keycode is 0x4F04.
                const Keycode keycode = makeKeycode(0x4F, entry.usage);
                const ParsedKey parsed = names.parse(names.describe(keycode, Platform::Windows, language));
                // The error is not checked separately, because a refused text gives keycode 0 and
                // so fails here too.
                EXPECT_EQ(parsed.keycode, keycode) << entry.english;
            }
        }
    }
}

} // namespace
} // namespace zelvo
