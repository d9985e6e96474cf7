# Where an installation puts the tool set: every program and library in one
# private folder of its own, as in build/bin, so the libraries find each
# other by name beside the program (platform/module.h) and the programs find
# libqdvplatform.so through their own search path ($ORIGIN), never through
# the system's linker path; the programs a user runs on the PATH as links
# into that folder (a program finds its folder through /proc/self/exe, which
# names the file the link points at).
#
# Each room installs its own targets with qdv_install(), so a new room is
# packaged by its own rules; packaging/ adds the files of the system
# (settings, udev rules, the package's scripts) and builds the packages.
# An install rule belongs to one Debian package, its component:
#   qdv     the command line, the libraries, the virtual keyboard, the
#           keyboard service and the system's files (the default)
#   kdl     the window program and its desktop entry
#   dev     qdv-dev: the headers, the POS developer's guide and examples
#   python  python3-qdv: the Python package over the libraries

set(QDV_INSTALL_FOLDER "lib/qdv")
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME qdv)

# qdv_install(target... [COMPONENT component] [NOT_ON_PATH]): libraries into
# the folder; programs into the folder and, unless NOT_ON_PATH (a service
# that systemd starts by its full name), a link to each into bin.
function(qdv_install)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NOT_ON_PATH" "COMPONENT" "")
  if(NOT arg_COMPONENT)
    set(arg_COMPONENT qdv)
  endif()
  foreach(target IN LISTS arg_UNPARSED_ARGUMENTS)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      install(TARGETS ${target} RUNTIME DESTINATION ${QDV_INSTALL_FOLDER}
              COMPONENT ${arg_COMPONENT})
      if(NOT arg_NOT_ON_PATH)
        set(link "${CMAKE_BINARY_DIR}/path-links/${target}")
        file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/path-links")
        file(CREATE_LINK "../${QDV_INSTALL_FOLDER}/${target}" "${link}" SYMBOLIC)
        # Installed as the link it is.
        install(FILES "${link}" DESTINATION bin COMPONENT ${arg_COMPONENT})
      endif()
    else()
      install(TARGETS ${target} LIBRARY DESTINATION ${QDV_INSTALL_FOLDER}
              COMPONENT ${arg_COMPONENT})
    endif()
  endforeach()
endfunction()
