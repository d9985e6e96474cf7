# CPack's post-build step (CPACK_POST_BUILD_SCRIPTS): makes the debug symbol
# packages CPack split off what Debian's are. CPack writes each with a
# md5sums file that names its own build folder and without a document
# folder; each is rebuilt here, in place, with the md5sums of the files it
# holds and /usr/share/doc/<package>-dbgsym a link to its package's folder
# (the copyright and changelog are that package's), as debhelper makes
# them. (CPack names them .ddeb, as Ubuntu does; package-and-check.sh gives
# them Debian's .deb.)
#
# Runs inside cpack, which sets CPACK_PACKAGE_FILES, before it copies the
# packages out; fails the packaging on any error.

foreach(ddeb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT ddeb MATCHES "/([^/_]+)-dbgsym_([^/]+)\\.ddeb$")
    continue()
  endif()
  set(package ${CMAKE_MATCH_1})
  set(tree "${ddeb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${ddeb}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debug_symbols.cmake: dpkg-deb -R ${ddeb} failed")
  endif()

  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK ${package} "${tree}/usr/share/doc/${package}-dbgsym" SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${tree}/${file}")
      continue()
    endif()
    file(MD5 "${tree}/${file}" sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")

  file(REMOVE "${ddeb}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${ddeb}"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "debug_symbols.cmake: dpkg-deb --build ${ddeb} failed")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
