#include "x11_keyboard_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zelvo {
namespace {

// The user's keyboard map as the window reads it, from the X server named by DISPLAY. The test X server (Xvfb)
// keeps the US map, so its answers are the US key caps.
TEST(X11KeyboardLayoutTest, ReadsTheDisplaysKeyboardMap) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under an X server, e.g. xvfb-run -a";
    EXPECT_EQ(charForUsage(0x1C), "y");  // US: key right of T
    EXPECT_EQ(charForUsage(0x33), ";");  // US: key right of L
    EXPECT_EQ(charForUsage(0x3E), "");   // F5 has no character
}

} // namespace
} // namespace zelvo
