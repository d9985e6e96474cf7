# Checks that no program or library of the build folder looks for libraries
# anywhere but where it says by an absolute path or its own folder: every
# entry of its RUNPATH/RPATH starts with $ORIGIN or "/". An empty or relative
# entry is taken by the loader from the current folder, so a library planted
# where a user stands would be loaded in place of the system's.
#
#   cmake -DREADELF=<readelf> -DFOLDER=<bin folder> -P check_search_paths.cmake
foreach(required READELF FOLDER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_search_paths.cmake: ${required} is not set")
  endif()
endforeach()

file(GLOB files "${FOLDER}/*")
set(faults "")
foreach(file IN LISTS files)
  if(IS_DIRECTORY "${file}")
    continue()
  endif()
  execute_process(COMMAND ${READELF} -d "${file}"
                  OUTPUT_VARIABLE listing ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    continue()  # not an ELF file
  endif()
  string(REGEX MATCHALL "(RUNPATH|RPATH)\\)[^[]*\\[[^]]*\\]" entries "${listing}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" path "${entry}")
    # Each ':'-separated part, empty ones included (a ";" list keeps them).
    string(REPLACE ":" ";" parts "${path}")
    if(path MATCHES "^:" OR path MATCHES ":$" OR path MATCHES "::")
      list(APPEND faults "${file}: an empty entry in [${path}]")
    endif()
    foreach(part IN LISTS parts)
      if(NOT part MATCHES "^(\\$ORIGIN|/)")
        list(APPEND faults "${file}: the entry \"${part}\" of [${path}]")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" "\n" text "${faults}")
  message(FATAL_ERROR "library search paths the current folder can reach:\n${text}")
endif()
