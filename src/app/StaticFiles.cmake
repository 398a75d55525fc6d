# Turns every file under ROOT into a byte array of the generated C++ source
# OUTPUT, so the server answers its pages and images from memory and never
# opens a file named by a request. Run as:
#   cmake -DROOT=<resources folder> -DOUTPUT=<file.cpp> -P StaticFiles.cmake

if(NOT ROOT OR NOT OUTPUT)
  message(FATAL_ERROR "StaticFiles.cmake needs ROOT and OUTPUT")
endif()

file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT _files)

set(_arrays "")
set(_rows "")
set(_index 0)
foreach(_name IN LISTS _files)
  # Editor and system droppings are not resources.
  get_filename_component(_leaf "${_name}" NAME)
  if(_leaf MATCHES "^\\.")
    continue()
  endif()
  if(NOT _name MATCHES "^[A-Za-z0-9._/-]+$")
    message(FATAL_ERROR "Resource names may hold only letters, digits, '.', '_', '-' and '/': ${_name}")
  endif()
  file(SIZE "${ROOT}/${_name}" _size)
  file(READ "${ROOT}/${_name}" _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  # Sixteen bytes to a line keeps the generated file readable in a debugger.
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 _line)
  string(REGEX REPLACE "(${_line})" "\\1\n    " _bytes "${_bytes}")
  # The trailing zero keeps an empty file from becoming an empty array.
  string(APPEND _arrays "const unsigned char resource${_index}[] = {\n    ${_bytes}0x00};\n")
  string(APPEND _rows "        {\"${_name}\", {resource${_index}, ${_size}}},\n")
  math(EXPR _index "${_index} + 1")
endforeach()

if(_index EQUAL 0)
  set(_table "    return {};\n")
else()
  set(_table "    static const EmbeddedResource table[] = {\n${_rows}    };\n    return table;\n")
endif()

set(_source "// Generated from the resources folder at build time; do not edit.\n\
#include \"app/StaticFiles.h\"\n\
\n\
namespace vel {\n\
namespace {\n\
\n\
${_arrays}\n\
}  // namespace\n\
\n\
std::span<const EmbeddedResource> embeddedResources() {\n\
${_table}\
}\n\
\n\
}  // namespace vel\n")

file(WRITE "${OUTPUT}" "${_source}")
