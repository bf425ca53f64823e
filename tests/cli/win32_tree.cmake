# modemvoice.exe under Wine on a folder tree: -r keeps the layout below -o DIR (a name outside
# any ANSI code page too), the outputs take the inputs' modification times, and -u then finds
# everything up to date.
#   cmake -DEMULATOR=... -DEXE=... -DINPUT=speech.wav -DWORK=dir -P win32_tree.cmake
set(ENV{LC_ALL} C.UTF-8)
set(german "Nachricht für Jürgen ☎")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/tree/2026-12")
file(COPY_FILE "${INPUT}" "${WORK}/tree/a.wav")
file(COPY_FILE "${INPUT}" "${WORK}/tree/2026-12/${german}.wav")
file(WRITE "${WORK}/tree/notes.txt" "call back\n")
# A recording's time of its own, long ago (Wine's files are the host's).
execute_process(COMMAND touch -d 2020-01-02T03:04:05Z "${WORK}/tree/2026-12/${german}.wav"
                RESULT_VARIABLE touched)
if(NOT touched EQUAL 0)
  message(FATAL_ERROR "cannot set the input's time")
endif()

function(run)
  execute_process(COMMAND ${EMULATOR} ${EXE} ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "modemvoice ${ARGN} failed (${status}):\n${out}${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(convert -r tree --to pvf -o out)
foreach(name "a.pvf" "2026-12/${german}.pvf")
  if(NOT EXISTS "${WORK}/out/${name}")
    file(GLOB_RECURSE made RELATIVE "${WORK}/out" "${WORK}/out/*")
    message(FATAL_ERROR "no output '${name}'; out holds: ${made}")
  endif()
endforeach()
if(NOT err MATCHES "2 converted, 0 failed; 1 file passed over")
  message(FATAL_ERROR "unexpected summary: ${err}")
endif()
file(TIMESTAMP "${WORK}/tree/2026-12/${german}.wav" source "%Y-%m-%dT%H:%M:%S" UTC)
file(TIMESTAMP "${WORK}/out/2026-12/${german}.pvf" output "%Y-%m-%dT%H:%M:%S" UTC)
if(NOT source STREQUAL "2020-01-02T03:04:05" OR NOT output STREQUAL source)
  message(FATAL_ERROR "the output's time ${output} is not the input's ${source}")
endif()

run(convert -r -u tree --to pvf -o out)
if(NOT err MATCHES "0 converted, 2 up to date, 0 failed")
  message(FATAL_ERROR "the second run converted again: ${err}")
endif()
