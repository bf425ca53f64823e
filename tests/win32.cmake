# Windows-only tests, included from tests/CMakeLists.txt: the DLL's export table, a C host that
# loads the DLL at run time, the command's dependencies, and the Wine prefix that every test
# program runs in.

# A C host using LoadLibrary, GetProcAddress and GlobalFree.
add_executable(win32_host_test win32_host_test.c)
target_include_directories(win32_host_test PRIVATE ${CMAKE_SOURCE_DIR}/include)
add_dependencies(win32_host_test modemvoice)
add_test(NAME win32_host_test COMMAND win32_host_test)

# The command's dependencies as the cross build defines them (cmake/win32-deps.cmake) compile,
# link and work.
add_executable(win32_deps_check win32_deps_check.cpp)
target_link_libraries(win32_deps_check PRIVATE CLI11::CLI11 nlohmann_json::nlohmann_json)
add_test(NAME win32_deps_check COMMAND win32_deps_check)

# The engine's audio libraries (cmake/win32-audio.cmake): every container libsndfile was built
# with, written and read back, and libsoxr's resampling.
add_executable(win32_audio_check win32_audio_check.cpp)
target_link_libraries(win32_audio_check PRIVATE SndFile::sndfile soxr::soxr)
add_test(NAME win32_audio_check COMMAND win32_audio_check)

# Exactly the 19 decorated names with ordinals 1 to 19 in name order, and only system DLLs
# imported.
add_test(NAME dll_exports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DDLL=$<TARGET_FILE:modemvoice>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_exports.cmake)

# Release modules carry no debug information, only a link to the file beside them that does.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(module modemvoice modemvoice_cli modemvoice_engine)
    if(TARGET ${module})
      add_test(NAME split_debug_${module}
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DOBJCOPY=${CMAKE_OBJCOPY}
                -DMODULE=$<TARGET_FILE:${module}> -P ${CMAKE_CURRENT_SOURCE_DIR}/check_split_debug.cmake)
    endif()
  endforeach()
endif()

# Under Wine: the prefix is made once before any program runs in it. Every test of this folder
# needs it, also those added after this file: the fixture is set when the folder is done.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot -i)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
  function(modemvoice_tests_need_wine)
    get_property(all_tests DIRECTORY PROPERTY TESTS)
    list(REMOVE_ITEM all_tests wine_prefix dll_exports split_debug_modemvoice
                               split_debug_modemvoice_cli split_debug_modemvoice_engine)
    set_tests_properties(${all_tests} PROPERTIES FIXTURES_REQUIRED wine)
  endfunction()
  cmake_language(DEFER CALL modemvoice_tests_need_wine)
endif()
