#pragma once

#include <wx/colour.h>

namespace zelvo {

struct Rgb {
    unsigned char red = 0;
    unsigned char green = 0;
    unsigned char blue = 0;
};
inline bool operator==(Rgb a, Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// Colours that carry meaning and that several parts of the window must agree on: the live line returns to the
// hint colour it was built with, and the problem colour of a device row is drawn by the list and restored by a run.
struct WindowPalette {
    Rgb hint;                 // hints and prompts
    Rgb problem;              // anything that reports a problem
    Rgb received;             // a received key combination
    Rgb info;                 // the info symbols
    Rgb highlightBackground;  // the row of the pedal pressed last
    Rgb highlightText;        // that row's text on a dark appearance, whose own text is light
};

// The given colours, for light appearances; the hint grey darkened to read at 4.5:1.
extern const WindowPalette kLightPalette;
// The same meanings on a dark panel: lighter tints, each readable at 4.5:1 or more.
extern const WindowPalette kDarkPalette;

// WCAG 2 contrast ratio of two colours, 1 to 21.
double contrastRatio(Rgb a, Rgb b);

// The palette of the system's appearance (wxSystemSettings::GetAppearance()).
bool darkAppearance();
const WindowPalette& currentPalette();

inline wxColour toColour(Rgb rgb) { return wxColour(rgb.red, rgb.green, rgb.blue); }
inline wxColour hintColour() { return toColour(currentPalette().hint); }
inline wxColour problemColour() { return toColour(currentPalette().problem); }
inline wxColour receivedColour() { return toColour(currentPalette().received); }
inline wxColour infoColour() { return toColour(currentPalette().info); }

} // namespace zelvo
