# Installation and packages, included at the end of the top-level CMakeLists.txt: the header, the
# library, the command, modemvoice.pc, the CMake package modemvoice::modemvoice and cpack's
# .deb files, one per component (Linux), or zip (Windows). The folders come from
# cmake/install-dirs.cmake.
include(CMakePackageConfigHelpers)

set(MODEMVOICE_HEADER "${PROJECT_SOURCE_DIR}/include/modemvoice.h")
set(MODEMVOICE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/modemvoice")

# libmodemvoice.so.1.2.0 (the project's version) with the SONAME libmodemvoice.so.1; the DLL
# keeps its plain name and gets the version as its image version.
set_target_properties(modemvoice PROPERTIES VERSION ${PROJECT_VERSION})
if(NOT WIN32)
  set_target_properties(modemvoice PROPERTIES SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

# The include folders the target hands on are those of the build tree; installed, the header's
# folder takes their place (INCLUDES DESTINATION below).
get_target_property(build_includes modemvoice INTERFACE_INCLUDE_DIRECTORIES)
set(wrapped_includes "")
foreach(dir IN LISTS build_includes)
  if(dir MATCHES "^\\$<")
    list(APPEND wrapped_includes "${dir}")
  else()
    list(APPEND wrapped_includes "$<BUILD_INTERFACE:${dir}>")
  endif()
endforeach()
set_property(TARGET modemvoice PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${wrapped_includes}")

# Components, one package each: lib (the run-time library), dev (header, .so link, pkg-config
# and CMake files), cli (the command and its documents); the engine and the Python module add
# engine and python.
install(TARGETS modemvoice EXPORT modemvoiceTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES "${MODEMVOICE_HEADER}" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The user's guide goes with the command, or without one with the development files.
if(TARGET modemvoice_cli)
  set(guide_component cli)
else()
  set(guide_component dev)
endif()
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT ${guide_component})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs" DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT ${guide_component})
if(WIN32)
  # For hosts that make their own import library or look entry points up by ordinal.
  install(FILES "${MODEMVOICE_DEF_FILE}" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  # At the top of the folder, for a Windows user: the licence and a guide for cmd.exe and
  # PowerShell, as text files with Windows line ends that Notepad opens.
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license_text)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/LICENSE.txt" CONTENT "${license_text}" @ONLY
       NEWLINE_STYLE CRLF)
  configure_file("${PROJECT_SOURCE_DIR}/cmake/packaging/README-Windows.txt.in"
                 "${PROJECT_BINARY_DIR}/README-Windows.txt" @ONLY NEWLINE_STYLE CRLF)
  install(FILES "${PROJECT_BINARY_DIR}/LICENSE.txt" "${PROJECT_BINARY_DIR}/README-Windows.txt"
          DESTINATION . COMPONENT lib)
endif()

# The command, when its sources are part of the tree. Installed on Linux it finds the library
# relative to itself, so that the installed tree works under any prefix; on Windows the DLL lies
# beside it.
if(TARGET modemvoice_cli)
  if(NOT WIN32)
    file(RELATIVE_PATH bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
    set_target_properties(modemvoice_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  endif()
  install(TARGETS modemvoice_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)
endif()

# modemvoice.pc. Its prefix is found from the file's own folder (pkg-config's ${pcfiledir}), so
# that the same file serves `cmake --install --prefix`, the .deb and an unpacked zip.
function(modemvoice_pc_dir var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
file(RELATIVE_PATH pc_to_prefix "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(MODEMVOICE_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
modemvoice_pc_dir(MODEMVOICE_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
modemvoice_pc_dir(MODEMVOICE_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/modemvoice.pc.in
               ${PROJECT_BINARY_DIR}/modemvoice.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/modemvoice.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

# The engine: libmodemvoice-engine.so.1 (component engine), and its header, .so link and
# modemvoice-engine.pc (component dev); its target is modemvoice::engine in the same package.
if(TARGET modemvoice_engine)
  set_target_properties(modemvoice_engine PROPERTIES EXPORT_NAME engine)
  install(TARGETS modemvoice_engine EXPORT modemvoiceTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT engine
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES "${PROJECT_SOURCE_DIR}/include/modemvoice_engine.h" "${MODEMVOICE_VERSION_HEADER}"
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/modemvoice-engine.pc.in
                 ${PROJECT_BINARY_DIR}/modemvoice-engine.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/modemvoice-engine.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# The CMake package: modemvoiceConfig.cmake, its version file and the exported target.
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/modemvoiceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/modemvoiceConfig.cmake
  INSTALL_DESTINATION ${MODEMVOICE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/modemvoiceConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/modemvoiceConfig.cmake
              ${PROJECT_BINARY_DIR}/modemvoiceConfigVersion.cmake
        DESTINATION ${MODEMVOICE_CMAKE_DIR} COMPONENT dev)
install(EXPORT modemvoiceTargets NAMESPACE modemvoice:: DESTINATION ${MODEMVOICE_CMAKE_DIR}
        COMPONENT dev)

# cpack, once every install rule of the tree is known: at the end of the top-level directory.
if(WIN32)
  set(MODEMVOICE_CPACK_GENERATOR ZIP)
else()
  set(MODEMVOICE_CPACK_GENERATOR DEB)
endif()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include
               ${PROJECT_SOURCE_DIR}/cmake/packages.cmake)

# Tests of the installed tree and of the packages, after them. Not in the sanitized build: a
# consumer built without the sanitizers cannot load a sanitized library.
if(MODEMVOICE_TESTS AND NOT MODEMVOICE_SANITIZE)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL include
                 ${PROJECT_SOURCE_DIR}/tests/consumer/tests.cmake)
endif()
