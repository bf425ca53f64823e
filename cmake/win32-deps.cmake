# Dependencies of the Windows cross build: libgsm compiled from Debian's source package into a
# static library (gsm::gsm), CLI11 and nlohmann/json from copies of Debian's headers, and
# GoogleTest built from its sources on this machine.

include(${CMAKE_CURRENT_LIST_DIR}/debian-sources.cmake)

# M_PI and the other constants of <math.h>, which glibc declares by default and mingw-w64 only
# on request in standard C++.
add_compile_definitions(_USE_MATH_DEFINES)

# libgsm.
set(MODEMVOICE_GSM_SOURCE "" CACHE PATH
    "Unpacked libgsm source tree (empty: the one scripts/fetch-sources.sh fetched)")
modemvoice_debian_source(libgsm inc/gsm.h MODEMVOICE_GSM_SOURCE gsm_source)
if(NOT EXISTS "${gsm_source}/src/gsm_create.c")
  message(FATAL_ERROR "${gsm_source} is not a libgsm source tree")
endif()

# The codec's sources, without the toast command-line tool.
set(gsm_sources add code debug decode long_term lpc preprocess rpe gsm_destroy gsm_decode
    gsm_encode gsm_explode gsm_implode gsm_create gsm_print gsm_option short_term table)
list(TRANSFORM gsm_sources PREPEND "${gsm_source}/src/")
list(TRANSFORM gsm_sources APPEND ".c")
add_library(gsm_static STATIC ${gsm_sources})
target_include_directories(gsm_static PUBLIC "${gsm_source}/inc")
# Debian's x86 configuration of the library. Its float products run on SSE so that they round
# as in single precision, not in the x87's wider registers: the frames then match the Linux build.
target_compile_definitions(gsm_static PRIVATE SASR WAV49 USE_FLOAT_MUL NeedFunctionPrototypes=1)
target_compile_options(gsm_static PRIVATE -w -msse2 -mfpmath=sse)
set_target_properties(gsm_static PROPERTIES C_STANDARD 99 C_EXTENSIONS ON)
add_library(gsm::gsm ALIAS gsm_static)

# CLI11 and nlohmann/json are header-only: Debian's installed copies, placed in a folder of their
# own so that the cross compiler never searches the host's /usr/include.
set(win32_headers "${CMAKE_BINARY_DIR}/win32-headers")
foreach(dir CLI nlohmann)
  set(host_dir "/usr/include/${dir}")
  if(NOT EXISTS "${host_dir}")
    message(FATAL_ERROR "${host_dir} not found (Debian: apt-get install libcli11-dev "
                        "nlohmann-json3-dev)")
  endif()
  file(REMOVE_RECURSE "${win32_headers}/${dir}")
  file(COPY "${host_dir}" DESTINATION "${win32_headers}")
endforeach()
add_library(win32_cli11 INTERFACE)
target_include_directories(win32_cli11 SYSTEM INTERFACE "${win32_headers}")
add_library(CLI11::CLI11 ALIAS win32_cli11)
add_library(win32_nlohmann_json INTERFACE)
target_include_directories(win32_nlohmann_json SYSTEM INTERFACE "${win32_headers}")
add_library(nlohmann_json::nlohmann_json ALIAS win32_nlohmann_json)

# GoogleTest, static, from Debian's googletest package.
if(MODEMVOICE_TESTS)
  set(MODEMVOICE_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
  if(NOT EXISTS "${MODEMVOICE_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "GoogleTest sources not found at ${MODEMVOICE_GOOGLETEST_SOURCE} "
                        "(Debian: apt-get install googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${MODEMVOICE_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
endif()

# libsndfile with its codecs, and libsoxr, for the engine.
include(${CMAKE_CURRENT_LIST_DIR}/win32-audio.cmake)

# Release programs and the engine DLL ship without debug information: after the link it moves
# into TARGET.debug beside the module, which keeps a debug link (name and checksum) to it for
# debuggers; the module itself is stripped. Debug builds keep theirs in place. Called in the
# folder that defines the target.
function(modemvoice_split_debug target)
  if(NOT TARGET ${target} OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}>
            $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    # Run beside the files, so that the link holds the bare name.
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
