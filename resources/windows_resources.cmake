# Windows resources of the executables (icon group wxICON_AAA, version, manifest). Include this from the
# directory that defines the executables, then add ${ZELVO_WINDOWS_RESOURCES} to their sources.
enable_language(RC)
set(ZELVO_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/zelvo-configurator.rc)
# windres finds the icon and the manifest through its include folders, here and in subdirectories; the
# toolkit's folders (wx/msw/wx.rc, rcdefs.h) come from the wxWidgets include directories.
string(APPEND CMAKE_RC_FLAGS " -I ${CMAKE_CURRENT_LIST_DIR} -I ${CMAKE_BINARY_DIR}/generated")
