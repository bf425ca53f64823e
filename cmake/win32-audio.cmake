# The engine's audio libraries for the Windows cross build, compiled from Debian's source
# packages into static libraries: libsndfile with the codecs it reads and writes through (libogg,
# libvorbis, FLAC, Opus, mpg123 for reading MP3, LAME for writing it) and libsoxr. Projects with
# a CMake build of their own are built with it, libraries only, into one prefix in the build
# folder (ExternalProject, in dependency order, at build time); LAME has none and is compiled
# here. The results are the targets SndFile::sndfile, mpg123::mpg123 and soxr::soxr.
include(ExternalProject)

set(win32_audio_prefix "${CMAKE_BINARY_DIR}/win32-audio")
# Imported targets need their include folder to exist when the build is generated.
file(MAKE_DIRECTORY "${win32_audio_prefix}/include")

modemvoice_debian_source(libogg include/ogg/ogg.h MODEMVOICE_OGG_SOURCE ogg_source)
modemvoice_debian_source(libvorbis lib/vorbisenc.c MODEMVOICE_VORBIS_SOURCE vorbis_source)
modemvoice_debian_source(flac src/libFLAC/stream_decoder.c MODEMVOICE_FLAC_SOURCE flac_source)
modemvoice_debian_source(opus src/opus_encoder.c MODEMVOICE_OPUS_SOURCE opus_source)
modemvoice_debian_source(mpg123 ports/cmake/CMakeLists.txt MODEMVOICE_MPG123_SOURCE mpg123_source)
modemvoice_debian_source(lame libmp3lame/lame.c MODEMVOICE_LAME_SOURCE lame_source)
modemvoice_debian_source(libsndfile src/sndfile.c MODEMVOICE_SNDFILE_SOURCE sndfile_source)
modemvoice_debian_source(libsoxr src/soxr.c MODEMVOICE_SOXR_SOURCE soxr_source)

# Stack protection and source fortification are left off throughout: they would need mingw's
# libssp in every module that links these.
# Every project: this toolchain, static, optimised, no tests, programs, examples or documents.
# The staging prefix is also where the cross build's find_package and find_library look, so each
# project finds the ones installed before it there (and never the host's).
set(win32_audio_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${win32_audio_prefix}
  -DCMAKE_STAGING_PREFIX=${win32_audio_prefix}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=ON
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF
  -DBUILD_PROGRAMS=OFF
  -DBUILD_EXAMPLES=OFF
  -DINSTALL_MANPAGES=OFF
  -DCMAKE_C_FLAGS=-w
  -DCMAKE_CXX_FLAGS=-w)
# The host's pkg-config would offer the host's libraries: the projects find one another by their
# CMake package files instead.
set(win32_audio_env ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${win32_audio_prefix}/lib/pkgconfig
    PKG_CONFIG_PATH=)

# Adds the external project NAME built from SOURCE with the common arguments and ARGN, and
# records the static libraries it installs (BYPRODUCTS, names under lib/).
function(win32_audio_project name source)
  cmake_parse_arguments(arg "" "" "DEPENDS;BYPRODUCTS;ARGS" ${ARGN})
  list(TRANSFORM arg_BYPRODUCTS PREPEND "${win32_audio_prefix}/lib/")
  set(depends "")
  if(arg_DEPENDS)
    set(depends DEPENDS ${arg_DEPENDS})
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR "${source}"
    PREFIX "${CMAKE_BINARY_DIR}/win32-audio-build/${name}"
    INSTALL_DIR "${win32_audio_prefix}"
    CMAKE_COMMAND ${win32_audio_env} ${CMAKE_COMMAND}
    CMAKE_ARGS ${win32_audio_args} ${arg_ARGS}
    BUILD_BYPRODUCTS ${arg_BYPRODUCTS}
    ${depends}
    # A failed step prints its log rather than hiding it in a file.
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON
    EXCLUDE_FROM_ALL ON)
endfunction()

win32_audio_project(win32_ogg "${ogg_source}" BYPRODUCTS libogg.a
  ARGS -DINSTALL_DOCS=OFF)
win32_audio_project(win32_vorbis "${vorbis_source}" DEPENDS win32_ogg
  BYPRODUCTS libvorbisenc.a libvorbis.a)
win32_audio_project(win32_flac "${flac_source}" DEPENDS win32_ogg BYPRODUCTS libFLAC.a
  ARGS -DBUILD_CXXLIBS=OFF -DBUILD_DOCS=OFF -DWITH_OGG=ON -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF)
# Opus's CMake files are incomplete in this release: its configure script builds it, run-time
# CPU detection choosing the SSE paths.
ExternalProject_Add(win32_opus
  SOURCE_DIR "${opus_source}"
  PREFIX "${CMAKE_BINARY_DIR}/win32-audio-build/win32_opus"
  INSTALL_DIR "${win32_audio_prefix}"
  CONFIGURE_COMMAND ${win32_audio_env} <SOURCE_DIR>/configure -q --host=${MINGW_TRIPLE}
    --prefix=<INSTALL_DIR> --enable-static --disable-shared --disable-doc
    --disable-extra-programs --disable-stack-protector --disable-hardening
    # Defined already (as off), _FORTIFY_SOURCE is not added by the script.
    CC=${CMAKE_C_COMPILER} "CFLAGS=-O2 -w" CPPFLAGS=-D_FORTIFY_SOURCE=0
  BUILD_BYPRODUCTS "${win32_audio_prefix}/lib/libopus.a"
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON
  EXCLUDE_FROM_ALL ON)
win32_audio_project(win32_mpg123 "${mpg123_source}/ports/cmake" BYPRODUCTS libmpg123.a
  ARGS -DBUILD_LIBOUT123=OFF -DNETWORK=OFF)
win32_audio_project(win32_soxr "${soxr_source}" BYPRODUCTS libsoxr.a
  ARGS -DBUILD_TESTS=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DWITH_DEV_TRACE=OFF)

# LAME, the MP3 encoder: its library's sources with what its configure script would find for
# this target. The decoder inside it is left out (libsndfile reads MP3 through mpg123).
set(lame_sources VbrTag bitstream encoder fft gain_analysis id3tag lame newmdct presets psymodel
    quantize quantize_pvt reservoir set_get tables takehiro util vbrquantize version
    mpglib_interface vector/xmm_quantize_sub)
list(TRANSFORM lame_sources PREPEND "${lame_source}/libmp3lame/")
list(TRANSFORM lame_sources APPEND ".c")
add_library(win32_lame STATIC ${lame_sources})
target_include_directories(win32_lame PRIVATE "${lame_source}/include" "${lame_source}/libmp3lame")
target_compile_definitions(win32_lame PRIVATE
  STDC_HEADERS HAVE_STDINT_H HAVE_INTTYPES_H HAVE_LIMITS_H HAVE_STRING_H HAVE_STDLIB_H
  HAVE_ERRNO_H HAVE_FCNTL_H HAVE_XMMINTRIN_H LAME_LIBRARY_BUILD TAKEHIRO_IEEE754_HACK
  USE_FAST_LOG "ieee754_float32_t=float" HAVE_IEEE754_FLOAT32_T)
target_compile_options(win32_lame PRIVATE -w -msse)
set_target_properties(win32_lame PROPERTIES C_STANDARD 99 C_EXTENSIONS ON OUTPUT_NAME mp3lame
  ARCHIVE_OUTPUT_DIRECTORY "${win32_audio_prefix}/lib")
# libsndfile looks for <lame/lame.h> and libmp3lame.a in the prefix.
add_custom_command(TARGET win32_lame POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory "${win32_audio_prefix}/include/lame"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${lame_source}/include/lame.h"
          "${win32_audio_prefix}/include/lame/lame.h")
set_target_properties(win32_lame PROPERTIES EXCLUDE_FROM_ALL ON)

win32_audio_project(win32_sndfile "${sndfile_source}"
  DEPENDS win32_ogg win32_vorbis win32_flac win32_opus win32_mpg123 win32_lame gsm_static
  BYPRODUCTS libsndfile.a
  # libsndfile's own find modules, which take the codecs from their pkg-config files; they do
  # not tell it that FLAC is static.
  ARGS -DCMAKE_FIND_PACKAGE_PREFER_CONFIG=OFF "-DCMAKE_C_FLAGS=-w -DFLAC__NO_DLL"
       -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=ON -DENABLE_CPACK=OFF
       -DENABLE_PACKAGE_CONFIG=OFF -DINSTALL_PKGCONFIG_MODULE=OFF -DBUILD_REGTEST=OFF
       -DCMAKE_DISABLE_FIND_PACKAGE_Speex=ON -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON)

# Its own copy of the GSM codec takes libsndfile's prefix, apart from libgsm's.
ExternalProject_Add_Step(win32_sndfile rename_gsm
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY}
          -DLIBRARY=${win32_audio_prefix}/lib/libsndfile.a -DOTHER=$<TARGET_FILE:gsm_static>
          -DPREFIX=sf_ -P ${CMAKE_CURRENT_LIST_DIR}/win32-rename-symbols.cmake
  DEPENDEES install
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/win32-rename-symbols.cmake)

# The libraries in link order: each before those it uses.
set(win32_audio_libs libsndfile.a libvorbisenc.a libvorbis.a libFLAC.a libopus.a libogg.a
    libmpg123.a libmp3lame.a)
list(TRANSFORM win32_audio_libs PREPEND "${win32_audio_prefix}/lib/")
add_library(win32_sndfile_libs INTERFACE)
target_link_libraries(win32_sndfile_libs INTERFACE ${win32_audio_libs} shlwapi)
target_include_directories(win32_sndfile_libs SYSTEM INTERFACE "${win32_audio_prefix}/include")
# Static FLAC (which libsndfile includes in no public header, but an including program may).
target_compile_definitions(win32_sndfile_libs INTERFACE FLAC__NO_DLL)
add_dependencies(win32_sndfile_libs win32_sndfile)
add_library(SndFile::sndfile ALIAS win32_sndfile_libs)

# libmpg123 alone, for the engine's own MP3 reading (it comes after the engine's objects).
add_library(win32_mpg123_libs INTERFACE)
target_link_libraries(win32_mpg123_libs INTERFACE "${win32_audio_prefix}/lib/libmpg123.a" shlwapi)
target_include_directories(win32_mpg123_libs SYSTEM INTERFACE "${win32_audio_prefix}/include")
add_dependencies(win32_mpg123_libs win32_mpg123)
add_library(mpg123::mpg123 ALIAS win32_mpg123_libs)

add_library(win32_soxr_libs INTERFACE)
target_link_libraries(win32_soxr_libs INTERFACE "${win32_audio_prefix}/lib/libsoxr.a")
target_include_directories(win32_soxr_libs SYSTEM INTERFACE "${win32_audio_prefix}/include")
add_dependencies(win32_soxr_libs win32_soxr)
add_library(soxr::soxr ALIAS win32_soxr_libs)
