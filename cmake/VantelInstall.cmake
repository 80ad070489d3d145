# What `cmake --install` puts where: the two programs, their desktop entries,
# icons and manual pages (the assembly reference among them), in the usual XDG
# and FHS places under the prefix. `cmake --install build --strip` (what
# `make install` runs) installs the programs and modules without their debug
# information, which stays in the build tree's copies.
include(GNUInstallDirs)

install(TARGETS vantelc VantelSticky RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES dist/vantelos.desktop dist/vantelsticky.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES dist/vantelos.svg dist/vantelsticky.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES dist/vantelc.1 dist/VantelSticky.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/vantel-asm.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)

# Last of the install rules: the files this install put in place, for
# `make uninstall` (VantelUninstall.cmake). A second install to the same place
# adds to its list.
install(CODE "${VANTEL_INSTALL_PLACE_CODE}
  set(files \${CMAKE_INSTALL_MANIFEST_FILES})
  if(EXISTS \"\${place_record}/manifest.txt\")
    file(STRINGS \"\${place_record}/manifest.txt\" before)
    list(PREPEND files \${before})
  endif()
  list(REMOVE_DUPLICATES files)
  list(JOIN files \"\\n\" text)
  file(WRITE \"\${place_record}/manifest.txt\" \"\${text}\\n\")
")
