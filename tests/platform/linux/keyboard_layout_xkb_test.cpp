#include "keyboard_layout.h"
#include "xkb_key_labels.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdlib>
#include <memory>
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

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// X key code of Caps Lock: evdev's KEY_CAPSLOCK plus 8.
constexpr xcb_keycode_t kCapsLockKey = 66;

// Caps Lock locked on the display's keyboard for the length of one test, pressed as a user would (XTEST) through
// a connection of the test's own.
class X11CapsLockTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(xcb_connection_has_error(connection.get()), 0) << "run under an X server, e.g. xvfb-run -a";
        ASSERT_NE(xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                              XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                              nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_FALSE(capsLocked());
        toggleCapsLock();
        ASSERT_TRUE(capsLocked());
    }
    // The other tests share this X server: it must not keep the lock.
    void TearDown() override {
        if (capsLocked()) {
            toggleCapsLock();
        }
    }

    void toggleCapsLock() {
        xcb_test_fake_input(connection.get(), XCB_KEY_PRESS, kCapsLockKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection.get(), XCB_KEY_RELEASE, kCapsLockKey, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip: the server has handled both key events before anyone asks it for the keyboard state.
        std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
    }

    bool capsLocked() {
        const std::int32_t keyboard = xkb_x11_get_core_keyboard_device_id(connection.get());
        const XkbKeymapPtr keymap(
            xkb_x11_keymap_new_from_device(context.get(), connection.get(), keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS));
        const XkbStatePtr state(keymap ? xkb_x11_state_new_from_device(keymap.get(), connection.get(), keyboard)
                                       : nullptr);
        return state && xkb_state_mod_name_is_active(state.get(), XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
    }

    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection{xcb_connect(nullptr, nullptr)};
    XkbContextPtr context{xkb_context_new(XKB_CONTEXT_NO_FLAGS)};
};

// A label names the key, not what it types right now: Caps Lock on the user's keyboard changes nothing.
TEST_F(X11CapsLockTest, LabelsStayUnshifted) {
    EXPECT_EQ(charForUsage(0x1C), "y");
    EXPECT_EQ(charForUsage(0x04), "a");
}

// Without a reachable X server (a console, a stale DISPLAY in a remote shell) the layout named by XKB_DEFAULT_LAYOUT
// (else the console's) decides. Each case needs a fresh process: the layout is read once per program.
TEST(X11KeyboardLayoutDeathTest, WithoutADisplayTheNamedLayoutDecides) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* display : {"", ":4711"}) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        EXPECT_EXIT(
            {
                setenv("DISPLAY", display, 1);
                setenv("XKB_DEFAULT_LAYOUT", "de", 1);
                std::exit(charForUsage(0x1C) == "z" ? 0 : 1);  // German: Z right of T
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
} // namespace zelvo
