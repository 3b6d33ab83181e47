#include "keyboard_layout.h"
#include "keyboard_layout_watch.h"

#include "xkb_key_labels.h"

#include <gdk/gdk.h>

#include <utility>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace zelvo {
namespace {

// The layout (XKB group) the user types in now. X11 tells it with the modifier state; GDK's Wayland keymap has
// no such query, and the first layout is the one a desktop starts with.
gint activeGroup(GdkKeymap* keymap) {
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_KEYMAP(keymap)) {
        return gdk_x11_keymap_get_group_for_state(keymap, gdk_keymap_get_modifier_state(keymap));
    }
#endif
    return 0;
}

} // namespace

// The toolkit's keymap is the display's, whether that is an X server or a Wayland compositor; asked at each call,
// so a layout switch shows at once.
std::string charForUsage(std::uint8_t usage) {
    GdkDisplay* display = gdk_display_get_default();
    const xkb_keycode_t key = xkbKeycodeForUsage(usage);
    if (!display || key == 0) {
        return {};
    }
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    guint keyval = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap, key, static_cast<GdkModifierType>(0), activeGroup(keymap), &keyval,
                                             nullptr, nullptr, nullptr)) {
        return {};
    }
    return characterOfKeysym(keyval);
}

KeyboardLayoutWatch::KeyboardLayoutWatch(std::function<void()> changed) : changed_(std::move(changed)) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
        return;
    }
    GdkKeymap* keymap = gdk_keymap_get_for_display(display);
    keymap_ = g_object_ref(keymap);
    handler_ = g_signal_connect_swapped(keymap, "keys-changed", G_CALLBACK(+[](KeyboardLayoutWatch* watch) {
                                            watch->changed_();
                                        }),
                                        this);
}

KeyboardLayoutWatch::~KeyboardLayoutWatch() {
    if (keymap_) {
        g_signal_handler_disconnect(keymap_, handler_);
        g_object_unref(keymap_);
    }
}

} // namespace zelvo
