# `cmake --build build --target uninstall` (and `make uninstall`) removes what
# the last `cmake --install build` put in place: the files it listed in
# build/install_manifest.txt (under the DESTDIR that install used, which is
# kept beside it), then the folders that install made and that are empty
# again. Folders that were there before (bin, share/man/man1, ...) stay.
#
# Included before the other folders' install rules, so that the folders are
# looked at before anything is installed into them.
include(GNUInstallDirs)
set(VANTEL_INSTALL_FOLDERS
  ${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_LIBDIR}/vantel
  ${CMAKE_INSTALL_DATADIR}/applications
  ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_MANDIR}/man7)
set(VANTEL_MADE_FOLDERS_FILE ${CMAKE_BINARY_DIR}/install_folders.txt)
set(VANTEL_DESTDIR_FILE ${CMAKE_BINARY_DIR}/install_destdir.txt)
install(CODE "
  set(destdir \"\$ENV{DESTDIR}\")
  if(destdir AND NOT IS_ABSOLUTE \"\${destdir}\")
    get_filename_component(destdir \"\${destdir}\" ABSOLUTE)
  endif()
  file(WRITE \"${VANTEL_DESTDIR_FILE}\" \"\${destdir}\")
  set(made \"\")
  if(EXISTS \"${VANTEL_MADE_FOLDERS_FILE}\")
    file(STRINGS \"${VANTEL_MADE_FOLDERS_FILE}\" made)
  endif()
  foreach(rel ${VANTEL_INSTALL_FOLDERS})
    set(dir \"\${destdir}\${CMAKE_INSTALL_PREFIX}/\${rel}\")
    while(NOT EXISTS \"\${dir}\" AND NOT \"\${dir}\" STREQUAL \"/\" AND NOT \"\${dir}\" STREQUAL \"\")
      list(APPEND made \"\${dir}\")
      get_filename_component(dir \"\${dir}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  list(JOIN made \"\\n\" text)
  file(WRITE \"${VANTEL_MADE_FOLDERS_FILE}\" \"\${text}\\n\")
")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DFOLDERS=${VANTEL_MADE_FOLDERS_FILE} -DDESTDIR_FILE=${VANTEL_DESTDIR_FILE} -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  COMMENT "Removing what cmake --install put in place")
