#include "window_colours.h"

#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace zelvo {

// The hint grey is a shade darker than (120, 120, 120), which reads at 4.42:1 on white and below 4:1 on the panels
// the Check area sits on; (108, 108, 108) reads at 4.5:1 or more on all of them and is still plainly grey.
const WindowPalette kLightPalette{
    {108, 108, 108}, {150, 60, 60}, {20, 110, 40}, {70, 120, 200}, {214, 240, 218}, {0, 0, 0},
};

const WindowPalette kDarkPalette{
    {170, 170, 170}, {240, 128, 128}, {120, 220, 130}, {130, 170, 235}, {214, 240, 218}, {20, 20, 20},
};

namespace {

double channelLuminance(unsigned char channel) {
    const double value = channel / 255.0;
    // Undoes the sRGB curve, straight near black and a power above it, because the weighted sum
    // needs linear light.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(Rgb rgb) {
    return 0.2126 * channelLuminance(rgb.red) + 0.7152 * channelLuminance(rgb.green) +
           0.0722 * channelLuminance(rgb.blue);
}

} // namespace

double contrastRatio(Rgb a, Rgb b) {
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // White against black gives 1.05 / 0.05 = 21; max and min make the argument order irrelevant.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

bool darkAppearance() {
    return wxSystemSettings::GetAppearance().IsDark();
}

const WindowPalette& currentPalette() {
    return darkAppearance() ? kDarkPalette : kLightPalette;
}

} // namespace zelvo
