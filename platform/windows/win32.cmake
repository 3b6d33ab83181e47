# Windows-only targets; included from this folder's CMakeLists.txt when building for Windows.

# The operating-system query behind language detection.
add_library(zelvo_system STATIC ${CMAKE_CURRENT_LIST_DIR}/ui_language_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../system_language.cpp)
target_link_libraries(zelvo_system PUBLIC zelvo_core PRIVATE zelvo_warnings)

# The system-call table (winmm for the timer resolution) and the keyboard layout query (charForUsage). The window links this on its own, so
# that the demo, which runs over emulated devices, still labels keys in the user's layout.
add_library(zelvo_keyboard_os STATIC
  ${CMAKE_CURRENT_LIST_DIR}/windows_system_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_layout_windows.cpp
)
target_include_directories(zelvo_keyboard_os PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zelvo_keyboard_os PUBLIC zelvo_keymap setupapi winmm PRIVATE zelvo_warnings)

# Device enumeration, the keyboard lamp channel and raw keyboard input behind createHidBackend().
add_library(zelvo_windows_backend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/windows_hid_enumeration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_keyboard_led.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_lamp_self_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_raw_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hid_backend_windows.cpp
)
target_include_directories(zelvo_windows_backend PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zelvo_windows_backend PUBLIC zelvo_core zelvo_keyboard_os PRIVATE zelvo_warnings)

# The app links the platform's backend under one name on every platform.
add_library(zelvo_platform_backend ALIAS zelvo_windows_backend)
