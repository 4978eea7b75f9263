# Checks that every source's includes point only at the modules below its own.
#   cmake -DSOURCE_DIR=<the source tree> -P tests/module_includes.cmake
# (CTest runs it as ModuleIncludes.PointOnlyDownward.)
#
# A module is a top-level folder. The table below is the one statement of
# their order, from the bottom up: a source may include the headers of its own
# module and of the modules on the lines above its own, never of a module
# beside it on its line or below it. A folder with sources that the table does
# not name fails the check, so a new module gets its place here first.
set(layers
  "core"                                # the Picture record, text, byte order, vector lanes; no operating system
  "platform"                            # the operating system and Qt (platform/qt/)
  "codecs resources preferences work"   # picture readers, built-in pictures, preference files, the work pool
  "imaging localization"                # encoding and stretches; language files and texts
  "pack"                                # the pack model and the pack file
  "builder"                             # the build
  "project"                             # project files, and a built pack opened for editing
  "app"                                 # the desktop program and the command line
  "guide"                               # the user guides and their pictures
  "bench"
  "tests")

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<source tree> -P module_includes.cmake")
endif()

set(modules)
set(layer 0)
foreach(line IN LISTS layers)
  string(REPLACE " " ";" names "${line}")
  foreach(name IN LISTS names)
    set(layer_of_${name} ${layer})
    list(APPEND modules ${name})
  endforeach()
  math(EXPR layer "${layer} + 1")
endforeach()

set(faults)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder} OR folder MATCHES "^(out|out-.*|\\..*)$")
    continue()  # files, build trees, .git and the like
  endif()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.h.in)
  if(NOT sources)
    continue()
  endif()
  if(NOT folder IN_LIST modules)
    list(APPEND faults "${folder}/ holds sources but has no place in the table of modules (tests/module_includes.cmake)")
    continue()
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${include}")
      if(target STREQUAL folder OR NOT target IN_LIST modules)
        continue()  # its own module, or a folder of some library
      endif()
      if(NOT layer_of_${target} LESS layer_of_${folder})
        string(STRIP "${include}" include)
        list(APPEND faults "${source}: ${include} (${folder}/ may include only modules below it)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that point at a module above or beside their own:\n  ${text}")
endif()
