# Writes a C++ source and header that hold files as string_view constants.
# MANIFEST lists one file a line: namespace, base directory, path (tab-separated). The
# constant's name is the path below the base directory with every character that is not a
# letter or digit written "_". Text files only: every file must be valid for a raw string.

cmake_minimum_required(VERSION 3.25)
file(STRINGS ${MANIFEST} lines)
set(delimiter "vlm_embed")
set(hpp "// Generated at build time from the embedded files.\n#pragma once\n\n#include <string_view>\n")
set(cpp "// Generated at build time from the embedded files.\n#include \"help/embedded_files.hpp\"\n\nusing namespace std::string_view_literals;\n")
set(seen "")
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" fields "${line}")
  list(GET fields 0 ns)
  list(GET fields 1 base)
  list(GET fields 2 path)
  file(RELATIVE_PATH rel ${base} ${path})
  string(MAKE_C_IDENTIFIER "${rel}" name)
  if("${ns}::${name}" IN_LIST seen)
    message(FATAL_ERROR "Two embedded files map to the name ${ns}::${name}")
  endif()
  list(APPEND seen "${ns}::${name}")
  file(READ ${path} content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the raw-string delimiter ${delimiter}")
  endif()
  string(APPEND hpp "namespace ${ns} { extern const std::string_view ${name}; }\n")
  string(APPEND cpp "namespace ${ns} {\nconst std::string_view ${name} = R\"${delimiter}(${content})${delimiter}\"sv;\n}\n")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/WriteIfChanged.cmake)
velmora_write_if_changed(${OUTPUT_HPP} "${hpp}")
velmora_write_if_changed(${OUTPUT_CPP} "${cpp}")
