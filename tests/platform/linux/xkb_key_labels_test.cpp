#include "xkb_key_labels.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zelvo {
namespace {

// A keyboard map compiled from layout names out of Debian's xkb-data, as a desktop session sets it up.
XkbKeymapPtr keymapOf(const char* layouts) {
    // Environment names such as XKB_DEFAULT_LAYOUT must not change what a test compiles.
    const XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
    return context ? XkbKeymapPtr(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS))
                   : nullptr;
}

struct LabelCase {
    const char* layouts;
    xkb_layout_index_t layout;
    std::uint8_t usage;
    std::string expected;
    const char* source;
};

void PrintTo(const LabelCase& c, std::ostream* os) {
    *os << c.layouts << "[" << c.layout << "] usage 0x" << std::hex << int{c.usage} << " (" << c.source << ")";
}

class XkbKeyLabelTest : public testing::TestWithParam<LabelCase> {};

TEST_P(XkbKeyLabelTest, GivesTheUnshiftedCharacterOfTheLayout) {
    const LabelCase& c = GetParam();
    const XkbKeymapPtr keymap = keymapOf(c.layouts);
    ASSERT_TRUE(keymap) << "no keymap for \"" << c.layouts << "\": is xkb-data installed?";
    EXPECT_EQ(charForUsage(c.usage, *keymap, c.layout), c.expected);
}

// Expected values: the key caps of the US, German (DIN 2137) and French AZERTY keyboards, unshifted; a dead key
// shows its accent as the Windows layout of the same name reports it.
INSTANTIATE_TEST_SUITE_P(
    UsGermanFrench, XkbKeyLabelTest,
    testing::Values(
        LabelCase{"us", 0, 0x1C, "y", "US: key right of T"},
        LabelCase{"us", 0, 0x1D, "z", "US: key right of left Shift"},
        LabelCase{"us", 0, 0x14, "q", "US: key right of Tab"},
        LabelCase{"us", 0, 0x1E, "1", "US: first key of the number row"},
        LabelCase{"us", 0, 0x2D, "-", "US: key right of 0"},
        LabelCase{"us", 0, 0x35, "`", "US: key left of 1"},
        LabelCase{"de", 0, 0x1C, "z", "German: Z right of T"},
        LabelCase{"de", 0, 0x1D, "y", "German: Y right of left Shift"},
        LabelCase{"de", 0, 0x2D, "\xC3\x9F", "German: sharp s right of 0"},
        LabelCase{"de", 0, 0x2F, "\xC3\xBC", "German: u umlaut right of P"},
        LabelCase{"de", 0, 0x34, "\xC3\xA4", "German: a umlaut right of O umlaut"},
        LabelCase{"de", 0, 0x35, "^", "German: dead circumflex left of 1"},
        LabelCase{"de", 0, 0x2E, "\xC2\xB4", "German: dead acute left of Backspace, spacing acute U+00B4"},
        LabelCase{"de", 0, 0x64, "<", "German: ISO key left of Y"},
        LabelCase{"fr", 0, 0x1E, "&", "AZERTY: number row gives & unshifted"},
        LabelCase{"fr", 0, 0x1F, "\xC3\xA9", "AZERTY: e acute on 2"},
        LabelCase{"fr", 0, 0x27, "\xC3\xA0", "AZERTY: a grave on 0"},
        LabelCase{"fr", 0, 0x14, "a", "AZERTY: A right of Tab"},
        LabelCase{"fr", 0, 0x04, "q", "AZERTY: Q right of Caps Lock"},
        LabelCase{"fr", 0, 0x33, "m", "AZERTY: M right of L"},
        LabelCase{"fr", 0, 0x2F, "^", "AZERTY: dead circumflex right of P"},
        LabelCase{"fr", 0, 0x35, "\xC2\xB2", "AZERTY: superscript two left of 1"},
        LabelCase{"us,de", 1, 0x1C, "z", "second layout of a session with two"},
        LabelCase{"de,us", 1, 0x1C, "y", "second layout of a session with two"}));

// Named keys and positions outside the character block have no character in any layout; their label comes from
// the catalogue.
INSTANTIATE_TEST_SUITE_P(
    NoCharacter, XkbKeyLabelTest,
    testing::Values(LabelCase{"de", 0, 0x3E, "", "F5"},
                    LabelCase{"de", 0, 0x28, "", "Return"},
                    LabelCase{"fr", 0, 0x29, "", "Escape"},
                    LabelCase{"fr", 0, 0x2B, "", "Tab"},
                    LabelCase{"de", 0, 0x2C, "", "Space: named in the catalogue"},
                    LabelCase{"de", 0, 0x32, "", "non-US hash: no position in the scan code table"},
                    LabelCase{"us", 0, 0x00, "", "no key"},
                    LabelCase{"us", 0, 0xE1, "", "left Shift"}));

} // namespace
} // namespace zelvo
