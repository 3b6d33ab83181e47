#include "x11_keyboard_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

// Without a reachable X server (a console, a stale DISPLAY in a remote shell) labels fall back to the catalogue
// instead of failing. Each case needs a fresh process: the connection is opened once per program.
TEST(X11KeyboardLayoutDeathTest, WithoutADisplayGivesNoCharacter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* display : {"", ":4711"}) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        EXPECT_EXIT(
            {
                setenv("DISPLAY", display, 1);
                std::exit(charForUsage(0x1C).empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace zelvo
