#include "keyboard_layout.h"

#include "xkb_key_labels.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace zelvo {
namespace {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnectionPtr = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

struct Layout {
    XkbKeymapPtr keymap;
    xkb_layout_index_t active = 0;
};

// The keyboard map of the display named by DISPLAY and its active layout (on a Wayland desktop the X server it runs
// for X programs); none without a display or its XKB extension.
Layout fromDisplay(xkb_context& context) {
    if (!std::getenv("DISPLAY")) {
        return {};
    }
    const XcbConnectionPtr connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()) != 0 ||
        xkb_x11_setup_xkb_extension(connection.get(), XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 0) {
        return {};
    }
    const std::int32_t keyboard = xkb_x11_get_core_keyboard_device_id(connection.get());
    if (keyboard < 0) {
        return {};
    }
    Layout layout;
    layout.keymap.reset(
        xkb_x11_keymap_new_from_device(&context, connection.get(), keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (layout.keymap) {
        const XkbStatePtr state(xkb_x11_state_new_from_device(layout.keymap.get(), connection.get(), keyboard));
        layout.active = state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    }
    return layout;
}

// XKBLAYOUT="de" and XKBVARIANT="nodeadkeys" from Debian's keyboard setting; the first layout of a list.
std::string consoleSetting(const std::string& key) {
    std::ifstream file("/etc/default/keyboard");
    std::string line;
    while (std::getline(file, line)) {
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            std::string value = line.substr(key.size() + 1);
            value.erase(0, value.find_first_not_of('"'));
            return value.substr(0, value.find_first_of("\","));
        }
    }
    return {};
}

Layout fromNames(xkb_context& context) {
    std::string layoutName;
    std::string variant;
    if (const char* named = std::getenv("XKB_DEFAULT_LAYOUT")) {
        layoutName = named;
        variant = std::getenv("XKB_DEFAULT_VARIANT") ? std::getenv("XKB_DEFAULT_VARIANT") : "";
    } else {
        layoutName = consoleSetting("XKBLAYOUT");
        variant = consoleSetting("XKBVARIANT");
    }
    if (layoutName.empty()) {
        return {};
    }
    const xkb_rule_names names{nullptr, nullptr, layoutName.c_str(), variant.c_str(), nullptr};
    Layout layout;
    layout.keymap.reset(xkb_keymap_new_from_names(&context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    return layout;
}

// xkbcommon reports to stderr what it misses (no XKB data at all on a minimal system, where the names fall back
// to the US ones); a command line's stderr is for its own messages, and scripts read it.
void quiet(xkb_context*, xkb_log_level, const char*, va_list) {}

Layout userLayout() {
    const XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES));
    if (!context) {
        return {};
    }
    xkb_context_set_log_fn(context.get(), quiet);
    xkb_context_include_path_append_default(context.get());
    Layout layout = fromDisplay(*context);
    return layout.keymap ? std::move(layout) : fromNames(*context);  // the keymap keeps its own context reference
}

} // namespace

// Read once: a program without the toolkit (the command line) names every key at its start and ends soon after.
std::string charForUsage(std::uint8_t usage) {
    static const Layout layout = userLayout();
    return layout.keymap ? charForUsage(usage, *layout.keymap, layout.active) : std::string();
}

} // namespace zelvo
