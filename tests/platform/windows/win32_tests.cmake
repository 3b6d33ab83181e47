# The Windows backend's algorithms under Wine. Real windows, message dispatch and events; the devices come
# from fake_windows (scripted HID interfaces and lamps, emulated foot switches, raw key events).
add_executable(zelvo_windows_backend_tests
  ${CMAKE_CURRENT_LIST_DIR}/fake_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_hid_enumeration_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_keyboard_led_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_raw_input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_layout_windows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hid_backend_windows_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_round_trip_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/windows_lamp_self_test_test.cpp
)
target_include_directories(zelvo_windows_backend_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zelvo_windows_backend_tests PRIVATE
  zelvo_windows_backend zelvo_emulated zelvo_core zelvo_cli_lib zelvo_json GTest::gtest_main zelvo_warnings)
gtest_discover_tests(zelvo_windows_backend_tests DISCOVERY_TIMEOUT 120)

# The resources inside the configurator's executable, read back the way Windows reads them.
if(TARGET zelvo-configurator)
  add_executable(zelvo_executable_resources_tests ${CMAKE_CURRENT_LIST_DIR}/executable_resources_test.cpp)
  target_compile_definitions(zelvo_executable_resources_tests PRIVATE
    ZELVO_CONFIGURATOR_EXE="$<TARGET_FILE:zelvo-configurator>")
  target_link_libraries(zelvo_executable_resources_tests PRIVATE version GTest::gtest_main zelvo_warnings)
  add_dependencies(zelvo_executable_resources_tests zelvo-configurator)
  gtest_discover_tests(zelvo_executable_resources_tests DISCOVERY_TIMEOUT 120)
endif()
