# Run by `cmake --install`: the desktop entry names the binary where this
# installation puts it, whatever --prefix says.
set(prefix "$ENV{DESTDIR}${SORVEN_PREFIX}")
set(SORVEN_INSTALLED_BINARY "${SORVEN_PREFIX}/${SORVEN_BINDIR}/sorven")
configure_file("${SORVEN_SOURCE}/app/shell/resources/sorven.desktop.in"
               "${prefix}/${SORVEN_DATADIR}/applications/sorven.desktop" @ONLY)
message(STATUS "Installing: ${prefix}/${SORVEN_DATADIR}/applications/sorven.desktop")
