# modemvoice.exe under Wine: the demo's line to listen to its first coding names the player of
# each Windows shell (cmd.exe's start, PowerShell's Start-Process) and the WAV by its whole
# Windows path, quoted for that shell, in a folder whose name has a space and a quote.
#   cmake -DEMULATOR=... -DEXE=... -DWORK=dir -P win32_listen.cmake
set(ENV{LC_ALL} C.UTF-8)
set(folder "it's a demo")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${EMULATOR} ${EXE} demo "${folder}" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "modemvoice demo failed (${status}):\n${out}${err}")
endif()
string(REPLACE "\r" "" out "${out}")

# cmd.exe: start "" "X:\...\usr-gsm.wav"; no Windows name holds a double quote.
if(NOT out MATCHES "\nListen: start \"\" \"([A-Z]:\\\\[^\"/\n]*\\\\it's a demo\\\\usr-gsm\\.wav)\" \\(cmd\\.exe\\)\n")
  message(FATAL_ERROR "no cmd.exe line to listen with:\n${out}")
endif()
set(path "${CMAKE_MATCH_1}")
# PowerShell: the same path in single quotes, its own single quote doubled.
string(REPLACE "'" "''" doubled "${path}")
string(FIND "${out}" "\n        Start-Process -FilePath '${doubled}' (PowerShell)\n" at)
if(at LESS 0)
  message(FATAL_ERROR "no PowerShell line with '${doubled}':\n${out}")
endif()
# The path is the file the demo wrote.
execute_process(COMMAND ${EMULATOR} winepath -u "${path}" OUTPUT_VARIABLE unix_path
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${unix_path}"
   OR NOT unix_path STREQUAL "${WORK}/${folder}/usr-gsm.wav")
  message(FATAL_ERROR "${path} is not the demo's file (${unix_path}, ${status})")
endif()
# Its other paths are Windows paths as well.
if(out MATCHES "speech\\.wav" AND NOT out MATCHES "in [^\n]*\\\\it's a demo\\\\speech\\.wav\n")
  message(FATAL_ERROR "the demo names its files with mixed separators:\n${out}")
endif()
