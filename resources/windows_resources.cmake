# Windows resources of the executables (icon group wxICON_AAA, version, manifest). Include this from the
# directory that defines the executables, then add ${ZELVO_WINDOWS_RESOURCES} to their sources.
enable_language(RC)
set(ZELVO_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/zelvo-configurator.rc)
# windres looks for the icon and the manifest in its include folders; the toolkit's folders (wx/msw/wx.rc,
# rcdefs.h) come from the wxWidgets include directories.
set_source_files_properties(${ZELVO_WINDOWS_RESOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}"
  OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/zelvo.ico;${CMAKE_CURRENT_LIST_DIR}/zelvo-configurator.manifest")
