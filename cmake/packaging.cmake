# Installation into a Linux system (`cmake --install`, which the Debian package in debian/ runs through dh):
# the programs, the udev rule for the foot switches, the menu entry, the icons in the hicolor theme and the
# AppStream metadata. Paths are relative to the prefix, /usr in the package. The package strips the programs
# (dh_strip); `cmake --install --strip` does so elsewhere.
# Installing builds only what it installs (debian/rules builds those targets), not the tests as well.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(zelvo_resources ${PROJECT_SOURCE_DIR}/resources)
set(zelvo_generated ${CMAKE_BINARY_DIR}/generated)

foreach(program zelvo-configurator zelvo-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

install(FILES ${zelvo_resources}/70-zelvo.rules DESTINATION lib/udev/rules.d)
install(FILES ${zelvo_resources}/zelvo-configurator.desktop DESTINATION share/applications)

file(GLOB zelvo_icons ${zelvo_resources}/icons/zelvo-*.png)
foreach(icon ${zelvo_icons})
  string(REGEX REPLACE ".*zelvo-([0-9]+)\\.png$" "\\1" size ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME zelvo-configurator.png)
endforeach()

configure_file(${zelvo_resources}/zelvo-configurator.metainfo.xml.in
  ${zelvo_generated}/de.zelvo.configurator.metainfo.xml @ONLY)
install(FILES ${zelvo_generated}/de.zelvo.configurator.metainfo.xml DESTINATION share/metainfo)

# Manual pages in English and German, compressed without a time stamp as Debian wants them, and the
# command line's bash completion where bash-completion loads it on demand.
foreach(page zelvo-cli zelvo-configurator)
  foreach(language en de)
    if(language STREQUAL en)
      set(source ${zelvo_resources}/man/${page}.1)
      set(folder share/man/man1)
    else()
      set(source ${zelvo_resources}/man/${page}.${language}.1)
      set(folder share/man/${language}/man1)
    endif()
    set(compressed ${zelvo_generated}/man/${language}/${page}.1)
    configure_file(${source} ${compressed} COPYONLY)
    execute_process(COMMAND gzip -9nf ${compressed})
    install(FILES ${compressed}.gz DESTINATION ${folder})
  endforeach()
endforeach()
install(FILES ${zelvo_resources}/bash-completion/zelvo-cli DESTINATION share/bash-completion/completions)

# The command line's JSON format and its schema; the Debian package's copyright and changelog come from debian/.
install(FILES ${PROJECT_SOURCE_DIR}/docs/zelvo-cli-json.md ${PROJECT_SOURCE_DIR}/docs/zelvo-cli.schema.json
  DESTINATION share/doc/zelvo-configurator)
