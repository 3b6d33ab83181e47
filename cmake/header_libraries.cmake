# Header-only libraries from Debian's packages (nlohmann-json3-dev, libcli11-dev). The headers sit in
# /usr/include, which a cross build must not search as a whole (the host's C library headers are there too), so
# each library's own folder is copied into the build tree and only that copy is put on the include path.
function(zelvo_header_library target header_dir)
  set(host_dir /usr/include/${header_dir})
  if(NOT EXISTS ${host_dir})
    message(FATAL_ERROR "${host_dir} is missing: run scripts/install-deps.sh")
  endif()
  set(copy_root ${CMAKE_BINARY_DIR}/header-libraries/${target})
  file(COPY ${host_dir} DESTINATION ${copy_root})
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${copy_root})
endfunction()

zelvo_header_library(zelvo_json nlohmann)
zelvo_header_library(zelvo_cli11 CLI)
