# cpack's packages: on Linux one .deb per install component (the rows below), on Windows one zip
# of the installed tree. Included from cmake/install.cmake at the end of the top-level
# directory, when every install rule of the tree is known.

set(CPACK_PACKAGE_NAME modemvoice)
set(CPACK_PACKAGE_VENDOR "The modemvoice developers")
set(MODEMVOICE_PACKAGE_CONTACT "Modemvoice Maintainers <maintainers@modemvoice.org>" CACHE STRING
    "Maintainer written into the packages")
set(CPACK_PACKAGE_CONTACT "${MODEMVOICE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_GENERATOR ${MODEMVOICE_CPACK_GENERATOR})

if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "Conversion of voice-modem recordings (RMD), PVF, WAV and headerless linear samples")
  set(CPACK_PACKAGE_FILE_NAME modemvoice-${PROJECT_VERSION}-win32)
  include(CPack)
  return()
endif()

# One row per component: component | package | section | architecture | summary | description.
# "any" is the build's own architecture. The description is one paragraph, wrapped by cpack.
set(modemvoice_packages
  "lib|libmodemvoice1|libs|any|voice-modem data conversion library|The shared library \
libmodemvoice.so.1 converts recorded voice between the data formats of voice modems (RMD: ZyXEL \
ADPCM and US Robotics GSM), the linear PVF format, WAV files and headerless linear samples, \
through 19 entry points that host programs call or look up by name."
  "engine|libmodemvoice-engine1|libs|any|voice-modem audio conversion engine|The shared library \
libmodemvoice-engine.so.1 converts audio of common formats to and from voice-modem data (RMD), \
PVF, WAV and headerless linear samples, mixing down and resampling to what a modem takes, with \
the options and errors of each call kept apart so that several threads may convert at once."
  "dev|libmodemvoice-dev|libdevel|any|voice-modem data conversion library - development files|\
The C headers, the .so links, the pkg-config files and the CMake packages for building programs \
against libmodemvoice and libmodemvoice-engine."
  "cli|modemvoice|sound|any|convert voice-modem recordings and greetings|The modemvoice \
command converts modem recordings (RMD) into audio for any player and audio into greetings for \
a voice modem, one file or whole folders at a time, shows what a file holds, and demonstrates \
every modem coding on synthetic speech.")
# The Python module is pure Python over the engine library (ctypes).
list(APPEND modemvoice_packages
  "python|python3-modemvoice|python|all|Python module for voice-modem data|The \
modemvoice module reads and writes voice-modem recordings (RMD) and the other formats of \
libmodemvoice-engine as numpy arrays, with read, write, info and convert in the manner of \
python-soundfile.")

# What the packages need of one another; dpkg-shlibdeps adds the system libraries of each
# package's ELF files. Every package of the build has this build's version.
set(same_version "(= ${PROJECT_VERSION})")
set(deps_dev "libmodemvoice1 ${same_version}")
if(TARGET modemvoice_engine)
  string(APPEND deps_dev ", libmodemvoice-engine1 ${same_version}")
endif()
set(deps_cli "")
if(TARGET modemvoice_cli)
  get_target_property(cli_links modemvoice_cli LINK_LIBRARIES)
  set(cli_needs "")
  if("modemvoice" IN_LIST cli_links)
    list(APPEND cli_needs "libmodemvoice1 ${same_version}")
  endif()
  if("modemvoice_engine" IN_LIST cli_links OR "modemvoice::engine" IN_LIST cli_links)
    list(APPEND cli_needs "libmodemvoice-engine1 ${same_version}")
  endif()
  list(JOIN cli_needs ", " deps_cli)
endif()
set(deps_python "python3:any, python3-numpy, libmodemvoice-engine1 ${same_version}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# System libraries by dpkg-shlibdeps; the project's own libraries, which it finds in the build
# tree but that no installed package provides, are the explicit dependencies above.
find_program(MODEMVOICE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MODEMVOICE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(private_dirs "")
  foreach(target modemvoice modemvoice_engine)
    if(TARGET ${target})
      get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
      if(NOT dir)
        get_target_property(dir ${target} BINARY_DIR)
      endif()
      list(APPEND private_dirs "${dir}")
    endif()
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${private_dirs})
else()
  message(WARNING "dpkg-shlibdeps (dpkg-dev) not found: the .deb files will lack their "
                  "dependencies on system libraries")
endif()
# A shlibs file for each library package; ldconfig runs through a trigger
# (cmake/packaging/ldconfig-trigger.cmake).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/packaging/ldconfig-trigger.cmake")

# The copyright file: the machine-readable form over the project's licence text.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" license_lines)
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_text " .\n")
  else()
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
list(GET license_lines 0 copyright_line)
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${copyright_line}")
# The changelog's date: the time of the sources (SOURCE_DATE_EPOCH when set, for reproducible
# packages), else the time of configuring.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
find_program(MODEMVOICE_GZIP gzip)

get_cmake_property(installed_components COMPONENTS)
set(CPACK_COMPONENTS_ALL "")
foreach(row IN LISTS modemvoice_packages)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 component)
  list(GET row 1 package)
  list(GET row 2 section)
  list(GET row 3 arch)
  list(GET row 4 summary)
  list(GET row 5 description)
  if(NOT component IN_LIST installed_components)
    continue()
  endif()
  # The Python module is of no use without the engine library it loads.
  if(component STREQUAL "python" AND NOT TARGET modemvoice_engine)
    continue()
  endif()
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER "${component}" up)
  set(CPACK_DEBIAN_${up}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${up}_PACKAGE_SECTION ${section})
  # The summary, then the paragraph in lines of at most 72 characters (cpack indents them).
  string(REPLACE " " ";" words "${description}")
  set(text "${summary}")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line AND length GREATER 72)
      string(APPEND text "\n${line}")
      set(line "")
    endif()
    if(line)
      string(APPEND line " ")
    endif()
    string(APPEND line "${word}")
  endforeach()
  set(CPACK_DEBIAN_${up}_DESCRIPTION "${text}\n${line}")
  if(arch STREQUAL "all")
    set(CPACK_DEBIAN_${up}_PACKAGE_ARCHITECTURE all)
  endif()
  if(deps_${component})
    set(CPACK_DEBIAN_${up}_PACKAGE_DEPENDS "${deps_${component}}")
  endif()

  # usr/share/doc/<package>: copyright and changelog, in the packages only.
  set(doc "${PROJECT_BINARY_DIR}/packaging/${package}")
  set(PACKAGE ${package})
  set(VERSION ${PROJECT_VERSION})
  set(MAINTAINER "${MODEMVOICE_PACKAGE_CONTACT}")
  set(DATE "${changelog_date}")
  file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: modemvoice
Upstream-Contact: ${MODEMVOICE_PACKAGE_CONTACT}

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
${license_text}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/packaging/changelog.in" "${doc}/changelog" @ONLY)
  set(doc_files "${doc}/copyright")
  if(MODEMVOICE_GZIP)
    execute_process(COMMAND ${MODEMVOICE_GZIP} -9nf "${doc}/changelog" RESULT_VARIABLE gzipped)
    if(gzipped EQUAL 0)
      list(APPEND doc_files "${doc}/changelog.gz")
    endif()
  endif()
  install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
