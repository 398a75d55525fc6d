# vel_wayland_protocol(TARGET XML BASENAME): the client header and glue code
# of a Wayland protocol, made by wayland-scanner into the build tree and
# added to TARGET, whose sources then include "BASENAME-client-protocol.h".
find_program(WAYLAND_SCANNER wayland-scanner)
pkg_check_modules(WAYLAND_CLIENT IMPORTED_TARGET wayland-client)

function(vel_wayland_protocol target xml basename)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/${basename}-client-protocol.h ${out}/${basename}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${out}/${basename}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${out}/${basename}-protocol.c
    DEPENDS ${xml}
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/${basename}-client-protocol.h ${out}/${basename}-protocol.c)
  target_include_directories(${target} PRIVATE ${out})
endfunction()
