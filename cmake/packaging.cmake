# Installation into a Linux system (`cmake --install`) and the Debian package (`cpack`, see scripts/package.sh):
# the programs, the udev rule for the foot switches, the menu entry, the icons in the hicolor theme and the
# AppStream metadata. Paths are relative to the prefix, /usr in the package.
# Installing builds only what it installs (scripts/package.sh builds those targets), not the tests as well.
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

# Debian wants the copyright file and a changelog compressed without a time stamp in the package's doc folder.
execute_process(COMMAND date -u -R -d "${ZELVO_RELEASE_DATE} 12:00:00"
  OUTPUT_VARIABLE ZELVO_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${zelvo_resources}/debian/changelog.in ${zelvo_generated}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${zelvo_generated}/changelog)
install(FILES ${zelvo_resources}/debian/copyright ${zelvo_generated}/changelog.gz
  ${PROJECT_SOURCE_DIR}/docs/zelvo-cli-json.md ${PROJECT_SOURCE_DIR}/docs/zelvo-cli.schema.json
  DESTINATION share/doc/zelvo-configurator)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo-configurator)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR zelvo)
set(CPACK_PACKAGE_CONTACT "zelvo <info@zelvo.de>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for zelvo USB foot switches")
# The extended description; CPack indents it and marks the blank line as a paragraph break.
set(CPACK_PACKAGE_DESCRIPTION "Chooses the key combination a zelvo foot switch or jack module sends when its
pedal is pressed, and optionally when it is released, writes it into every
connected device in one run and confirms that each device took it. Afterwards
it shows which combination a pressed pedal sends.

The package contains the window (zelvo-configurator), the command-line tool
zelvo-cli that programs and verifies every attached foot switch from a
script, and a udev rule that gives the user at the seat access to the foot
switches.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZELVO_WEBSITE})
# Dependencies as dpkg-shlibdeps reads them from the programs' libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${zelvo_resources}/debian/postinst ${zelvo_resources}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
