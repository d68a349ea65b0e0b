# Run by `cmake --install`: the desktop entry and the hosts' user units name
# the binaries where this installation puts them, whatever --prefix says, and
# the units go where systemd looks for a user's own (share/systemd/user).
set(prefix "$ENV{DESTDIR}${SORVEN_PREFIX}")
set(SORVEN_INSTALLED_BINARY "${SORVEN_PREFIX}/${SORVEN_BINDIR}/sorven")
configure_file("${SORVEN_SOURCE}/app/shell/resources/sorven.desktop.in"
               "${prefix}/${SORVEN_DATADIR}/applications/sorven.desktop" @ONLY)
message(STATUS "Installing: ${prefix}/${SORVEN_DATADIR}/applications/sorven.desktop")
foreach(host sorven-camera-host sorven-audio-host)
  set(CMAKE_INSTALL_FULL_BINDIR "${SORVEN_PREFIX}/${SORVEN_BINDIR}")
  if(host STREQUAL "sorven-camera-host")
    set(unit "${SORVEN_SOURCE}/plugins/camera/host/sorven-camera-host.service.in")
  else()
    set(unit "${SORVEN_SOURCE}/plugins/audio/host/sorven-audio-host.service.in")
  endif()
  configure_file("${unit}" "${prefix}/${SORVEN_DATADIR}/systemd/user/${host}.service" @ONLY)
  message(STATUS "Installing: ${prefix}/${SORVEN_DATADIR}/systemd/user/${host}.service")
endforeach()
