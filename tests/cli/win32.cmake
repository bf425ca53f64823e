# modemvoice.exe under Wine, beside the DLL: the demo (every modem coding, fitted for the ZyXEL
# 1496), a fit of its WAV, a conversion back and info on the result. The files are made by the
# first test and used by the others.
set(wine_dir ${CMAKE_CURRENT_BINARY_DIR}/wine-files)
add_test(NAME cli_wine_demo COMMAND modemvoice_cli demo wine-files
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(cli_wine_demo PROPERTIES FIXTURES_SETUP cli_wine_files
  # The table's last row made (whichever modem the table ends with), then the legend.
  PASS_REGULAR_EXPRESSION " dB  [a-z0-9]+-[a-z0-9]+\\.rmd, [a-z0-9]+-[a-z0-9]+\\.wav\r?\n\r?\nSNR:")
add_test(NAME cli_wine_fit
  COMMAND modemvoice_cli convert wine-files/speech.wav wine-files/fit.rmd --modem zyxel1496 --compression 2
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(cli_wine_fit PROPERTIES FIXTURES_REQUIRED cli_wine_files
  FIXTURES_SETUP cli_wine_fitted
  PASS_REGULAR_EXPRESSION "resampled 8000 Hz mono to 9600 Hz mono for zyxel1496")
add_test(NAME cli_wine_convert
  COMMAND modemvoice_cli convert wine-files/fit.rmd wine-files/back.wav --wav-bits 16
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(cli_wine_convert PROPERTIES FIXTURES_REQUIRED "cli_wine_files;cli_wine_fitted"
  FIXTURES_SETUP cli_wine_back)
add_test(NAME cli_wine_info
  COMMAND modemvoice_cli info --json wine-files/fit.rmd wine-files/back.wav
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(cli_wine_info PROPERTIES
  FIXTURES_REQUIRED "cli_wine_files;cli_wine_fitted;cli_wine_back"
  PASS_REGULAR_EXPRESSION "\"channels\": ?1, ?\"rate\": ?9600, ?\"bits\": ?16")
set_property(TEST cli_wine_demo cli_wine_fit cli_wine_convert cli_wine_info
  APPEND PROPERTY FIXTURES_REQUIRED wine)

# Names outside the ANSI code page and paths from the drive's root, for conversion and info.
add_test(NAME cli_wine_names
  COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DEXE=$<TARGET_FILE:modemvoice_cli> -DINPUT=${wine_dir}/speech.wav
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/wine-names -P ${CMAKE_CURRENT_SOURCE_DIR}/win32_names.cmake)
set_tests_properties(cli_wine_names PROPERTIES FIXTURES_REQUIRED "wine;cli_wine_files")

# A folder tree with -r, its times kept, and -u.
add_test(NAME cli_wine_tree
  COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DEXE=$<TARGET_FILE:modemvoice_cli> -DINPUT=${wine_dir}/speech.wav
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/wine-tree -P ${CMAKE_CURRENT_SOURCE_DIR}/win32_tree.cmake)
set_tests_properties(cli_wine_tree PROPERTIES FIXTURES_REQUIRED "wine;cli_wine_files")

# The demo's line to listen with, for cmd.exe and PowerShell.
add_test(NAME cli_wine_listen
  COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DEXE=$<TARGET_FILE:modemvoice_cli> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/wine-listen
          -P ${CMAKE_CURRENT_SOURCE_DIR}/win32_listen.cmake)
set_tests_properties(cli_wine_listen PROPERTIES FIXTURES_REQUIRED wine)

# The Windows command's resampling against the native command's, where the native one is given
# (scripts/test-win32.sh gives build/modemvoice when it is there).
set(MODEMVOICE_NATIVE_COMMAND "" CACHE FILEPATH
    "The command of a native build, to compare the Windows build's resampling with")
find_program(MODEMVOICE_SOX sox)
if(MODEMVOICE_NATIVE_COMMAND AND EXISTS "${MODEMVOICE_NATIVE_COMMAND}" AND MODEMVOICE_SOX)
  add_test(NAME cli_wine_resampled
    COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -DEXE=$<TARGET_FILE:modemvoice_cli> -DNATIVE=${MODEMVOICE_NATIVE_COMMAND}
            -DSOX=${MODEMVOICE_SOX} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/wine-resampled
            -P ${CMAKE_CURRENT_SOURCE_DIR}/win32_resampled.cmake)
  set_tests_properties(cli_wine_resampled PROPERTIES FIXTURES_REQUIRED wine)
endif()

# Wildcards in file arguments, expanded by the command itself.
add_test(NAME cli_wine_wildcards
  COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DEXE=$<TARGET_FILE:modemvoice_cli> -DINPUT=${wine_dir}/speech.wav
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/wine-wildcards
          -P ${CMAKE_CURRENT_SOURCE_DIR}/win32_wildcards.cmake)
set_tests_properties(cli_wine_wildcards PROPERTIES FIXTURES_REQUIRED "wine;cli_wine_files")

# "-" for the input and the output: bytes, not text.
add_test(NAME cli_wine_pipes
  COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DEXE=$<TARGET_FILE:modemvoice_cli> -DINPUT=${wine_dir}/fit.rmd
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/wine-pipes -P ${CMAKE_CURRENT_SOURCE_DIR}/win32_pipes.cmake)
set_tests_properties(cli_wine_pipes PROPERTIES
  FIXTURES_REQUIRED "wine;cli_wine_files;cli_wine_fitted")
