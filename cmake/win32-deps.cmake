# Dependencies of the Windows cross build: libgsm compiled from Debian's source package into a
# static library (the target gsm::gsm), and GoogleTest built from its sources on this machine.

# libgsm. MODEMVOICE_GSM_SOURCE may name an unpacked source tree; otherwise `apt-get source`
# fetches and unpacks one into the build folder the first time.
set(MODEMVOICE_GSM_SOURCE "" CACHE PATH "Unpacked libgsm source tree (empty: fetch with apt-get source)")
set(gsm_source "${MODEMVOICE_GSM_SOURCE}")
if(NOT gsm_source)
  set(gsm_fetch_dir "${CMAKE_BINARY_DIR}/libgsm-source")
  file(GLOB gsm_header "${gsm_fetch_dir}/*/inc/gsm.h")
  if(NOT gsm_header)
    message(STATUS "Fetching libgsm's source package into ${gsm_fetch_dir}")
    file(REMOVE_RECURSE "${gsm_fetch_dir}")
    file(MAKE_DIRECTORY "${gsm_fetch_dir}")
    execute_process(COMMAND apt-get source -q libgsm
                    WORKING_DIRECTORY "${gsm_fetch_dir}"
                    RESULT_VARIABLE gsm_fetch_result)
    file(GLOB gsm_header "${gsm_fetch_dir}/*/inc/gsm.h")
    if(NOT gsm_fetch_result EQUAL 0 OR NOT gsm_header)
      message(FATAL_ERROR "apt-get source libgsm failed: it needs dpkg-dev and a deb-src entry "
                          "in apt's sources (scripts/test-win32.sh sets both up)")
    endif()
  endif()
  list(GET gsm_header 0 gsm_header)
  get_filename_component(gsm_source "${gsm_header}" DIRECTORY)
  get_filename_component(gsm_source "${gsm_source}" DIRECTORY)
endif()
if(NOT EXISTS "${gsm_source}/inc/gsm.h" OR NOT EXISTS "${gsm_source}/src/gsm_create.c")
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
