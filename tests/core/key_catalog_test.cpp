// Keycodes, key catalogue, modifier labels and prefixes.
// The expected catalogue below is transcribed from the product's key catalogue; non-ASCII letters are
// written as universal character names so that the test does not depend on the source encoding.
#include "key_catalog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zelvo {
namespace {

// A hand-written table of expected keys is held against the catalogue, and the keycode and
// modifier functions are checked with fixed cases and loops over the byte range.
// expectedCatalogue() builds the table in catalogue order; one test compares it with kKeys
// position by position, another looks usages up in it to predict the label functions for all 256
// byte values. A null German text means that the English one serves both languages, and the named
// flag decides whether namedKeyLabel returns a text or "". The remaining tests follow modifiers
// from a raw report byte, through the composed bits in a keycode's high byte, to the labels and
// prefixes shown for a platform and language.
struct ExpectedKey {
    std::uint8_t usage;
    std::string english;
    const char* german;  // nullptr: none
    bool named;
};

// Position matters as much as content, because the entries are compared by index. A key added to
// the catalogue has to be inserted here at the same place, not just appended.
std::vector<ExpectedKey> expectedCatalogue() {
    std::vector<ExpectedKey> keys;
    // Entries 1-26: letters a..z, usages 0x04-0x1D.
    for (int i = 0; i < 26; ++i) {
        // The cast is needed because 0x04 + i is an int, which braces refuse to narrow to a byte.
        // The last round, i = 25, gives usage 0x1D and "z".
        keys.push_back({static_cast<std::uint8_t>(0x04 + i), std::string(1, static_cast<char>('a' + i)), nullptr, false});
    }
    // Entries 27-36: "1".."9", "0", usages 0x1E-0x27.
    for (int i = 0; i < 10; ++i) {
        // Zero comes after nine in the usage order: i = 0 gives 0x1E and "1", i = 8 gives 0x26 and
        // "9", and i = 9 takes the special case, 0x27 and "0".
        keys.push_back({static_cast<std::uint8_t>(0x1E + i), std::string(1, static_cast<char>(i == 9 ? '0' : '1' + i)),
                        nullptr, false});
    }
    // Entries 37-54.
    const std::vector<ExpectedKey> block = {
        {0x28, "Return", "Eingabe", true},
        {0x29, "Escape", nullptr, true},
        {0x2A, "Backspace", u8"R\u00fccktaste", true},
        {0x2B, "Tab", "Tabulator", true},
        {0x2C, "Space", "Leertaste", true},
        {0x2D, "-", nullptr, false},
        {0x2E, "=", nullptr, false},
        {0x2F, "[", nullptr, false},
        {0x30, "]", nullptr, false},
        {0x31, "\x5C", nullptr, false},  // one backslash
        {0x33, ";", nullptr, false},
        {0x34, "'", nullptr, false},
        {0x35, "\x60", nullptr, false},  // one grave accent U+0060
        {0x36, ",", nullptr, false},
        {0x37, ".", nullptr, false},
        {0x38, "/", nullptr, false},
        {0x64, "<", nullptr, false},
        {0x39, "Caps Lock", "Feststelltaste", true},
    };
    // The block is not sorted by usage: 0x64 stands between 0x38 and 0x39, and 0x32 is left out. A
    // lookup must therefore not assume ascending or gapless usages.
    keys.insert(keys.end(), block.begin(), block.end());
    // Entries 55-66: F1..F12, usages 0x3A-0x45.
    for (int i = 0; i < 12; ++i) {
        keys.push_back({static_cast<std::uint8_t>(0x3A + i), "F" + std::to_string(i + 1), nullptr, true});
    }
    // Entries 67-79.
    const std::vector<ExpectedKey> navigation = {
        {0x46, "Print", "Druck", true},
        {0x47, "Scroll Lock", "Rollen", true},
        {0x48, "Pause", nullptr, true},
        {0x49, "Insert", u8"Einf\u00fcgen", true},
        {0x4A, "Home", "Pos1", true},
        {0x4B, "Page Up", "Bild auf", true},
        {0x4C, "Delete", "Entfernen", true},
        {0x4D, "End", "Ende", true},
        {0x4E, "Page Down", "Bild ab", true},
        {0x4F, "Right", "Rechts", true},
        {0x50, "Left", "Links", true},
        {0x51, "Down", "Runter", true},
        {0x52, "Up", "Hoch", true},
    };
    keys.insert(keys.end(), navigation.begin(), navigation.end());
    // Entries 80-91: F13..F24, usages 0x68-0x73.
    for (int i = 0; i < 12; ++i) {
        // The number is offset by 13, so i = 0 gives 0x68 and "F13", and i = 11 gives 0x73 and
        // "F24". These usages do not continue from F12 at 0x45.
        keys.push_back({static_cast<std::uint8_t>(0x68 + i), "F" + std::to_string(i + 13), nullptr, true});
    }
    // The groups add up to 26 + 10 + 18 + 12 + 13 + 12 = 91 entries.
    return keys;
}

TEST(KeyCatalogue, MatchesTheCatalogueEntryByEntry) {
    const std::vector<ExpectedKey> expected = expectedCatalogue();
    ASSERT_EQ(expected.size(), 91u);
    // A fatal check, since the loop below indexes both tables with the same i and would read past
    // the end of the shorter one.
    ASSERT_EQ(kKeys.size(), expected.size());
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        SCOPED_TRACE("catalogue entry " + std::to_string(i + 1));
        const KeyEntry& actual = kKeys[i];
        const ExpectedKey& want = expected[i];
        EXPECT_EQ(actual.usage, want.usage);
        // Fatal as well: building a std::string from a null pointer is undefined behaviour, so the
        // test has to stop before the next line.
        ASSERT_NE(actual.english, nullptr);
        EXPECT_EQ(std::string(actual.english), want.english);
        // A German text that merely repeats the English one does not pass. For "Escape" the entry
        // must hold a null pointer, although keyLabel would give the same result either way.
        if (want.german == nullptr) {
            EXPECT_EQ(actual.german, nullptr);
        } else {
            ASSERT_NE(actual.german, nullptr);
            EXPECT_EQ(std::string(actual.german), want.german);
        }
        EXPECT_EQ(actual.named, want.named);
    }
}

TEST(KeyCatalogue, UsagesAreUnique) {
    std::set<std::uint8_t> seen;
    for (const KeyEntry& entry : kKeys) {
        // insert() reports false in second when the usage was already present. The int() makes the
        // message show a number, as a std::uint8_t would be streamed as a character.
        EXPECT_TRUE(seen.insert(entry.usage).second) << "duplicate usage " << int(entry.usage);
    }
}

TEST(KeyCatalogue, LabelsForEveryUsage) {
    // keyLabel / namedKeyLabel for all 256 usages against the expected table: German label when present,
    // English otherwise; "" for usages outside the catalogue; namedKeyLabel "" for unnamed entries.
    const std::vector<ExpectedKey> expected = expectedCatalogue();
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int usage = 0; usage < 256; ++usage) {
        SCOPED_TRACE("usage " + std::to_string(usage));
        const ExpectedKey* want = nullptr;
        for (const ExpectedKey& key : expected) {
            if (key.usage == usage) {
                want = &key;
            }
        }
        const auto u = static_cast<std::uint8_t>(usage);
        if (want == nullptr) {
            EXPECT_EQ(keyLabel(u, Language::English), "");
            EXPECT_EQ(keyLabel(u, Language::German), "");
            EXPECT_EQ(namedKeyLabel(u, Language::English), "");
            EXPECT_EQ(namedKeyLabel(u, Language::German), "");
            // The checks below dereference want, so a usage outside the table has to leave the
            // round here.
            continue;
        }
        const std::string german = want->german != nullptr ? want->german : want->english;
        EXPECT_EQ(keyLabel(u, Language::English), want->english);
        EXPECT_EQ(keyLabel(u, Language::German), german);
        EXPECT_EQ(namedKeyLabel(u, Language::English), want->named ? want->english : "");
        EXPECT_EQ(namedKeyLabel(u, Language::German), want->named ? german : "");
    }
}

TEST(KeyCatalogue, KnownEdgeCases) {
    // Known edge cases of the labels.
    EXPECT_EQ(keyLabel(0x28, Language::German), "Eingabe");
    EXPECT_EQ(keyLabel(0x29, Language::German), "Escape");
    EXPECT_EQ(keyLabel(0x28, Language::English), "Return");
    EXPECT_EQ(keyLabel(0x04, Language::English), "a");
    EXPECT_EQ(keyLabel(0x04, Language::German), "a");
    EXPECT_EQ(namedKeyLabel(0x04, Language::English), "");
    EXPECT_EQ(namedKeyLabel(0x3A, Language::English), "F1");
    EXPECT_EQ(namedKeyLabel(0x3A, Language::German), "F1");
    // 0x32 is the gap between 0x31 and 0x33 inside the catalogue's range, while 0x00 and 0xE0 lie
    // below and above it.
    for (const std::uint8_t usage : {std::uint8_t{0x00}, std::uint8_t{0x32}, std::uint8_t{0xE0}}) {
        EXPECT_EQ(keyLabel(usage, Language::English), "") << int(usage);
        EXPECT_EQ(keyLabel(usage, Language::German), "") << int(usage);
    }
    // Modifier usages 0xE0-0xE7 and the keypad (0x53-0x63) are not in the catalogue.
    for (int usage = 0xE0; usage <= 0xE7; ++usage) {
        EXPECT_EQ(keyLabel(static_cast<std::uint8_t>(usage), Language::English), "") << usage;
    }
    // The range stops at 0x63 because the next usage, 0x64, is in the catalogue with the label
    // "<".
    for (int usage = 0x53; usage <= 0x63; ++usage) {
        EXPECT_EQ(keyLabel(static_cast<std::uint8_t>(usage), Language::English), "") << usage;
    }
    // The u8 literal fixes the expected bytes as UTF-8, so labels are compared in that encoding
    // whatever the compiler's execution character set is.
    EXPECT_EQ(keyLabel(0x2A, Language::German), u8"R\u00fccktaste");
    EXPECT_EQ(keyLabel(0x39, Language::German), "Feststelltaste");
    EXPECT_EQ(keyLabel(0x73, Language::German), "F24");
}

// The modifiers fill the high byte and the usage the low one: 0x41 and 0x04 combine to 0x41 * 256
// + 0x04 = 0x4104.
TEST(Keycode, MakeAndSplit) {
    // edge cases.
    EXPECT_EQ(makeKeycode(0x41, 0x04), 0x4104);
    EXPECT_EQ(modifiersOf(0x4104), 0x41);
    EXPECT_EQ(static_cast<std::uint8_t>(Keycode{0x4104} & 0xFF), 0x04);
    EXPECT_EQ(makeKeycode(0x00, 0x00), 0);
    EXPECT_EQ(makeKeycode(0xFF, 0xFF), 0xFFFF);
    // A full low byte must not leak into the modifiers.
    EXPECT_EQ(modifiersOf(0x00FF), 0x00);
}

TEST(Keycode, ModifierBitValues) {
    // Overview "Shared types" and data model.
    EXPECT_EQ(static_cast<int>(ModifierBit::Control), 0x01);
    EXPECT_EQ(static_cast<int>(ModifierBit::Shift), 0x02);
    EXPECT_EQ(static_cast<int>(ModifierBit::Alt), 0x04);
    EXPECT_EQ(static_cast<int>(ModifierBit::Gui), 0x08);
    EXPECT_EQ(static_cast<int>(ModifierBit::AltGr), 0x40);
    EXPECT_EQ(static_cast<int>(Platform::MacOS), 0);
    EXPECT_EQ(static_cast<int>(Platform::Windows), 1);
    // The order is Gui, Control, Alt, AltGr, Shift, which is not the numeric order of the bits.
    // modifierPrefix is expected to list its labels in this sequence.
    const std::array<std::uint8_t, 5> order = {0x08, 0x01, 0x04, 0x40, 0x02};
    EXPECT_EQ(kModifierOrder, order);
}

struct FoldCase {
    std::uint8_t input;
    std::uint8_t expected;
};

// The right-hand bits 0x10, 0x20 and 0x80 fold onto 0x01, 0x02 and 0x08, but 0x40 stays, because
// right Alt is kept apart as AltGr. So 0xF0 becomes 0x01 + 0x02 + 0x40 + 0x08 = 0x4B, and pressing
// both Control keys, 0x11, gives just 0x01.
TEST(ModifiersFromReportByte, FoldsRightHandBits) {
    // folding table and edge cases.
    const FoldCase cases[] = {
        {0x00, 0x00}, {0x01, 0x01}, {0x10, 0x01}, {0x02, 0x02}, {0x20, 0x02}, {0x04, 0x04},
        {0x40, 0x40}, {0x08, 0x08}, {0x80, 0x08}, {0xFF, 0x4F}, {0x11, 0x01}, {0x44, 0x44},
        {0xF0, 0x4B}, {0x0F, 0x0F},
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(modifiersFromReportByte(c.input), c.expected) << "input " << int(c.input);
    }
    // Only composed bits come out.
    for (int b = 0; b < 256; ++b) {
        // The mask 0xB0 is 0x10 + 0x20 + 0x80, the three right-hand bits that must have been
        // folded away.
        EXPECT_EQ(modifiersFromReportByte(static_cast<std::uint8_t>(b)) & 0xB0, 0) << b;
    }
}

struct ModifierLabelCase {
    ModifierBit bit;
    const char* mac;
    const char* windowsEnglish;
    const char* windowsGerman;
};

TEST(ModifierLabel, Table) {
    // modifier label table; Mac labels are the same in both languages.
    const ModifierLabelCase cases[] = {
        {ModifierBit::Control, "control", "Ctrl", "Strg"},
        {ModifierBit::Shift, "shift", "Shift", "Umschalt"},
        {ModifierBit::Alt, "option links", "Alt", "Alt"},
        {ModifierBit::Gui, "command", "Win", "Windows"},
        {ModifierBit::AltGr, "option rechts", "AltGr", "AltGr"},
    };
    for (const ModifierLabelCase& c : cases) {
        EXPECT_EQ(modifierLabel(c.bit, Platform::MacOS, Language::English), c.mac);
        EXPECT_EQ(modifierLabel(c.bit, Platform::MacOS, Language::German), c.mac);
        EXPECT_EQ(modifierLabel(c.bit, Platform::Windows, Language::English), c.windowsEnglish);
        EXPECT_EQ(modifierLabel(c.bit, Platform::Windows, Language::German), c.windowsGerman);
    }
    // None of these is a single composed bit: some are unfolded right-hand bits, and 0x03 combines
    // two. Such a value yields an empty label instead of a joined one.
    for (const int other : {0x00, 0x10, 0x20, 0x80, 0x03, 0xFF}) {
        for (const Platform platform : {Platform::MacOS, Platform::Windows}) {
            for (const Language language : {Language::German, Language::English}) {
                EXPECT_EQ(modifierLabel(static_cast<ModifierBit>(other), platform, language), "") << other;
            }
        }
    }
}

struct PrefixCase {
    const char* source;
    std::uint8_t modifiers;
    Platform platform;
    Language language;
    const char* expected;
};

// Each label is followed by " + ", including the last, so a key label can be appended directly.
// Unlike the report byte, the argument is not folded: 0x30 gives "" rather than Control and Shift,
// and 0xFF gives the same text as 0x4F.
TEST(ModifierPrefix, Cases) {
    const PrefixCase cases[] = {
        {"edge case: no modifiers", 0x00, Platform::Windows, Language::English, ""},
        {"edge case: right-hand bits ignored", 0x30, Platform::Windows, Language::English, ""},
        {"edge case: right-hand bits ignored (Mac)", 0xB0, Platform::MacOS, Language::German, ""},
        {"edge case: all five, order Gui Control Alt AltGr Shift", 0x4F, Platform::Windows,
         Language::English, "Win + Ctrl + Alt + AltGr + Shift + "},
        {"edge case: Mac control + option links", 0x05, Platform::MacOS, Language::English,
         "control + option links + "},
        {"algorithm: Control and Shift, Windows, German", 0x03, Platform::Windows, Language::German,
         "Strg + Umschalt + "},
        {"derived: all five, Windows, German", 0x4F, Platform::Windows, Language::German,
         "Windows + Strg + Alt + AltGr + Umschalt + "},
        {"derived: all five, Mac", 0x4F, Platform::MacOS, Language::German,
         "command + control + option links + option rechts + shift + "},
        {"derived: 0xFF equals 0x4F", 0xFF, Platform::Windows, Language::English,
         "Win + Ctrl + Alt + AltGr + Shift + "},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(modifierPrefix(c.modifiers, c.platform, c.language), c.expected) << c.source;
    }
}

TEST(CurrentPlatform, CompileTimeChoice) {
#if defined(__APPLE__)
    // The preprocessor keeps one of the two expectations, so a single build checks only the
    // platform it was compiled for.
    EXPECT_EQ(currentPlatform(), Platform::MacOS);
#else
    // Windows, and every other system (PC keyboards: Ctrl, Win, AltGr).
    EXPECT_EQ(currentPlatform(), Platform::Windows);
#endif
}

} // namespace
} // namespace zelvo
