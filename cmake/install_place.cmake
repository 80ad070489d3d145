# The record of an install, shared by the install script (VantelUninstall.cmake)
# and uninstall.cmake: vantel_install_place(RECORDS DESTDIR PREFIX) sets
# place_destdir (absolute, or empty), place_prefix (without a trailing slash)
# and place_record, the folder under RECORDS that holds what the install to
# that place did. A relative DESTDIR is taken from the current folder, as
# cmake --install takes it.
function(vantel_install_place records destdir prefix)
  if(destdir)
    get_filename_component(destdir "${destdir}" ABSOLUTE)
  endif()
  cmake_path(SET prefix NORMALIZE "${prefix}")
  string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")
  string(MD5 key "${destdir}\n${prefix}")
  set(place_destdir "${destdir}" PARENT_SCOPE)
  set(place_prefix "${prefix}" PARENT_SCOPE)
  set(place_record "${records}/${key}" PARENT_SCOPE)
endfunction()
