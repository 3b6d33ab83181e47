# The keyboard layout behind the key names (charForUsage of platform/keyboard_layout.h); included from the platform
# folder on Linux. Toolkit-free: the lookup takes any XKB keyboard map, and tests compile one from layout names.
find_package(PkgConfig REQUIRED)
pkg_check_modules(zelvo_xkb REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 xcb)

# The lookup alone; the window asks the toolkit's keymap (X11 and Wayland alike) and hands its symbols to it.
add_library(zelvo_xkb_labels STATIC ${CMAKE_CURRENT_LIST_DIR}/xkb_key_labels.cpp)
target_include_directories(zelvo_xkb_labels PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zelvo_xkb_labels PUBLIC zelvo_keymap PkgConfig::zelvo_xkb PRIVATE zelvo_warnings)

# charForUsage for programs without the toolkit (the command line): the X server's keyboard map, else the layout
# named by XKB_DEFAULT_LAYOUT or the console's. The window defines it over the toolkit's keymap instead and must
# not link this.
add_library(zelvo_keyboard_os STATIC ${CMAKE_CURRENT_LIST_DIR}/keyboard_layout_xkb.cpp)
target_include_directories(zelvo_keyboard_os PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zelvo_keyboard_os PUBLIC zelvo_xkb_labels PRIVATE zelvo_warnings)
