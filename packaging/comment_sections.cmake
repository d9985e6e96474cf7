# CPack's pre-build step (CPACK_PRE_BUILD_SCRIPTS): takes the compiler's
# version notes (the section .comment) out of every program and library
# CPack is about to package, as Debian's dh_strip does; CPack's own
# stripping, which comes after this and splits the debug symbols off,
# leaves them in.
#
# Runs inside cpack, which sets CPACK_TEMPORARY_INSTALL_DIRECTORY (the
# installed files of every package); fails the packaging on any error.

find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS files)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")  # not ELF
    continue()
  endif()
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment "${file}"
                  RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "comment_sections.cmake: objcopy ${file}: ${errors}")
  endif()
endforeach()
