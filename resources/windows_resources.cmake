# Windows resources of the executables (icon, version in English and German, manifest): the configurator's
# (icon group wxICON_AAA, with the toolkit's resources) and zelvo-cli's. Include this from the directory that
# defines the executables, then add ${ZELVO_WINDOWS_RESOURCES} or ${ZELVO_CLI_WINDOWS_RESOURCES} to their
# sources.
enable_language(RC)
set(ZELVO_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/zelvo-configurator.rc)
set(ZELVO_CLI_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/zelvo-cli.rc)
# windres finds the icon and the manifest through its include folders, here and in subdirectories; the
# toolkit's folders (wx/msw/wx.rc, rcdefs.h) come from the wxWidgets include directories.
string(APPEND CMAKE_RC_FLAGS " -I ${CMAKE_CURRENT_LIST_DIR} -I ${CMAKE_BINARY_DIR}/generated")
set_property(SOURCE ${ZELVO_WINDOWS_RESOURCES} ${ZELVO_CLI_WINDOWS_RESOURCES} APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/version_info.rc ${CMAKE_CURRENT_LIST_DIR}/zelvo.ico
  ${CMAKE_CURRENT_LIST_DIR}/zelvo-configurator.manifest ${CMAKE_CURRENT_LIST_DIR}/zelvo-cli.manifest)
