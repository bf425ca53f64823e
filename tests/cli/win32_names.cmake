# modemvoice.exe under Wine on file names outside any ANSI code page: converts to and from them
# and reports on them, and the files on disk carry exactly those names.
#   cmake -DEMULATOR=... -DEXE=... -DINPUT=speech.wav -DWORK=dir -P win32_names.cmake
# Wine hands the names to the program in UTF-16 and maps them to UTF-8 on disk.
set(ENV{LC_ALL} C.UTF-8)
set(german "Nachricht für Jürgen ☎")
set(japanese "日本")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY_FILE "${INPUT}" "${WORK}/${german}.wav")

function(run)
  execute_process(COMMAND ${EMULATOR} ${EXE} ${ARGN} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "modemvoice ${ARGN} failed (${status}):\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_file name)
  if(NOT EXISTS "${WORK}/${name}")
    file(GLOB made RELATIVE "${WORK}" "${WORK}/*")
    message(FATAL_ERROR "no file named '${name}'; the folder holds: ${made}")
  endif()
  file(SIZE "${WORK}/${name}" size)
  if(size LESS 1000)
    message(FATAL_ERROR "'${name}' holds only ${size} bytes")
  endif()
endfunction()

# A name with characters of Western European code pages and one of none, then one of an East
# Asian code page; read back, converted again and reported on.
run(convert "${german}.wav" "${german}.rmd" --modem usr)
expect_file("${german}.rmd")
run(convert "${german}.rmd" "${japanese}.rmd" --modem zyxel2864)
expect_file("${japanese}.rmd")
run(convert "${japanese}.rmd" "${japanese}.wav")
expect_file("${japanese}.wav")

run(info --json "${german}.rmd" "${japanese}.rmd")
# One line per file, each with its own name and modem.
foreach(expected "\"file\": ?\"${german}\\.rmd\"[^\n]*\"usr\""
                 "\"file\": ?\"${japanese}\\.rmd\"[^\n]*\"zyxel2864\"")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "info does not match ${expected}:\n${out}")
  endif()
endforeach()

# A path from the root of the drive, written with forward slashes, is a path, not an option.
# Run from drive Z:, which Wine maps to the Unix root, the folder's absolute Unix name is one.
run(convert "${japanese}.rmd" "${WORK}/${japanese} root.wav")
run(info "${WORK}/${japanese} root.wav")
expect_file("${japanese} root.wav")
if(NOT out MATCHES "WAV")
  message(FATAL_ERROR "info on ${WORK}/${japanese} root.wav:\n${out}")
endif()

# Every temporary file was renamed into place or removed.
file(GLOB left RELATIVE "${WORK}" "${WORK}/.*")
if(left)
  message(FATAL_ERROR "files left behind: ${left}")
endif()
