# Gives the global symbols that LIBRARY defines and OTHER defines too a prefix in LIBRARY, so
# that both static libraries can be linked into one module. libsndfile carries its own copy of
# the GSM 06.10 codec under libgsm's names; the library's GSM code must stay libgsm's.
#   cmake -DNM=... -DOBJCOPY=... -DLIBRARY=libsndfile.a -DOTHER=libgsm.a -DPREFIX=sf_ -P ...
cmake_minimum_required(VERSION 3.25)
function(defined_symbols archive out)
  execute_process(COMMAND ${NM} -g --defined-only ${archive} OUTPUT_VARIABLE listing
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "${NM} cannot read ${archive}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Z] [^\n]+" entries "${listing}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Z] " "" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

defined_symbols(${LIBRARY} ours)
defined_symbols(${OTHER} theirs)
set(map "")
foreach(name IN LISTS ours)
  if(name IN_LIST theirs)
    # Keep the target's leading underscore in front of the prefix.
    if(name MATCHES "^_(.*)$")
      string(APPEND map "${name} _${PREFIX}${CMAKE_MATCH_1}\n")
    else()
      string(APPEND map "${name} ${PREFIX}${name}\n")
    endif()
  endif()
endforeach()
if(map)
  file(WRITE ${LIBRARY}.renames "${map}")
  execute_process(COMMAND ${OBJCOPY} --redefine-syms=${LIBRARY}.renames ${LIBRARY}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJCOPY} could not rename the symbols of ${LIBRARY}")
  endif()
endif()
