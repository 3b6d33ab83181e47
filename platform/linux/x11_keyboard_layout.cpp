#include "x11_keyboard_layout.h"

#include "xkb_key_labels.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <utility>

namespace zelvo {
namespace {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// A connection of our own to the display named by DISPLAY, the one the toolkit draws on (on a Wayland desktop the
// X server it runs for X programs); with the XKB extension set up, or null when there is none.
XcbConnectionPtr connectToDisplay() {
    XcbConnectionPtr connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return nullptr;
    }
    const int setUp = xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                  XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                                  nullptr, nullptr, nullptr, nullptr);
    return setUp != 0 ? std::move(connection) : nullptr;
}

} // namespace

std::string charForUsage(std::uint8_t usage) {
    // Opened once for the life of the program; labels are asked for on the GUI thread only.
    static const XcbConnectionPtr connection = connectToDisplay();
    static const XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!connection || !context || xcb_connection_has_error(connection.get()) != 0) {
        return {};
    }
    const std::int32_t keyboard = xkb_x11_get_core_keyboard_device_id(connection.get());
    if (keyboard < 0) {
        return {};
    }
    const XkbKeymapPtr keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection.get(), keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return {};
    }
    const XkbStatePtr state(xkb_x11_state_new_from_device(keymap.get(), connection.get(), keyboard));
    if (!state) {
        return {};
    }
    return charForUsage(usage, *keymap, xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE));
}

} // namespace zelvo
