# Runs the held-out conversions against the built library and compares every line (result code,
# output size and digest, message) with those of the build they were recorded from.
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${PROGRAM} ${LIBRARY} ${SCRATCH} OUTPUT_FILE ${SCRATCH}/got.txt
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "held_out_outputs failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${SCRATCH}/got.txt
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND diff ${EXPECTED} ${SCRATCH}/got.txt OUTPUT_VARIABLE lines)
  string(SUBSTRING "${lines}" 0 4000 lines)
  message(FATAL_ERROR "outputs differ from the recorded ones:\n${lines}")
endif()
