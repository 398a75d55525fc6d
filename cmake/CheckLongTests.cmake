# Fails when a test given its cost by name (vel_long_tests) is no longer among
# the build's tests, as after a rename, where CTest would drop the cost
# without a word; prints each name it misses.
#
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -DNAMES_FILE=<one name a line> -P CheckLongTests.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT CTEST OR NOT BUILD_DIR OR NOT NAMES_FILE)
  message(FATAL_ERROR "usage: cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -DNAMES_FILE=<file> -P CheckLongTests.cmake")
endif()

execute_process(COMMAND "${CTEST}" --test-dir "${BUILD_DIR}" -N OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest could not list the tests of ${BUILD_DIR}")
endif()
file(STRINGS "${NAMES_FILE}" names)
set(missing 0)
foreach(name IN LISTS names)
  string(FIND "${listed}" ": ${name}\n" at)
  if(at EQUAL -1)
    message("no test is named ${name}")
    math(EXPR missing "${missing} + 1")
  endif()
endforeach()
if(missing GREATER 0)
  message(FATAL_ERROR "${missing} tests given a cost by name do not exist")
endif()
