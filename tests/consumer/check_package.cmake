# Runs cpack on a build tree and checks the package: on Linux the .deb's files (header, shared
# library with its SONAME links, modemvoice.pc, the CMake package, the command when built), its
# dependencies and the library's SONAME; on Windows the zip's files.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DGENERATOR=<DEB|ZIP> -DOBJDUMP=<objdump>
#         -DSOVERSION=<n> -DWITH_COMMAND=<ON|OFF> -P check_package.cmake
foreach(var BUILD_DIR WORK_DIR GENERATOR OBJDUMP SOVERSION WITH_COMMAND)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
# Each pattern must match a whole line of the listing (^ and $ are the line's ends).
function(expect listing)
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(missing "${failures}")
  foreach(pattern IN LISTS ARGN)
    set(found OFF)
    foreach(line IN LISTS lines)
      if(line MATCHES "${pattern}")
        set(found ON)
        break()
      endif()
    endforeach()
    if(NOT found)
      string(APPEND missing "  no line matches ${pattern}\n")
    endif()
  endforeach()
  set(failures "${missing}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run("cpack" ${CMAKE_COMMAND} -E chdir "${WORK_DIR}"
    cpack -G ${GENERATOR} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")

if(GENERATOR STREQUAL "DEB")
  file(GLOB packages "${WORK_DIR}/*.deb")
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} .deb files: ${packages}")
  endif()
  run("dpkg-deb -c" dpkg-deb -c "${packages}")
  set(listing "${output}")
  set(so "libmodemvoice\\.so")
  set(patterns
    " \\./usr/include/modemvoice\\.h$"
    "^-.* \\./usr/lib/([^/]+/)?${so}\\.${SOVERSION}\\.[0-9]+\\.[0-9]+$"
    "^l.* \\./usr/lib/([^/]+/)?${so}\\.${SOVERSION} -> ${so}\\.${SOVERSION}\\.[0-9]+\\.[0-9]+$"
    "^l.* \\./usr/lib/([^/]+/)?${so} -> ${so}\\.${SOVERSION}$"
    " \\./usr/lib/([^/]+/)?pkgconfig/modemvoice\\.pc$"
    " \\./usr/lib/([^/]+/)?cmake/modemvoice/modemvoiceConfig\\.cmake$"
    " \\./usr/lib/([^/]+/)?cmake/modemvoice/modemvoiceConfigVersion\\.cmake$"
    " \\./usr/lib/([^/]+/)?cmake/modemvoice/modemvoiceTargets\\.cmake$")
  if(WITH_COMMAND)
    list(APPEND patterns "^-..x.* \\./usr/bin/modemvoice$")
  endif()
  expect("${listing}" ${patterns})

  run("dpkg-deb -f" dpkg-deb -f "${packages}" Package Version Depends)
  set(fields "${output}")
  set(depends libc6 libstdc\\+\\+6 libgsm1)
  if(WITH_COMMAND)
    list(APPEND depends libsamplerate0)
  endif()
  expect("${fields}" "^Package: modemvoice$" "^Version: 1\\.0")
  foreach(dep IN LISTS depends)
    expect("${fields}" "^Depends:.*[ ,]${dep}( |,|$)")
  endforeach()

  # The packed library carries its SONAME, and the shlibs file names it.
  run("dpkg-deb -x" dpkg-deb -x "${packages}" "${WORK_DIR}/root")
  file(GLOB_RECURSE libraries "${WORK_DIR}/root/usr/lib/*libmodemvoice.so.${SOVERSION}.*")
  if(NOT libraries)
    message(FATAL_ERROR "${packages}: no libmodemvoice.so.${SOVERSION}.* inside\n${failures}")
  endif()
  run("objdump" ${OBJDUMP} -p "${libraries}")
  expect("${output}" "SONAME[ \t]+libmodemvoice\\.so\\.${SOVERSION}$")
  # The packed modemvoice.pc points into the tree it lies in.
  file(GLOB_RECURSE pc_file "${WORK_DIR}/root/usr/lib/*/modemvoice.pc")
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
  foreach(pair "includedir;modemvoice.h" "libdir;libmodemvoice.so")
    list(GET pair 0 variable)
    list(GET pair 1 file)
    run("pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${pc_dir}" --unset=PKG_CONFIG_PATH
        ${PKG_CONFIG} --variable=${variable} modemvoice)
    string(STRIP "${output}" dir)
    if(NOT EXISTS "${dir}/${file}")
      string(APPEND failures "  modemvoice.pc's ${variable} ${dir} has no ${file}\n")
    endif()
  endforeach()
  run("dpkg-deb --info" dpkg-deb -I "${packages}" shlibs)
  expect("${output}" "^libmodemvoice ${SOVERSION} modemvoice")
elseif(GENERATOR STREQUAL "ZIP")
  file(GLOB packages "${WORK_DIR}/*.zip")
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} zip files: ${packages}")
  endif()
  run("listing the zip" ${CMAKE_COMMAND} -E tar tf "${packages}")
  set(patterns
    "/bin/modemvoice\\.dll$" "/lib/libmodemvoice\\.dll\\.a$"
    "/include/modemvoice\\.h$" "/include/modemvoice\\.def$"
    "/lib/pkgconfig/modemvoice\\.pc$" "/lib/cmake/modemvoice/modemvoiceConfig\\.cmake$"
    "/lib/cmake/modemvoice/modemvoiceTargets\\.cmake$")
  if(WITH_COMMAND)
    list(APPEND patterns "/bin/modemvoice\\.exe$")
  endif()
  expect("${output}" ${patterns})
else()
  message(FATAL_ERROR "no check for the ${GENERATOR} generator")
endif()

if(failures)
  message(FATAL_ERROR "${packages}:\n${failures}")
endif()
message(STATUS "${packages}: contents as expected")
