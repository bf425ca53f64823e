# modemvoice.exe under Wine with "-" for its input and its output: the bytes through the pipes
# are the bytes through files. A recording holds every byte value, CR, LF and Ctrl-Z among them.
#   cmake -DEMULATOR=... -DEXE=... -DINPUT=message.rmd -DWORK=dir -P win32_pipes.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  cmake_parse_arguments(RUN "" "IN;OUT" "" ${ARGN})
  set(redirect)
  if(RUN_IN)
    list(APPEND redirect INPUT_FILE "${RUN_IN}")
  endif()
  if(RUN_OUT)
    list(APPEND redirect OUTPUT_FILE "${RUN_OUT}")
  endif()
  execute_process(COMMAND ${EMULATOR} ${EXE} ${RUN_UNPARSED_ARGUMENTS} WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE status ERROR_VARIABLE err ${redirect})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "modemvoice ${RUN_UNPARSED_ARGUMENTS} failed (${status}):\n${err}")
  endif()
endfunction()

function(expect_same a b)
  file(SIZE "${WORK}/${a}" size_a)
  file(SIZE "${WORK}/${b}" size_b)
  file(SHA256 "${WORK}/${a}" hash_a)
  file(SHA256 "${WORK}/${b}" hash_b)
  if(NOT hash_a STREQUAL hash_b)
    message(FATAL_ERROR "${a} (${size_a} bytes) and ${b} (${size_b} bytes) differ")
  endif()
endfunction()

# Decoded to standard output, and coded again from standard input.
run(convert "${INPUT}" file.wav)
run(convert "${INPUT}" - --to wav OUT "${WORK}/piped.wav")
expect_same(file.wav piped.wav)
run(convert file.wav file.rmd --modem usr)
run(convert - piped.rmd --from wav --modem usr IN "${WORK}/file.wav")
expect_same(file.rmd piped.rmd)
# Both ends at once.
run(convert - - --from wav --to lin IN "${WORK}/file.wav" OUT "${WORK}/piped.lin")
run(convert file.wav file.lin)
expect_same(file.lin piped.lin)
