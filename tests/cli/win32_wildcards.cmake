# modemvoice.exe under Wine expands the wildcards of its file arguments itself, as the Windows
# command line does not: the README's batch example, sorted as a POSIX shell sorts, hidden
# files left out, and a pattern that matches nothing named in the error.
#   cmake -DEMULATOR=... -DEXE=... -DINPUT=speech.wav -DWORK=dir -P win32_wildcards.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/spool" "${WORK}/mail")
foreach(name "b one.wav" "a.wav" "C.wav" ".hidden.wav" "x.wavx" "notes.txt")
  file(COPY_FILE "${INPUT}" "${WORK}/spool/${name}")
endforeach()

function(run expect_status)
  execute_process(COMMAND ${EMULATOR} ${EXE} ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL expect_status)
    message(FATAL_ERROR "modemvoice ${ARGN}: status ${status}, not ${expect_status}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(0 convert "spool\\*.wav" --to rmd -o mail)
file(GLOB made RELATIVE "${WORK}/mail" "${WORK}/mail/*")
list(SORT made)
if(NOT made STREQUAL "C.rmd;a.rmd;b one.rmd")
  message(FATAL_ERROR "spool\\*.wav made: ${made}")
endif()

# One character each, in byte order (capitals first), with forward slashes too.
run(0 info --json "spool/?.wav")
string(REGEX MATCHALL "\"file\": ?\"[^\"]*\"" files "${out}")
if(NOT files MATCHES "^\"file\": ?\"spool/C\\.wav\";\"file\": ?\"spool/a\\.wav\"$")
  message(FATAL_ERROR "info spool/?.wav listed: ${files}")
endif()

# A pattern beside a plain name keeps its place after it.
run(0 info --json "spool\\notes.txt" "spool\\*.wav" --from wav)
string(REGEX MATCHALL "\"file\": ?\"[^\"]*\"" files "${out}")
string(REGEX REPLACE "\"file\": ?\"spool[\\\\/]+([^\"]*)\"" "\\1" files "${files}")
if(NOT files STREQUAL "notes.txt;C.wav;a.wav;b one.wav")
  message(FATAL_ERROR "info listed: ${files}")
endif()
run(1 info "spool\\*.flac")
if(NOT err MATCHES "^modemvoice: spool\\\\\\*\\.flac: no file matches this pattern\n$")
  message(FATAL_ERROR "for a pattern without match: ${err}")
endif()
run(1 convert "spool\\*.flac" --to wav -o mail)
if(NOT err MATCHES "spool\\\\\\*\\.flac: no file matches this pattern")
  message(FATAL_ERROR "for a pattern without match: ${err}")
endif()
