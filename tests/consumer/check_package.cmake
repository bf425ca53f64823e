# Runs cpack on a build tree and checks the packages. On Linux: the .deb of each component (the
# run-time libraries, the development files, the command, the Python module, as far as the build
# has them), what each holds and where (libraries in the multiarch folder), their sections,
# maintainer and dependencies, the ldconfig trigger in place of maintainer scripts, the shlibs
# and copyright files, that every file of a full installation is in exactly one package, and
# lintian's verdict (no errors). On Windows: the zip's files.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DGENERATOR=<DEB|ZIP> -DOBJDUMP=<objdump>
#         -DSOVERSION=<n> -DVERSION=<x.y> -DWITH_COMMAND=<ON|OFF> [-DWITH_ENGINE=<ON|OFF>]
#         [-DWITH_PYTHON=<ON|OFF>] [-DMULTIARCH=<triplet>] [-DCONTACT=<maintainer>]
#         [-DLINTIAN=<lintian>] -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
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
function(expect what listing)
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
      string(APPEND missing "  ${what}: no line matches ${pattern}\n")
    endif()
  endforeach()
  set(failures "${missing}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run("cpack" ${CMAKE_COMMAND} -E chdir "${WORK_DIR}"
    cpack -G ${GENERATOR} --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")

if(GENERATOR STREQUAL "ZIP")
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
  if(WITH_ENGINE)
    list(APPEND patterns "/bin/modemvoice-engine\\.dll$" "/lib/libmodemvoice-engine\\.dll\\.a$"
         "/include/modemvoice_engine\\.h$" "/include/modemvoice_version\\.h$"
         "/lib/pkgconfig/modemvoice-engine\\.pc$")
  endif()
  list(APPEND patterns "^modemvoice-${VERSION}-win32/LICENSE\\.txt$"
       "^modemvoice-${VERSION}-win32/README-Windows\\.txt$")
  expect("${packages}" "${output}" ${patterns})
  # Debug information stays beside the build: no .debug file in the zip, and every module in it
  # stripped (no debug section, no symbol table), keeping only its link to the file beside it.
  if(output MATCHES "\\.debug(\n|$)")
    string(APPEND failures "  the zip holds debug files\n")
  endif()
  set(unpacked "${WORK_DIR}/unpacked")
  file(MAKE_DIRECTORY "${unpacked}")
  run("unpacking the zip" ${CMAKE_COMMAND} -E chdir "${unpacked}" ${CMAKE_COMMAND} -E tar xf
      "${packages}")
  file(GLOB_RECURSE modules "${unpacked}/*.dll" "${unpacked}/*.exe")
  if(NOT modules)
    string(APPEND failures "  the zip holds no modules\n")
  endif()
  foreach(module IN LISTS modules)
    run("objdump -h" ${OBJDUMP} -h "${module}")
    if(output MATCHES "\\.debug_")
      string(APPEND failures "  ${module} holds debug sections\n")
    endif()
    run("objdump -t" ${OBJDUMP} -t "${module}")
    if(output MATCHES "\\(sec +[0-9]+\\)")
      string(APPEND failures "  ${module} holds its symbol table\n")
    endif()
  endforeach()
  # The texts for a Windows user, with Windows line ends; the guide's examples for both shells.
  set(top "${unpacked}/modemvoice-${VERSION}-win32")
  foreach(text LICENSE.txt README-Windows.txt)
    # As bytes: file(READ) of text drops the carriage returns.
    file(READ "${top}/${text}" content HEX)
    string(REGEX REPLACE "(..)" "\\1 " content "${content}")
    string(REPLACE "0d 0a " "" bare "${content}")
    if(content STREQUAL bare OR bare MATCHES "(^| )0a ")
      string(APPEND failures "  ${text} does not have Windows line ends throughout\n")
    endif()
  endforeach()
  file(READ "${top}/LICENSE.txt" license)
  file(READ "${CMAKE_CURRENT_LIST_DIR}/../../LICENSE" source_license)
  if(NOT license STREQUAL source_license)
    string(APPEND failures "  LICENSE.txt is not the project's licence\n")
  endif()
  file(READ "${top}/README-Windows.txt" guide)
  foreach(pattern "cmd\\.exe" "PowerShell" "start \"\" \"" "Start-Process" "\\*\\.rmd"
                  "-o " "\"Nachricht f")
    if(NOT guide MATCHES "${pattern}")
      string(APPEND failures "  README-Windows.txt says nothing matching ${pattern}\n")
    endif()
  endforeach()
  if(failures)
    message(FATAL_ERROR "${failures}")
  endif()
  message(STATUS "${packages}: contents as expected")
  return()
elseif(NOT GENERATOR STREQUAL "DEB")
  message(FATAL_ERROR "no check for the ${GENERATOR} generator")
endif()

# ---- Debian packages ---------------------------------------------------------------------------
if(MULTIARCH)
  set(lib "\\./usr/lib/${MULTIARCH}")
else()
  set(lib "\\./usr/lib")
endif()
set(so "libmodemvoice\\.so")
set(eso "libmodemvoice-engine\\.so")
set(same "\\(= ${VERSION}\\)")

# One row per expected package: name, section, then the lines its listing and its control
# fields must have.
set(expected libmodemvoice1 libmodemvoice-dev)
set(section_libmodemvoice1 libs)
set(files_libmodemvoice1
  "^-.* ${lib}/${so}\\.${SOVERSION}\\.[0-9]+\\.[0-9]+$"
  "^l.* ${lib}/${so}\\.${SOVERSION} -> ${so}\\.${SOVERSION}\\.[0-9]+\\.[0-9]+$")
set(depends_libmodemvoice1 libc6 libgsm1 "libstdc\\+\\+6")

set(section_libmodemvoice-dev libdevel)
set(files_libmodemvoice-dev
  " \\./usr/include/modemvoice\\.h$"
  "^l.* ${lib}/${so} -> ${so}\\.${SOVERSION}$"
  " ${lib}/pkgconfig/modemvoice\\.pc$"
  " ${lib}/cmake/modemvoice/modemvoiceConfig\\.cmake$"
  " ${lib}/cmake/modemvoice/modemvoiceConfigVersion\\.cmake$"
  " ${lib}/cmake/modemvoice/modemvoiceTargets\\.cmake$")
set(depends_libmodemvoice-dev "libmodemvoice1 ${same}")

if(WITH_ENGINE)
  list(APPEND expected libmodemvoice-engine1)
  set(section_libmodemvoice-engine1 libs)
  set(files_libmodemvoice-engine1
    "^-.* ${lib}/${eso}\\.1\\.[0-9]+\\.[0-9]+$"
    "^l.* ${lib}/${eso}\\.1 -> ${eso}\\.1\\.[0-9]+\\.[0-9]+$")
  # libsndfile1 once the engine's containers go through it, as its NEEDED entries say.
  set(depends_libmodemvoice-engine1 libc6)
  file(GLOB built_engine "${BUILD_DIR}/libmodemvoice-engine.so.1.*")
  execute_process(COMMAND ${OBJDUMP} -p ${built_engine} OUTPUT_VARIABLE engine_dynamic)
  if(engine_dynamic MATCHES "NEEDED[ \t]+libsndfile\\.so")
    list(APPEND depends_libmodemvoice-engine1 libsndfile1)
  endif()
  # libmpg123-0, which libsndfile reads MP3 with too, once the engine decodes MP3 through it.
  if(engine_dynamic MATCHES "NEEDED[ \t]+libmpg123\\.so\\.0")
    list(APPEND depends_libmodemvoice-engine1 libmpg123-0)
  endif()
  list(APPEND files_libmodemvoice-dev
    " \\./usr/include/modemvoice_engine\\.h$"
    " \\./usr/include/modemvoice_version\\.h$"
    "^l.* ${lib}/${eso} -> ${eso}\\.1$"
    " ${lib}/pkgconfig/modemvoice-engine\\.pc$")
  list(APPEND depends_libmodemvoice-dev "libmodemvoice-engine1 ${same}")
endif()
if(WITH_COMMAND)
  list(APPEND expected modemvoice)
  set(section_modemvoice sound)
  set(files_modemvoice "^-..x.* \\./usr/bin/modemvoice$"
    " \\./usr/share/man/man1/modemvoice\\.1\\.gz$"
    " \\./usr/share/bash-completion/completions/modemvoice$"
    " \\./usr/share/zsh/vendor-completions/_modemvoice$"
    " \\./usr/share/fish/vendor_completions\\.d/modemvoice\\.fish$"
    " \\./usr/share/doc/modemvoice/README\\.md$")
  # The library the command is built on, as its NEEDED entries say.
  execute_process(COMMAND ${OBJDUMP} -p "${BUILD_DIR}/modemvoice" OUTPUT_VARIABLE command_dynamic)
  if(WITH_ENGINE AND command_dynamic MATCHES "NEEDED[ \t]+libmodemvoice-engine\\.so")
    set(depends_modemvoice "libmodemvoice-engine1 ${same}")
  else()
    set(depends_modemvoice "libmodemvoice1 ${same}")
  endif()
endif()
if(WITH_PYTHON)
  list(APPEND expected python3-modemvoice)
  set(section_python3-modemvoice python)
  set(files_python3-modemvoice " \\./usr/lib/python3/dist-packages/modemvoice/__init__\\.py$")
  set(depends_python3-modemvoice "python3(:any)?" python3-numpy "libmodemvoice-engine1 ${same}")
endif()

file(GLOB packages "${WORK_DIR}/*.deb")
set(made "")
foreach(package IN LISTS packages)
  run("dpkg-deb -f" dpkg-deb -f "${package}" Package)
  string(STRIP "${output}" name)
  list(APPEND made ${name})
  set(deb_${name} "${package}")
endforeach()
list(SORT made)
set(want ${expected})
list(SORT want)
if(NOT made STREQUAL want)
  message(FATAL_ERROR "cpack made the packages ${made}, not ${want}")
endif()

# The README's rows of the package table (a ';' in the text would split a list item).
file(READ "${CMAKE_CURRENT_LIST_DIR}/../../README.md" readme)
string(REPLACE ";" "," readme "${readme}")
string(REGEX MATCHALL "\n\\| `[a-z0-9.+-]+` \\| [a-z]+ \\|[^\n]*" readme_rows "${readme}")
set(packed_files "")
foreach(name IN LISTS expected)
  set(deb "${deb_${name}}")
  run("dpkg-deb -c" dpkg-deb -c "${deb}")
  set(listing "${output}")
  expect("${name}" "${listing}" ${files_${name}}
         " \\./usr/share/doc/${name}/copyright$" " \\./usr/share/doc/${name}/changelog\\.gz$")

  run("dpkg-deb -f" dpkg-deb -f "${deb}" Section Version Maintainer Depends)
  set(fields "${output}")
  expect("${name}" "${fields}" "^Section: ${section_${name}}$" "^Version: ${VERSION}$")
  if(CONTACT)
    expect("${name}" "${fields}" "^Maintainer: ${CONTACT}$")
  endif()
  foreach(dep IN LISTS depends_${name})
    expect("${name}" "${fields}" "^Depends:(.*[ ,])?${dep}( |,|$)")
  endforeach()
  # The README's package table says what each package depends on: every package its row names
  # is in Depends, and every package of this project that Depends names is in the row.
  string(REGEX MATCH "(^|\n)Depends: ([^\n]*)" depends_line "${fields}")
  set(depends_field "${CMAKE_MATCH_2}")
  set(row "")
  foreach(line IN LISTS readme_rows)
    if(line MATCHES "^\n\\| `${name}` \\|")
      set(row "${line}")
    endif()
  endforeach()
  if(NOT row)
    string(APPEND failures "  ${name}: no row in the README's package table\n")
  else()
    string(REGEX REPLACE "^.*\\| ([^|]*) \\|$" "\\1" depends_cell "${row}")
    string(REGEX MATCHALL "`[a-z0-9][a-z0-9.+-]*`" named "${depends_cell}")
    foreach(dep IN LISTS named)
      string(REPLACE "`" "" dep "${dep}")
      string(REPLACE "+" "\\+" dep_pattern "${dep}")
      if(NOT depends_field MATCHES "(^|[ ,])${dep_pattern}(:any)?( |,|$)")
        string(APPEND failures "  ${name}: the README says it depends on ${dep}, Depends: ${depends_field}\n")
      endif()
    endforeach()
    string(REGEX MATCHALL "(libmodemvoice[a-z0-9-]*|python3-modemvoice)" own "${depends_field}")
    foreach(dep IN LISTS own)
      if(NOT depends_cell MATCHES "`${dep}`")
        string(APPEND failures "  ${name}: depends on ${dep}, which the README's row does not say\n")
      endif()
    endforeach()
  endif()

  # The copyright file in the machine-readable form, with the licence's text.
  run("dpkg-deb -x" dpkg-deb -x "${deb}" "${WORK_DIR}/root-${name}")
  file(READ "${WORK_DIR}/root-${name}/usr/share/doc/${name}/copyright" copyright)
  expect("${name} copyright" "${copyright}"
         "^Format: https://www\\.debian\\.org/doc/packaging-manuals/copyright-format/1\\.0/$"
         "^Files: \\*$" "^License: [A-Za-z]" "^ THE SOFTWARE IS PROVIDED")

  # Library packages run ldconfig by trigger and have no maintainer scripts; they name their
  # SONAME in a shlibs file.
  set(control "${WORK_DIR}/control-${name}")
  run("dpkg-deb -e" dpkg-deb -e "${deb}" "${control}")
  foreach(script preinst postinst prerm postrm)
    if(EXISTS "${control}/${script}")
      string(APPEND failures "  ${name}: has a ${script}\n")
    endif()
  endforeach()
  if(name MATCHES "^lib.*[0-9]$")
    if(EXISTS "${control}/triggers")
      file(READ "${control}/triggers" triggers)
    else()
      set(triggers "")
    endif()
    expect("${name} triggers" "${triggers}" "^activate-noawait ldconfig$")
    string(REGEX REPLACE "[0-9]+$" "" libname "${name}")
    if(EXISTS "${control}/shlibs")
      file(READ "${control}/shlibs" shlibs)
    else()
      set(shlibs "")
    endif()
    expect("${name} shlibs" "${shlibs}" "^${libname} ${SOVERSION} ${name} \\(>= ${VERSION}\\)$")
  endif()

  # The files, for the comparison with a full installation below.
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[-l][^ ]* .* \\./usr/(.*)$")
      string(REGEX REPLACE " -> .*$" "" path "${CMAKE_MATCH_1}")
      if(NOT path MATCHES "^share/doc/${name}/(copyright|changelog\\.gz)$")
        list(APPEND packed_files "${path}")
      endif()
    endif()
  endforeach()
endforeach()

# The packed libraries carry their SONAMEs.
file(GLOB_RECURSE libraries "${WORK_DIR}/root-libmodemvoice1/usr/lib/*libmodemvoice.so.${SOVERSION}.*")
if(NOT libraries)
  message(FATAL_ERROR "libmodemvoice1: no libmodemvoice.so.${SOVERSION}.* inside\n${failures}")
endif()
run("objdump" ${OBJDUMP} -p "${libraries}")
expect("libmodemvoice1" "${output}" "SONAME[ \t]+libmodemvoice\\.so\\.${SOVERSION}$")
if(WITH_ENGINE)
  file(GLOB_RECURSE libraries "${WORK_DIR}/root-libmodemvoice-engine1/usr/lib/*libmodemvoice-engine.so.1.*")
  run("objdump" ${OBJDUMP} -p "${libraries}")
  expect("libmodemvoice-engine1" "${output}" "SONAME[ \t]+libmodemvoice-engine\\.so\\.1$")
endif()

# The packed .pc files point into the tree they lie in, with the libraries of the other package.
file(GLOB_RECURSE pc_files "${WORK_DIR}/root-libmodemvoice-dev/usr/lib/*.pc")
foreach(name IN LISTS expected)
  file(COPY "${WORK_DIR}/root-${name}/" DESTINATION "${WORK_DIR}/root-all")
endforeach()
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
foreach(pc_file IN LISTS pc_files)
  file(RELATIVE_PATH pc_rel "${WORK_DIR}/root-libmodemvoice-dev" "${pc_file}")
  set(pc_file "${WORK_DIR}/root-all/${pc_rel}")
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  get_filename_component(module "${pc_file}" NAME_WE)
  set(library "lib${module}.so")
  foreach(pair "includedir;include" "libdir;${library}")
    list(GET pair 0 variable)
    list(GET pair 1 file)
    run("pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${pc_dir}" --unset=PKG_CONFIG_PATH
        ${PKG_CONFIG} --variable=${variable} ${module})
    string(STRIP "${output}" dir)
    if(variable STREQUAL "includedir")
      file(GLOB headers "${dir}/modemvoice*.h")
      if(NOT headers)
        string(APPEND failures "  ${module}.pc's includedir ${dir} holds no modemvoice header\n")
      endif()
    elseif(NOT EXISTS "${dir}/${file}")
      string(APPEND failures "  ${module}.pc's libdir ${dir} has no ${file}\n")
    endif()
  endforeach()
endforeach()

# Every file of a full installation is in exactly one package.
set(prefix "${WORK_DIR}/full")
run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
set(seen "")
foreach(path IN LISTS packed_files)
  if(path IN_LIST seen)
    string(APPEND failures "  ${path} is in more than one package\n")
  endif()
  list(APPEND seen "${path}")
endforeach()
foreach(path IN LISTS installed)
  # The Python module is packaged with the engine it loads, and only then.
  if(NOT WITH_PYTHON AND path MATCHES "^lib/python3/")
    continue()
  endif()
  if(NOT path IN_LIST packed_files)
    string(APPEND failures "  ${path} is installed but in no package\n")
  endif()
endforeach()

# lintian, where it is installed: no errors (warnings are printed).
if(LINTIAN)
  set(lintian_out "")
  foreach(name IN LISTS expected)
    execute_process(COMMAND ${LINTIAN} --no-cfg "${deb_${name}}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
    string(APPEND lintian_out "${out}")
    if(out MATCHES "(^|\n)E: ")
      string(APPEND failures "  lintian reports errors on ${name}:\n${out}\n")
    elseif(NOT result EQUAL 0 AND NOT out MATCHES "(^|\n)[WIP]: ")
      string(APPEND failures "  lintian failed on ${name} (${result}): ${err}\n")
    endif()
  endforeach()
  message(STATUS "lintian:\n${lintian_out}")
endif()

if(failures)
  message(FATAL_ERROR "${packages}:\n${failures}")
endif()
message(STATUS "${made}: contents as expected")
