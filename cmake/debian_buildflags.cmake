# Debian's hardening flags, as dpkg-buildflags gives them to every package built on Debian: fortified C
# library calls, stack protector, PIE, read-only relocations and immediate binding. The packaged programs are
# built with them (scripts/package.sh), on top of the build type's own flags and with warnings still errors.
function(zelvo_debian_buildflag variable flag_name)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${flag_name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${flag_name} failed: run scripts/install-deps.sh")
  endif()
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

zelvo_debian_buildflag(zelvo_deb_cppflags CPPFLAGS)
zelvo_debian_buildflag(zelvo_deb_cflags CFLAGS)
zelvo_debian_buildflag(zelvo_deb_cxxflags CXXFLAGS)
zelvo_debian_buildflag(zelvo_deb_ldflags LDFLAGS)
# CMake has no CPPFLAGS of its own; the preprocessor flags (the fortify level) go with the compiler flags.
string(APPEND CMAKE_C_FLAGS " ${zelvo_deb_cppflags} ${zelvo_deb_cflags}")
string(APPEND CMAKE_CXX_FLAGS " ${zelvo_deb_cppflags} ${zelvo_deb_cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${zelvo_deb_ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${zelvo_deb_ldflags}")
