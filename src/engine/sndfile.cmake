# The engine's audio stages that sit on outside libraries: the resamplers (libsoxr,
# libsamplerate), the fitting stage over them and the containers read and written through
# libsndfile, as a static library that the engine links.
# The Windows cross build compiles its own static builds of them (cmake/win32-audio.cmake:
# soxr::soxr, samplerate::samplerate, SndFile::sndfile); elsewhere pkg-config finds Debian's.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(MVE_AUDIO_LIBRARIES soxr::soxr samplerate::samplerate SndFile::sndfile)
else()
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(MVE_SOXR QUIET IMPORTED_TARGET GLOBAL soxr)
    pkg_check_modules(MVE_SAMPLERATE QUIET IMPORTED_TARGET GLOBAL samplerate)
    pkg_check_modules(MVE_SNDFILE QUIET IMPORTED_TARGET GLOBAL sndfile>=1.1)
  endif()
  if(NOT TARGET PkgConfig::MVE_SOXR OR NOT TARGET PkgConfig::MVE_SAMPLERATE OR
     NOT TARGET PkgConfig::MVE_SNDFILE)
    message(FATAL_ERROR "The engine needs libsoxr, libsamplerate and libsndfile 1.1 or later "
                        "(Debian: apt-get install libsoxr-dev libsamplerate0-dev libsndfile1-dev "
                        "pkg-config)")
  endif()
  set(MVE_AUDIO_LIBRARIES PkgConfig::MVE_SOXR PkgConfig::MVE_SAMPLERATE PkgConfig::MVE_SNDFILE)
endif()

add_library(modemvoice_engine_audio STATIC
  ${CMAKE_CURRENT_LIST_DIR}/resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sndfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sndfile_formats.cpp)
target_include_directories(modemvoice_engine_audio PUBLIC ${PROJECT_SOURCE_DIR}/include
                           ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(modemvoice_engine_audio PUBLIC ${MVE_AUDIO_LIBRARIES})
set_target_properties(modemvoice_engine_audio PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
