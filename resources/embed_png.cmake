# Writes a C++ source that carries PNG files (or, with -DEXTENSION=svg, SVG
# drawings) as byte arrays, one std::span per file.
# Run as: cmake -DOUTPUT=<file.cpp> -DPNG_DIR=<folder> -DPNG_NAMES=<name,name,...> -P embed_png.cmake
# Each "name-x.png" becomes pivora::embedded::name_x_png, declared by its users with
#   extern const std::span<const std::uint8_t> name_x_png;
if(NOT OUTPUT OR NOT PNG_DIR OR NOT PNG_NAMES)
  message(FATAL_ERROR "embed_png.cmake needs OUTPUT, PNG_DIR and PNG_NAMES")
endif()

if(NOT EXTENSION)
  set(EXTENSION png)
endif()
string(REPLACE "," ";" names "${PNG_NAMES}")
set(pngs)
foreach(name ${names})
  list(APPEND pngs ${PNG_DIR}/${name}.${EXTENSION})
endforeach()
list(SORT pngs)
set(text "// Generated from ${PNG_DIR} by embed_png.cmake; do not edit.\n")
string(APPEND text "#include <cstdint>\n#include <span>\n\nnamespace pivora::embedded {\n")
foreach(png ${pngs})
  get_filename_component(stem ${png} NAME_WE)
  string(MAKE_C_IDENTIFIER "${stem}_${EXTENSION}" symbol)
  file(READ ${png} hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "embed_png.cmake: ${png} is empty")
  endif()
  # 16 bytes to a line
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "\nnamespace {\nconst std::uint8_t ${symbol}_bytes[] = {\n    ${bytes}\n};\n}\n")
  # constinit: the span is ready before any other file's start-up code can ask for it
  string(APPEND text "extern const std::span<const std::uint8_t> ${symbol};\n")
  string(APPEND text "constinit const std::span<const std::uint8_t> ${symbol}{${symbol}_bytes};\n")
endforeach()
string(APPEND text "\n}  // namespace pivora::embedded\n")

# Rewrite only on a change, so an unchanged picture set compiles nothing again.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${text}")
