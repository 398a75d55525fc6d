# Fails when an #include crosses a layer the wrong way; prints each offence as
# file:line so it can be fixed without a search.
#
#   cmake -DSOURCE_DIR=<tree holding src/> -P CheckLayering.cmake
#
# - The core (and the USB bridge) includes no header of Qt, X11, D-Bus, GLib,
#   libsecret, Avahi or BlueZ: it builds and tests without a desktop.
# - Ports (src/app/ports) include only the standard library, other ports and
#   the core below the hub, so adapters can implement them without the hub.
# - Platform adapters (src/platform) include the ports, the core below the hub
#   and each other, nothing else of ours: dependencies point from the app and
#   the windows to the adapters to the core, never back.
# - The wire constants (src/connections/protocol) include only the standard
#   library and each other: the USB bridge builds them with nothing else.
# - No controller of the hub (src/app and src/app/transports, apart from Hub.h
#   and Hub*.cpp) includes app/Hub.h: a controller sees its narrow context and
#   the collaborators its constructor names, so every link between features
#   shows as an include.
# - app/Hub.h includes no controller's header: it forward-declares the ones it
#   owns, so a change to a controller rebuilds only the units that use it.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P CheckLayering.cmake")
endif()
set(src "${SOURCE_DIR}/src")

# Folders of ours that belong to the core; folders still to come count as soon
# as they exist.
set(core_folders base drawing connections app library slides live-view system usb-bridge)
# What platform code may include of ours besides itself and the ports.
set(below_hub base drawing connections library slides live-view system)

# Desktop libraries, as the start of an #include's path.
set(desktop_patterns
    "^Q[A-Za-z0-9_]*$"            # <QString>, <QObject>
    "^Qt[A-Za-z0-9_]*/"           # <QtCore/qobject.h>, <QtDBus/QDBusConnection>
    "^q[a-z0-9_]*\\.h$"           # <qglobal.h>
    "^X11/" "^xcb/" "^GL/glx"     # X11 and its protocol library
    "^dbus/" "^systemd/sd-bus"    # D-Bus
    "^glib" "^gio/" "^gobject/"   # GLib, whose GIO speaks D-Bus too
    "^libsecret/"
    "^avahi-"
    "^bluetooth/" "^gattlib")

# The C++ standard library, for the wire constants.
set(standard_headers
    algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
    climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg
    cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected
    filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd iostream
    istream iterator latch limits list locale map memory memory_resource mutex new numbers numeric optional
    ostream queue random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
    sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
    type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector version)

set(offences 0)

# report(FILE CONTENT INCLUDE_LINE WHY): prints file:line: the include and why.
function(report file content line why)
  string(FIND "${content}" "${line}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines number)
  math(EXPR number "${number} + 1")
  file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
  string(STRIP "${line}" line)
  message("${shown}:${number}: ${line}: ${why}")
  math(EXPR count "${offences} + 1")
  set(offences ${count} PARENT_SCOPE)
endfunction()

function(starts_with_any result path)
  set(${result} FALSE PARENT_SCOPE)
  foreach(prefix ${ARGN})
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(check_file file)
  file(RELATIVE_PATH rel "${src}" "${file}")
  string(REGEX MATCH "^[^/]+" top "${rel}")
  set(is_core FALSE)
  if(top IN_LIST core_folders)
    set(is_core TRUE)
  endif()
  starts_with_any(is_port "${rel}" "app/ports/")
  starts_with_any(is_platform "${rel}" "platform/")
  starts_with_any(is_protocol "${rel}" "connections/protocol/")
  set(is_controller FALSE)
  get_filename_component(name "${rel}" NAME)
  if((rel MATCHES "^app/[^/]+$" OR rel MATCHES "^app/transports/") AND NOT name MATCHES "^Hub")
    set(is_controller TRUE)
  endif()
  if(NOT is_core AND NOT is_platform)
    return()
  endif()

  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  if(NOT lines)
    return()
  endif()
  file(READ "${file}" content)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "include[ \t]*([<\"])([^>\"]+)[>\"]" _ "${line}")
    set(bracket "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    # A quoted path without a folder is the including file's neighbour.
    set(ours FALSE)
    if(bracket STREQUAL "\"" AND path MATCHES "/")
      set(ours TRUE)
    endif()

    if(is_core AND NOT ours)
      foreach(pattern IN LISTS desktop_patterns)
        if(path MATCHES "${pattern}")
          report("${file}" "${content}" "${line}" "the core includes no desktop library")
          break()
        endif()
      endforeach()
    endif()

    # FeatureController.h is the interface every feature implements, not one.
    if(rel STREQUAL "app/Hub.h" AND path MATCHES "^app/(transports/[^/]+/)?[^/]*(Controller|DeviceApi|CommandRouter)\\.h$"
       AND NOT path STREQUAL "app/FeatureController.h")
      report("${file}" "${content}" "${line}" "the hub forward-declares its controllers instead of including them")
    endif()

    if(is_controller AND path STREQUAL "app/Hub.h")
      report("${file}" "${content}" "${line}" "a controller names its collaborators instead of including the hub")
    endif()

    if(is_protocol)
      if(ours)
        starts_with_any(allowed "${path}" "connections/protocol/")
      elseif(bracket STREQUAL "\"")
        set(allowed TRUE)
      elseif(path IN_LIST standard_headers)
        set(allowed TRUE)
      else()
        set(allowed FALSE)
      endif()
      if(NOT allowed)
        report("${file}" "${content}" "${line}" "the wire constants include only the standard library")
      endif()
    elseif(is_port AND ours)
      list(TRANSFORM below_hub APPEND "/" OUTPUT_VARIABLE prefixes)
      starts_with_any(allowed "${path}" "app/ports/" ${prefixes})
      if(NOT allowed)
        report("${file}" "${content}" "${line}" "a port includes only ports and the core below the hub")
      endif()
    elseif(is_platform AND ours)
      list(TRANSFORM below_hub APPEND "/" OUTPUT_VARIABLE prefixes)
      starts_with_any(allowed "${path}" "platform/" "app/ports/" ${prefixes})
      if(NOT allowed)
        report("${file}" "${content}" "${line}" "platform code includes only ports, the core below the hub and itself")
      endif()
    endif()
  endforeach()
  set(offences ${offences} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false "${src}/*.h" "${src}/*.hpp" "${src}/*.cpp" "${src}/*.cc"
     "${src}/*.inl")
list(SORT files)
foreach(file IN LISTS files)
  check_file("${file}")
endforeach()

if(offences GREATER 0)
  message(FATAL_ERROR "layering: ${offences} include(s) cross a layer the wrong way")
endif()
list(LENGTH files checked)
message("layering: ${checked} files keep to their layers")
