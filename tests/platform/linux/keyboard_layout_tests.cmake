# The keyboard layout query: the lookup against keymaps compiled from layout names, and the user's keymap read
# from the X server (needs a display, like the window tests).
add_executable(zelvo_keyboard_layout_tests
  ${CMAKE_CURRENT_LIST_DIR}/xkb_key_labels_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x11_keyboard_layout_test.cpp
)
target_link_libraries(zelvo_keyboard_layout_tests PRIVATE zelvo_keyboard_os GTest::gtest_main zelvo_warnings)
gtest_discover_tests(zelvo_keyboard_layout_tests DISCOVERY_TIMEOUT 60)
