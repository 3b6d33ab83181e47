# Cross build for 64-bit Windows with mingw-w64 on Debian. The posix thread variant is required:
# the win32 variant lacks std::mutex and std::thread, which wxWidgets and GoogleTest use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZELVO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZELVO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZELVO_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVO_MINGW_TRIPLET})
# A cross-built wxWidgets named by its wx-config belongs to the target system as well: FindwxWidgets looks
# for the libraries that wx-config lists, and target libraries are only searched below the root paths.
if(wxWidgets_CONFIG_EXECUTABLE)
  get_filename_component(zelvo_wx_bin "${wxWidgets_CONFIG_EXECUTABLE}" DIRECTORY)
  get_filename_component(zelvo_wx_prefix "${zelvo_wx_bin}" DIRECTORY)
  list(APPEND CMAKE_FIND_ROOT_PATH "${zelvo_wx_prefix}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs and discovery run through Wine, without address-space randomization (scripts/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# One self-contained .exe per program: no libstdc++/libgcc/winpthread DLLs to ship next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
