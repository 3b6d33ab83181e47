# Writes the PNG icons of resources/icons into a C++ header, so that a program run from its build tree (or
# from a folder without the icon theme) still shows its icon. Run as
#   cmake -DICON_DIR=<resources/icons> -DOUTPUT=<header> -P embed_icons.cmake
file(GLOB icons ${ICON_DIR}/zelvo-*.png)
list(SORT icons)
set(arrays "")
set(table "")
foreach(icon ${icons})
  string(REGEX REPLACE ".*zelvo-([0-9]+)\\.png$" "\\1" size ${icon})
  file(READ ${icon} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR length "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char kIcon${size}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {${size}, kIcon${size}, ${length}},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from resources/icons by cmake/embed_icons.cmake; do not edit.
#pragma once

#include <cstddef>

namespace zelvo {
namespace embedded {

${arrays}
struct EmbeddedIcon {
    int size;
    const unsigned char* png;
    std::size_t length;
};

const EmbeddedIcon kIcons[] = {
${table}};

} // namespace embedded
} // namespace zelvo
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
