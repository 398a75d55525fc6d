# Fails when a folder of sources under src/, or a top-level folder under
# tests/, is missing from the README's layout table, so that a newcomer can
# find every folder there; prints each missing folder.
#
#   cmake -DSOURCE_DIR=<tree holding src/ and README.md> -P CheckLayout.cmake
#
# A folder counts when it holds a source file of its own (.h, .cpp, .qml); the
# table names it in backquotes, as `src/platform/linux/usb`.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P CheckLayout.cmake")
endif()

file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "\n## Layout\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "README.md has no \"## Layout\" section")
endif()
string(SUBSTRING "${readme}" ${start} -1 layout)
# The section runs to the next heading of the same level.
string(SUBSTRING "${layout}" 1 -1 rest)
string(FIND "${rest}" "\n## " end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${rest}" 0 ${end} layout)
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp"
     "${SOURCE_DIR}/src/*.qml")
set(folders)
foreach(source IN LISTS sources)
  get_filename_component(folder "${source}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders)

set(missing)
foreach(folder IN LISTS folders)
  string(FIND "${layout}" "`${folder}`" at)
  if(at EQUAL -1)
    list(APPEND missing "${folder}")
  endif()
endforeach()

# Every top-level folder under src/ and tests/ is named too: by itself, or for
# src/ by a row of a folder inside it (`src/platform/linux/x11`).
file(GLOB tops LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*" "${SOURCE_DIR}/tests/*")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${top}")
    continue()
  endif()
  string(FIND "${layout}" "`${top}`" at)
  if(at EQUAL -1 AND top MATCHES "^src/")
    string(FIND "${layout}" "`${top}/" at)
  endif()
  if(at EQUAL -1)
    list(APPEND missing "${top}")
  endif()
endforeach()
list(REMOVE_DUPLICATES missing)

if(missing)
  list(JOIN missing "\n  " lines)
  message(FATAL_ERROR "folders missing from README.md's layout table:\n  ${lines}")
endif()
