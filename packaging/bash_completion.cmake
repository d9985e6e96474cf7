# Writes qdv's bash completion from the program's own --help: its
# subcommands, each one's options, and which options take a value, filled
# into the completion's logic (qdv-completion.bash.in). So a new command or
# option completes without a change here.
#
#   cmake -DPROGRAM=build/bin/qdv -DTEMPLATE=qdv-completion.bash.in
#         -DOUTPUT=qdv.bash-completion -P bash_completion.cmake
#
# Fails the build when the program fails or its help lists no subcommand.

foreach(setting PROGRAM TEMPLATE OUTPUT)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "bash_completion.cmake: -D${setting}= is missing")
  endif()
endforeach()
set(ENV{LC_ALL} C.UTF-8)
set(ENV{QDV_CONFIG} /nonexistent/qdv.ini)

function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "bash_completion.cmake: ${PROGRAM} ${ARGN} --help failed: ${errors}")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

# The options of one help text: their names (`names`) and those of them that
# take a value (`valued`): an option line is "  -o,--output TEXT  ...", and
# a value's word is in capitals (TEXT, MS, INT:{1,2}), unlike "Needs:".
function(options_of help names valued)
  string(REGEX MATCH "\nOptions:\n(.*)" section "${help}")
  string(REGEX MATCHALL "\n  -[^\n]*" lines "\n${CMAKE_MATCH_1}")
  set(all "")
  set(with_value "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX MATCH "^[^ ]+" option_names "${line}")
    string(REPLACE "," ";" option_names "${option_names}")
    list(APPEND all ${option_names})
    if(line MATCHES "^[^ ]+ [A-Z][A-Z0-9:{},]*( |$)")
      list(APPEND with_value ${option_names})
    endif()
  endforeach()
  set(${names} "${all}" PARENT_SCOPE)
  set(${valued} "${with_value}" PARENT_SCOPE)
endfunction()

help_of(help)
options_of("${help}" top_options top_valued)
string(REGEX MATCH "\nSubcommands:\n(.*)" listed "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" commands "\n${CMAKE_MATCH_1}")
list(TRANSFORM commands STRIP)
if(NOT commands)
  message(FATAL_ERROR "bash_completion.cmake: ${PROGRAM} --help lists no subcommands")
endif()

set(valued ${top_valued})
set(cases "")
foreach(command IN LISTS commands)
  help_of(command_help ${command})
  options_of("${command_help}" command_options command_valued)
  list(APPEND valued ${command_valued})
  list(JOIN command_options " " command_options)
  string(APPEND cases "    ${command}) echo '${command_options}' ;;\n")
endforeach()
list(REMOVE_DUPLICATES valued)

list(JOIN commands " " QDV_COMMANDS)
list(JOIN top_options " " QDV_TOP_OPTIONS)
list(JOIN valued " " QDV_VALUE_OPTIONS)
string(REGEX REPLACE "\n$" "" QDV_COMMAND_OPTION_CASES "${cases}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
