# Writes one ctest entry per test suite of the window test program to OUTPUT, from what the program itself lists.
# The window tests share one X server and its keyboard focus, so the entries never run side by side (tests
# without windows run beside them). A suite, not a test, per entry: starting the toolkit costs a third of a
# second, which 240 entries would pay 240 times.
# Arguments: TEST_PROGRAM, EMULATOR (may be empty), OUTPUT.
execute_process(COMMAND ${EMULATOR} "${TEST_PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(launcher "")
if(EMULATOR)
  set(launcher "[=[${EMULATOR}]=] ")
endif()
set(entries "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with the suite's dot (and, for typed suites, a comment).
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    # Every fault row over every emulated firmware: about a second each under Wine, several under load.
    set(timeout 180)
    if(suite MATCHES "RunFault")
      set(timeout 900)
    endif()
    string(APPEND entries
      "add_test([=[window.${suite}]=] ${launcher}[=[${TEST_PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[window.${suite}]=] PROPERTIES RESOURCE_LOCK zelvo_x_server_focus TIMEOUT ${timeout})\n")
  endif()
endforeach()
if(entries STREQUAL "")
  message(FATAL_ERROR "${TEST_PROGRAM} listed no test suites:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${entries}")
