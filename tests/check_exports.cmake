# Checks that a shared library defines exactly the dynamic symbols expected:
# what `nm -D --defined-only` lists is the library's export table.
#
#   cmake -DNM=<nm> -DLIBRARY=<file> "-DEXPECTED=<name>;<name>;..." -P check_exports.cmake
#
# Fails, naming the extra and the missing names, when the two differ.
foreach(required NM LIBRARY EXPECTED)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "check_exports.cmake: ${required} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(exported "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)
set(expected ${EXPECTED})
list(SORT expected)

set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
if(exported)
  list(REMOVE_ITEM missing ${exported})
endif()
if(extra OR missing)
  message(FATAL_ERROR "${LIBRARY}: exports differ\n  extra: ${extra}\n  missing: ${missing}")
endif()
message(STATUS "${LIBRARY}: exactly the ${EXPECTED}")
