# The Windows packages' inputs, generated with the version of this build: the NSIS script of the per-user
# installer and the read-me of the portable zip. scripts/windows-package.sh builds both packages from them.
# The packages hold stripped copies of the programs (scripts/windows-package.sh makes them); the build tree
# keeps its symbols for debugging.
set(ZELVO_WINDOWS_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/stripped)
set(ZELVO_WINDOWS_PACKAGES_DIR ${CMAKE_BINARY_DIR}/packages)
set(ZELVO_INSTALLER_PATH ${ZELVO_WINDOWS_PACKAGES_DIR}/zelvo-configurator-${PROJECT_VERSION}-setup.exe)
set(ZELVO_WINDOWS_README ${CMAKE_BINARY_DIR}/generated/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/README.txt.in ${ZELVO_WINDOWS_README} @ONLY
  NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/installer.nsi.in ${CMAKE_BINARY_DIR}/generated/installer.nsi
  @ONLY)
file(WRITE ${CMAKE_BINARY_DIR}/generated/packages.env
  "zelvo_version=${PROJECT_VERSION}\n"
  "zelvo_build_number=${ZELVO_BUILD_NUMBER}\n"
  "zelvo_programs_dir=${ZELVO_WINDOWS_PROGRAMS_DIR}\n"
  "zelvo_readme=${ZELVO_WINDOWS_README}\n"
  "zelvo_strip=${CMAKE_STRIP}\n"
  "zelvo_installer=${ZELVO_INSTALLER_PATH}\n"
  "zelvo_portable_zip=${ZELVO_WINDOWS_PACKAGES_DIR}/zelvo-configurator-${PROJECT_VERSION}-windows-portable.zip\n")
