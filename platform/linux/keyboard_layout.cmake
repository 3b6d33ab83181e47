# The keyboard layout query behind the key field's labels (charForUsage); included from the platform folder on
# Linux. Toolkit-free: the lookup takes any XKB keyboard map, and tests compile one from layout names.
find_package(PkgConfig REQUIRED)
pkg_check_modules(zelvo_xkb REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 xcb)

# The lookup alone; the window asks the toolkit's keymap (X11 and Wayland alike) and hands its symbols to it.
add_library(zelvo_xkb_labels STATIC ${CMAKE_CURRENT_LIST_DIR}/xkb_key_labels.cpp)
target_include_directories(zelvo_xkb_labels PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zelvo_xkb_labels PUBLIC zelvo_keymap PkgConfig::zelvo_xkb PRIVATE zelvo_warnings)

# The same over the X server's keyboard map, for programs without the toolkit.
add_library(zelvo_keyboard_os STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_keyboard_layout.cpp)
target_link_libraries(zelvo_keyboard_os PUBLIC zelvo_xkb_labels PRIVATE zelvo_warnings)
