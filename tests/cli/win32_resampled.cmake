# modemvoice.exe under Wine against the native command: audio resampled for a modem (44.1 kHz
# stereo to 8000 Hz) is the same within the resampler's stated 20-bit precision, and its 16-bit
# samples, which the modem coders take, are at most one step apart. The greetings themselves
# may then differ: a coder's decision that one step tips goes on into what follows.
#   cmake -DEMULATOR=... -DEXE=... -DNATIVE=... -DSOX=... -DWORK=dir -P win32_resampled.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}${err}")
  endif()
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

# The loudest difference of two WAVs, in dB of full scale, by sox's statistics of their
# difference.
function(peak_difference a b var)
  run(${SOX} -m -v 1 ${a} -v -1 ${b} -n stats)
  if(NOT out MATCHES "Pk lev dB +(-?[0-9.]+|-inf)")
    message(FATAL_ERROR "no peak level from sox:\n${out}")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

run(${SOX} -n -r 44100 -c 2 -b 16 source.wav synth 10 sine 200-3000 sine 300-2000 vol 0.7)
foreach(side native windows)
  if(side STREQUAL "native")
    set(program ${NATIVE})
  else()
    set(program ${EMULATOR} ${EXE})
  endif()
  run(${program} convert source.wav ${side}-32.wav --rate 8000 --wav-bits 32 -q)
  run(${program} convert source.wav ${side}-16.wav --rate 8000 --wav-bits 16 --mono -q)
endforeach()

# 2^-20 of full scale is -120.4 dB; one step of 16 bits -90.3 dB, two steps -84.3 dB.
peak_difference(native-32.wav windows-32.wav wide)
if(NOT wide STREQUAL "-inf" AND wide GREATER -120.4)
  message(FATAL_ERROR "resampled samples differ by ${wide} dB of full scale")
endif()
peak_difference(native-16.wav windows-16.wav narrow)
if(NOT narrow STREQUAL "-inf" AND narrow GREATER -90.0)
  message(FATAL_ERROR "16-bit samples differ by more than one step (${narrow} dB)")
endif()
message(STATUS "resampled: ${wide} dB apart; 16-bit: ${narrow} dB apart (one step: -90.3 dB)")
