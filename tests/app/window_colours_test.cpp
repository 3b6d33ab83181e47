#include "window_colours.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zelvo {

// GoogleTest finds this through argument-dependent lookup, which does not search the unnamed
// namespace below. The casts make a channel print as a number even if its type is a character
// type.
void PrintTo(Rgb rgb, std::ostream* out) {
    *out << "(" << int(rgb.red) << ", " << int(rgb.green) << ", " << int(rgb.blue) << ")";
}

namespace {

TEST(WindowColoursTest, ContrastRatioMatchesTheWcagReferenceValues) {
    struct Case {
        Rgb a;
        Rgb b;
        double expected;
        const char* source;
    };
    for (const Case& c : {
             Case{{0, 0, 0}, {255, 255, 255}, 21.0, "WCAG 2: black on white is the maximum, 21:1"},
             Case{{255, 255, 255}, {255, 255, 255}, 1.0, "WCAG 2: equal colours, 1:1"},
             Case{{118, 118, 118}, {255, 255, 255}, 4.54, "#767676 on white, the commonly quoted AA minimum grey"},
             Case{{255, 255, 255}, {0, 0, 255}, 8.59, "white on pure blue, WebAIM contrast checker"},
         }) {
        // The expected ratios are rounded to two decimals, hence the tolerance: 4.54 accepts 4.53
        // to 4.55.
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.expected, 0.01) << c.source;
        EXPECT_NEAR(contrastRatio(c.b, c.a), c.expected, 0.01) << c.source << " (order does not matter)";
    }
}

TEST(WindowColoursTest, LightAppearanceKeepsTheGivenColours) {
    EXPECT_EQ(kLightPalette.problem, (Rgb{150, 60, 60}));
    EXPECT_EQ(kLightPalette.received, (Rgb{20, 110, 40}));
    EXPECT_EQ(kLightPalette.info, (Rgb{70, 120, 200}));
    EXPECT_EQ(kLightPalette.highlightBackground, (Rgb{214, 240, 218}));
}

// Where hints and prompts stand in a light appearance: the key field and the device list (white, also the key
// field with the focus, light blue), and the Check area, which shows the window's own panel.
TEST(WindowColoursTest, HintsReadAtAAOnEveryLightBackgroundTheyStandOn) {
    const struct {
        Rgb background;
        const char* source;
    } cases[] = {
        {{255, 255, 255}, "white: key fields, the device list"},
        {{232, 240, 254}, "a focused key field"},
        {{240, 240, 240}, "COLOR_BTNFACE, the Check area on Windows 10 and 11 and under Wine"},
        {{246, 245, 244}, "Adwaita's window (#f6f5f4), the Check area on GTK"},
        {{250, 250, 250}, "Yaru's window (#fafafa)"},
    };
    for (const auto& c : cases) {
        const double ratio = contrastRatio(kLightPalette.hint, c.background);
        EXPECT_GE(ratio, 4.5) << c.source << ": " << ratio << ":1";
    }
    // (120, 120, 120) did not: 4.42:1 on white, 3.87:1 on the Windows panel.
    EXPECT_LT(contrastRatio({120, 120, 120}, {255, 255, 255}), 4.5);
}

TEST(WindowColoursTest, TheHintStaysTheHintGrey) {
    const Rgb hint = kLightPalette.hint;
    EXPECT_TRUE(hint.red == hint.green && hint.green == hint.blue) << "a neutral grey";
    // Apart from the black of ordinary text, and not far from the grey it was.
    EXPECT_GE(contrastRatio(hint, {0, 0, 0}), 3.0);
    EXPECT_LE(contrastRatio(hint, {120, 120, 120}), 1.3);
}

// Panels and lists of common dark themes: Adwaita-dark's window (#353535) and view (#2d2d2d), Windows' dark
// mode (#202020) and Breeze Dark's view (#232629).
const Rgb kDarkBackgrounds[] = {{53, 53, 53}, {45, 45, 45}, {32, 32, 32}, {35, 38, 41}};

TEST(WindowColoursTest, DarkAppearanceKeepsEveryMeaningReadableAtAA) {
    struct Pair {
        const char* name;
        Rgb colour;
    };
    for (const Pair& pair : {Pair{"problem", kDarkPalette.problem}, Pair{"received", kDarkPalette.received},
                             Pair{"hint", kDarkPalette.hint}, Pair{"info", kDarkPalette.info}}) {
        for (const Rgb background : kDarkBackgrounds) {
            // Four colours on four backgrounds give 16 checks; EXPECT carries on after a failure,
            // so one run names each unreadable pair.
            EXPECT_GE(contrastRatio(pair.colour, background), 4.5)
                << pair.name << " on " << testing::PrintToString(background);
        }
    }
    // The highlight brings its own background, so its text is measured against that and not
    // against the theme's.
    EXPECT_GE(contrastRatio(kDarkPalette.highlightText, kDarkPalette.highlightBackground), 4.5);
}

TEST(WindowColoursTest, DarkTintsStayTheirHue) {
    // Lighter, but the problem stays red and the received combination green.
    EXPECT_GT(kDarkPalette.problem.red, kDarkPalette.problem.green);
    // Both other channels must be lower: (200, 90, 210) passes the check above but is purple, and
    // fails here.
    EXPECT_GT(kDarkPalette.problem.red, kDarkPalette.problem.blue);
    EXPECT_GT(kDarkPalette.received.green, kDarkPalette.received.red);
    EXPECT_GT(kDarkPalette.received.green, kDarkPalette.received.blue);
}

} // namespace
} // namespace zelvo
