# sorven_user_unit(<host> <template>): the systemd user unit that starts a
# device host. Its ExecStart must name the host where it actually runs, which
# for an installation is known only when `cmake --install` runs (a --prefix
# such as ~/.local overrides the configured one), so the installed unit is
# written then, into share/systemd/user: systemd reads a user's own units
# there under every prefix it searches (~/.local, /usr/local, /usr). The copy
# in the build tree names the build tree's host.
function(sorven_user_unit host template)
  get_filename_component(template "${template}" ABSOLUTE)
  set(CMAKE_INSTALL_FULL_BINDIR "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  configure_file("${template}" "${CMAKE_CURRENT_BINARY_DIR}/${host}.service" @ONLY)
  install(CODE "
    set(bindir \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${bindir}\")
      set(bindir \"\${CMAKE_INSTALL_PREFIX}/\${bindir}\")
    endif()
    set(CMAKE_INSTALL_FULL_BINDIR \"\${bindir}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/systemd/user/${host}.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${template}\" \"\${unit}\" @ONLY)")
endfunction()
