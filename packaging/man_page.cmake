# Writes a program's manual page from its own --help with Debian's help2man,
# compressed as Debian keeps them (gzip -9n), so the page never says other
# than the program. With COMMANDS, every subcommand that --help lists gets
# its own --help in a section COMMANDS, as `qdv compile --help` prints it.
#
#   cmake -DHELP2MAN=help2man -DPROGRAM=build/bin/qdv -DSECTION=1
#         -DNAME="what it is, for NAME" -DVERSION=1.0.0 -DINCLUDE=qdv.h2m
#         [-DCOMMANDS=ON] -DMAINTAINER="Name <address>" -DDATE_EPOCH=seconds
#         -DOUTPUT=man/qdv.1.gz -P man_page.cmake
#
# The program runs by its bare name from its own folder, so its usage line
# names it as a user types it. DATE_EPOCH (the changelog's date) dates the
# page, so a build made again is the same. Fails the build when help2man or
# the program fails.

foreach(setting HELP2MAN PROGRAM SECTION NAME VERSION INCLUDE MAINTAINER DATE_EPOCH OUTPUT)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "man_page.cmake: -D${setting}= is missing")
  endif()
endforeach()

get_filename_component(folder "${PROGRAM}" DIRECTORY)
get_filename_component(program "${PROGRAM}" NAME)
set(ENV{PATH} "${folder}:$ENV{PATH}")
set(ENV{SOURCE_DATE_EPOCH} "${DATE_EPOCH}")
# The help in English whatever the builder's locale; no settings of the
# builder's reach the program.
set(ENV{LC_ALL} C.UTF-8)
set(ENV{QDV_CONFIG} /nonexistent/qdv.ini)

# `text` as roff that no-fill mode shows as it is: backslashes and hyphens
# escaped, a line that starts with a dot or a quote not taken for a request.
function(as_roff_lines text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(help_of out)
  execute_process(COMMAND ${program} ${ARGN} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "man_page.cmake: ${program} ${ARGN} --help failed (${status}): ${errors}")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

get_filename_component(work "${OUTPUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
set(includes --include=${INCLUDE})

set(bugs "[REPORTING BUGS]\nReport faults to ${MAINTAINER}.\n")
if(COMMANDS)
  help_of(help)
  string(REGEX MATCH "\nSubcommands:\n(.*)" listed "${help}")
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "\n${CMAKE_MATCH_1}")
  if(NOT names)
    message(FATAL_ERROR "man_page.cmake: ${program} --help lists no subcommands")
  endif()
  set(section "[COMMANDS]\n")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    help_of(command_help ${name})
    as_roff_lines("${command_help}" command_help)
    string(APPEND section ".SS \"${program} ${name}\"\n.nf\n${command_help}.fi\n")
  endforeach()
  string(APPEND bugs "${section}")
endif()
file(WRITE "${work}/${program}.generated.h2m" "${bugs}")
list(APPEND includes --include=${work}/${program}.generated.h2m)

execute_process(
  COMMAND ${HELP2MAN} --no-info --section=${SECTION} --name=${NAME}
          --version-string=${VERSION} ${includes} --output=${page} ${program}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "man_page.cmake: help2man ${program} failed: ${errors}")
endif()
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "man_page.cmake: gzip ${page} failed")
endif()
