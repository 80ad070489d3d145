# Each install (`make install`, `cmake --install build`) is recorded under
# build/installs/, one folder for each place it went to (DESTDIR and prefix):
# where.txt names the place, folders.txt the folders the install made there,
# manifest.txt the files it put there. `make uninstall [PREFIX=…] [DESTDIR=…]`
# removes the install made to that place, whatever was installed elsewhere
# since, then the folders it made that are empty again; folders that were
# there before (bin, share/man/man1, ...) stay.
# `cmake --build build --target uninstall` removes the one under $DESTDIR
# (none set: the one without), when there is only one such.
#
# Included before the other folders' install rules, so that the folders are
# looked at before anything is installed into them; VantelInstall.cmake,
# after every other rule, writes the manifest.
include(GNUInstallDirs)
set(VANTEL_INSTALL_FOLDERS
  ${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_LIBDIR}/vantel
  ${CMAKE_INSTALL_DATADIR}/applications
  ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_MANDIR}/man7)
set(VANTEL_INSTALL_RECORDS ${CMAKE_BINARY_DIR}/installs)
# Install-script code that finds this install's record (place_*).
set(VANTEL_INSTALL_PLACE_CODE "
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_place.cmake\")
  vantel_install_place(\"${VANTEL_INSTALL_RECORDS}\" \"\$ENV{DESTDIR}\" \"\${CMAKE_INSTALL_PREFIX}\")
")
install(CODE "${VANTEL_INSTALL_PLACE_CODE}
  file(MAKE_DIRECTORY \"\${place_record}\")
  file(WRITE \"\${place_record}/where.txt\" \"\${place_destdir}\\n\${place_prefix}\\n\")
  set(made \"\")
  if(EXISTS \"\${place_record}/folders.txt\")
    file(STRINGS \"\${place_record}/folders.txt\" made)
  endif()
  foreach(rel ${VANTEL_INSTALL_FOLDERS})
    set(dir \"\${place_destdir}\${place_prefix}/\${rel}\")
    while(NOT EXISTS \"\${dir}\" AND NOT \"\${dir}\" STREQUAL \"/\" AND NOT \"\${dir}\" STREQUAL \"\")
      list(APPEND made \"\${dir}\")
      get_filename_component(dir \"\${dir}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  list(JOIN made \"\\n\" text)
  file(WRITE \"\${place_record}/folders.txt\" \"\${text}\\n\")
")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DRECORDS=${VANTEL_INSTALL_RECORDS} -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  COMMENT "Removing what cmake --install put in place")
