# Fails when a file in CORE_DIR includes anything but a C++ standard library header (<...>) or a header of
# CORE_DIR itself ("..."). Keeps the core free of toolkit and operating-system headers.
#   cmake -DCORE_DIR=<dir> -P check_core_includes.cmake
cmake_minimum_required(VERSION 3.16)

if(NOT DEFINED CORE_DIR OR NOT IS_DIRECTORY "${CORE_DIR}")
  message(FATAL_ERROR "CORE_DIR is not a directory: '${CORE_DIR}'")
endif()

# The C++17 standard library headers (including the C library under its <cname> names).
set(standard_headers
  algorithm any array atomic bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes climits clocale
  cmath codecvt complex condition_variable csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime
  cuchar cwchar cwctype deque exception execution filesystem forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory memory_resource
  mutex new numeric optional ostream queue random ratio regex scoped_allocator set shared_mutex sstream stack
  stdexcept streambuf string string_view system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector)

file(GLOB_RECURSE sources LIST_DIRECTORIES false
  "${CORE_DIR}/*.h" "${CORE_DIR}/*.hh" "${CORE_DIR}/*.hpp" "${CORE_DIR}/*.hxx" "${CORE_DIR}/*.inl"
  "${CORE_DIR}/*.c" "${CORE_DIR}/*.cc" "${CORE_DIR}/*.cpp" "${CORE_DIR}/*.cxx")
if(NOT sources)
  message(FATAL_ERROR "no source files found in ${CORE_DIR}")
endif()

set(violations "")
set(checked 0)
foreach(source IN LISTS sources)
  file(STRINGS "${source}" include_lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS include_lines)
    math(EXPR checked "${checked} + 1")
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      if(NOT header IN_LIST standard_headers)
        string(APPEND violations "\n  ${source}: <${header}> is not a C++ standard header")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      get_filename_component(dir "${source}" DIRECTORY)
      if(header MATCHES "\\.\\." OR NOT EXISTS "${dir}/${header}")
        string(APPEND violations "\n  ${source}: \"${header}\" is not a header of the core itself")
      endif()
    else()
      string(APPEND violations "\n  ${source}: unrecognised include line: ${line}")
    endif()
  endforeach()
endforeach()

list(LENGTH sources file_count)
if(violations)
  message(FATAL_ERROR "core/ must include only C++ standard headers and its own headers:${violations}")
endif()
message(STATUS "core include guard: ${file_count} files, ${checked} includes, all standard or core-local")
