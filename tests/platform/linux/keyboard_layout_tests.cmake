# The keyboard layout query: the lookup against keymaps compiled from layout names, and the user's keymap read
# from the X server (needs a display, like the window tests).
find_package(PkgConfig REQUIRED)
# The tests press Caps Lock on the display themselves.
pkg_check_modules(zelvo_xcb_xtest REQUIRED IMPORTED_TARGET xcb-xtest)

add_executable(zelvo_keyboard_layout_tests
  ${CMAKE_CURRENT_LIST_DIR}/xkb_key_labels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_layout_xkb_test.cpp
)
target_link_libraries(zelvo_keyboard_layout_tests PRIVATE
  zelvo_keyboard_os PkgConfig::zelvo_xcb_xtest GTest::gtest_main zelvo_warnings)
gtest_discover_tests(zelvo_keyboard_layout_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-X11CapsLockTest.*")
# Caps Lock locked on the shared X server would turn the letters the window tests type into capitals: these
# tests take the same lock as the window tests.
gtest_discover_tests(zelvo_keyboard_layout_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "X11CapsLockTest.*"
                     PROPERTIES RESOURCE_LOCK zelvo_x_server_focus)
