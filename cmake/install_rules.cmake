# Where an installation puts the tool set: every program and library in one
# folder of its own, as in build/bin, so the libraries find each other by
# name beside the program (platform/module.h); the programs on the PATH as
# links into that folder (a program finds its folder through /proc/self/exe,
# which names the file the link points at).
#
# Each room installs its own targets with qdv_install(), so a new room is
# packaged by its own rules; packaging/ adds the files of the system
# (settings, udev rules, the package's scripts) and builds the package.

set(QDV_INSTALL_FOLDER "lib/qdv")

# qdv_install(target...): libraries into the folder; programs into the
# folder and a link to each into bin.
function(qdv_install)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      install(TARGETS ${target} RUNTIME DESTINATION ${QDV_INSTALL_FOLDER})
      set(link "${CMAKE_BINARY_DIR}/path-links/${target}")
      file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/path-links")
      file(CREATE_LINK "../${QDV_INSTALL_FOLDER}/${target}" "${link}" SYMBOLIC)
      install(FILES "${link}" DESTINATION bin)  # installed as the link it is
    else()
      install(TARGETS ${target} LIBRARY DESTINATION ${QDV_INSTALL_FOLDER})
    endif()
  endforeach()
endfunction()
