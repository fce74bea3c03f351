# Turns one file into a C++ header holding its bytes, at build time:
#   cmake -DINPUT=file -DOUTPUT=header.h -DSYMBOL=name -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "#pragma once\n// Generated from ${INPUT} at build time. Do not edit.\n#include <cstddef>\n#include <string_view>\n"
  "inline constexpr unsigned char ${SYMBOL}_bytes[] = {${bytes} 0x00};\n"
  "inline constexpr std::size_t ${SYMBOL}_size = ${size};\n"
  "inline const std::string_view ${SYMBOL}{reinterpret_cast<const char*>(${SYMBOL}_bytes), ${SYMBOL}_size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
