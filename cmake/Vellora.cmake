# Shared build rules. Every subsystem folder becomes one static library whose
# sources are the folder's .cpp files, so adding a file needs no CMake edit.

set(VEL_WARNINGS -Wall -Wextra -Wpedantic)

if(VEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The build every test runs in (scripts/test.sh): no optimisation, and of the
# debug information only the line tables a sanitizer's report needs. Both
# make compiling several times cheaper than a release build with full debug
# information.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_vel_line_tables -gline-tables-only)
else()
  set(_vel_line_tables -g1)
endif()
# project() has already made these cache entries, empty, when Check is the
# build type, so a plain cached default would never take: an empty one is
# filled in.
foreach(_lang C CXX)
  if("${CMAKE_${_lang}_FLAGS_CHECK}" STREQUAL "")
    set(CMAKE_${_lang}_FLAGS_CHECK "-O0 ${_vel_line_tables}" CACHE STRING "${_lang} flags of the Check build" FORCE)
  endif()
endforeach()
# A linker that runs its work on every core, where the machine has it.
find_program(VEL_LLD ld.lld)
if(VEL_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(VEL_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

# Xlib's macros (None, Bool, Status, ...) break any header read after them, so
# a source that reaches X11's headers, itself or through one of our headers,
# is compiled on its own in unity builds.
function(vel_x11_include_pattern out)
  file(GLOB_RECURSE _headers ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
  set(_names "")
  set(_pattern "^#include <X11/")
  set(_grew TRUE)
  while(_grew)
    set(_grew FALSE)
    foreach(_header ${_headers})
      get_filename_component(_name ${_header} NAME_WE)
      if(_name IN_LIST _names)
        continue()
      endif()
      file(STRINGS ${_header} _hit REGEX "${_pattern}")
      if(_hit)
        list(APPEND _names ${_name})
        list(JOIN _names "|" _joined)
        set(_pattern "^#include (<X11/|\"([^\"]*/)?(${_joined})\\.h\")")
        set(_grew TRUE)
      endif()
    endforeach()
  endwhile()
  set(${out} "${_pattern}" PARENT_SCOPE)
endfunction()

function(vel_keep_x11_out_of_unity_builds dir)
  if(NOT VEL_UNITY)
    return()
  endif()
  if(NOT ARGN)
    vel_x11_include_pattern(_pattern)
  else()
    set(_pattern "${ARGN}")
  endif()
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY" OR _type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    foreach(_source ${_sources})
      if(NOT _source MATCHES "\\.(cpp|cxx|cc)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${_source})
        set(_source ${dir}/${_source})
      endif()
      if(NOT EXISTS ${_source})
        continue()
      endif()
      file(STRINGS ${_source} _x11 REGEX "${_pattern}")
      if(_x11)
        set_source_files_properties(${_source} TARGET_DIRECTORY ${_target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdir ${_subdirs})
    vel_keep_x11_out_of_unity_builds(${_subdir} "${_pattern}")
  endforeach()
endfunction()

# vel_library(NAME DIR [DEPS ...])
function(vel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _sources)
    # A folder that holds only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vel_test(NAME [DEPS ...]): one test executable from the folder's *_test.cpp files.
function(vel_test name)
  # LOCK names a machine-wide thing the tests look at (a process name every
  # test on the machine can see): tests sharing a LOCK never run at once.
  # SANITIZED_WITH replaces ASAN_OPTIONS for this program's tests in a
  # sanitized build, for programs whose libraries break AddressSanitizer's
  # rules in their own code.
  cmake_parse_arguments(ARG "" "LOCK;SANITIZED_WITH" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vel_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  if(VEL_TEST_PCH)
    target_compile_options(${name} PRIVATE -fPIC -pthread)
    target_precompile_headers(${name} REUSE_FROM vel_test_headers)
  endif()
  set(_properties "")
  if(ARG_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_SANITIZED_WITH AND VEL_SANITIZE)
    list(APPEND _properties ENVIRONMENT "ASAN_OPTIONS=${ARG_SANITIZED_WITH}")
  endif()
  if(_properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# vel_long_tests(COST SECONDS [LOCK NAME...] TESTS TEST...): tests of the folder's
# test program, named as CTest lists them, that run far longer than most. A
# parallel run starts the costliest first, so they overlap the many short
# tests instead of one of them running alone at the end; SECONDS is about the
# test's time on two cores, beside another test. Tests sharing a LOCK never
# run at once; a test may hold several. GoogleTest's names are known only
# once the program is built, so CTest reads these after them: call it after
# the folder's vel_test.
function(vel_long_tests)
  cmake_parse_arguments(ARG "" "COST" "LOCK;TESTS" ${ARGN})
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/long_tests.cmake)
  get_property(_started DIRECTORY PROPERTY VEL_LONG_TESTS_FILE SET)
  if(NOT _started)
    file(WRITE ${_file} "")
    set_property(DIRECTORY PROPERTY VEL_LONG_TESTS_FILE ${_file})
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
  endif()
  set(_properties "COST ${ARG_COST}")
  if(ARG_LOCK)
    # Bracketed, so a list of locks stays one value.
    string(APPEND _properties " RESOURCE_LOCK [==[${ARG_LOCK}]==]")
  endif()
  foreach(_test ${ARG_TESTS})
    file(APPEND ${_file} "set_tests_properties([==[${_test}]==] PROPERTIES ${_properties})\n")
  endforeach()
  # CTest ignores a name that is not a test: the long-tests-named check
  # looks for each.
  set_property(GLOBAL APPEND PROPERTY VEL_LONG_TESTS ${ARG_TESTS})
endfunction()

# vel_bench_program(NAME SOURCE [DEPS ...]): a benchmark program with a main
# of its own, which prints its own figures.
function(vel_bench_program name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_options(${name} PRIVATE ${VEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# vel_bench(NAME SOURCE [DEPS ...]): a Google Benchmark program.
function(vel_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  vel_bench_program(${name} ${source} DEPS ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
