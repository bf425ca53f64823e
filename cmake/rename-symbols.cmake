# Renames, in a static library, every global symbol whose name starts with one of PATTERN's
# (a regular expression), in its definition and in every use: NEW_PREFIX is put before the name.
# Run as a script: cmake -DLIBRARY=... -DPATTERN=... -DNEW_PREFIX=... -DNM=... -DOBJCOPY=... -P
# Running it again changes nothing, the renamed names no longer matching.
execute_process(COMMAND "${NM}" -g --defined-only "${LIBRARY}" OUTPUT_VARIABLE listing
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot list the symbols of ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(renames "")
foreach(line IN LISTS lines)
  # "00000000 T _gsm_create": the leading underscore of 32-bit Windows names stays in front.
  if(line MATCHES "^[0-9a-fA-F]+ [A-Z] (_?)((${PATTERN}).*)$")
    list(APPEND renames "${CMAKE_MATCH_1}${CMAKE_MATCH_2} ${CMAKE_MATCH_1}${NEW_PREFIX}${CMAKE_MATCH_2}")
  endif()
endforeach()
list(REMOVE_DUPLICATES renames)
if(NOT renames)
  return()
endif()
list(JOIN renames "\n" text)
file(WRITE "${LIBRARY}.renames" "${text}\n")
execute_process(COMMAND "${OBJCOPY}" "--redefine-syms=${LIBRARY}.renames" "${LIBRARY}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot rename the symbols of ${LIBRARY}")
endif()
