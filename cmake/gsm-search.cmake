# The engine's searching GSM frame coder (src/engine/formats/gsm_search.c) over a private copy of
# libgsm compiled from its source tree as Debian builds it for x86, every external name of the
# copy renamed (gsm_private_names.h) and hidden, so that it never meets the libgsm the library
# links. The same definitions in every build (Linux, Windows, the page) give the same frames.

set(MODEMVOICE_GSM_SEARCH_DIR "${CMAKE_CURRENT_LIST_DIR}/../src/engine/formats")

# Makes the static library TARGET from the libgsm tree TREE.
function(modemvoice_gsm_search_library target tree)
  set(sources add debug decode long_term lpc preprocess gsm_destroy gsm_decode gsm_encode
      gsm_explode gsm_implode gsm_create gsm_print gsm_option short_term table)
  list(TRANSFORM sources PREPEND "${tree}/src/")
  list(TRANSFORM sources APPEND ".c")
  add_library(${target} STATIC ${sources} "${MODEMVOICE_GSM_SEARCH_DIR}/gsm_search.c")
  target_include_directories(${target} PRIVATE "${tree}/inc" "${tree}/src")
  target_compile_definitions(${target} PRIVATE SASR WAV49 USE_FLOAT_MUL NeedFunctionPrototypes=1)
  target_compile_options(${target} PRIVATE -w
    "SHELL:-include ${MODEMVOICE_GSM_SEARCH_DIR}/gsm_private_names.h")
  # libgsm's arithmetic shifts negative numbers left, as every build of it does.
  if(MODEMVOICE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|x86_64|AMD64|amd64)$" AND NOT EMSCRIPTEN)
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
  set_target_properties(${target} PROPERTIES C_STANDARD 99 C_EXTENSIONS ON
    POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
endfunction()

# Sets OUT to the libgsm tree to build from: MODEMVOICE_GSM_SOURCE when set, else the one that
# scripts/fetch-sources.sh unpacked, else empty. Configuring never fetches it.
function(modemvoice_gsm_search_tree out)
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/debian-sources.cmake)
  set(tree "${MODEMVOICE_GSM_SOURCE}")
  set(stamp "${MODEMVOICE_SOURCES_DIR}/libgsm/.tree")
  if(NOT tree AND EXISTS "${stamp}")
    file(STRINGS "${stamp}" name LIMIT_COUNT 1)
    set(tree "${MODEMVOICE_SOURCES_DIR}/libgsm/${name}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${stamp}")
  endif()
  if(tree AND NOT EXISTS "${tree}/src/rpe.c")
    message(FATAL_ERROR "${tree} is not a libgsm source tree (no src/rpe.c)")
  endif()
  set(${out} "${tree}" PARENT_SCOPE)
endfunction()
