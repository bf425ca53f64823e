# Installs a build tree into a fresh prefix, then builds consumer.c against the installed tree
# twice, with `pkg-config --cflags --libs modemvoice` and with find_package(modemvoice), checks
# that each program refers to the library by NEEDED (its SONAME, or the DLL's name) and runs it;
# with the engine, engine_consumer.c likewise through modemvoice-engine.pc and the target
# modemvoice::engine. The installed command, when built, must start from the installed tree alone.
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DC_COMPILER=<cc> -DOBJDUMP=<objdump>
#         -DNEEDED=<libmodemvoice.so.1|modemvoice.dll> [-DCONFIG=<config>]
#         [-DWITH_COMMAND=ON] [-DWITH_ENGINE=ON] [-DTOOLCHAIN=<file> -DEMULATOR=<command|arg|...>]
#         -P check_install.cmake
foreach(var BUILD_DIR WORK_DIR C_COMPILER OBJDUMP NEEDED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
set(here "${CMAKE_CURRENT_LIST_DIR}")
set(prefix "${WORK_DIR}/prefix")
if(TOOLCHAIN)
  set(exe ".exe")
  string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# A consumer program runs, says it is well, and names the installed library among its needs.
function(check_program program)
  set(needed "${NEEDED}")
  if(ARGC GREATER 1)
    set(needed "${ARGV1}")
  endif()
  run("objdump of ${program}" ${OBJDUMP} -p "${program}")
  if(NOT output MATCHES "(NEEDED|DLL Name:)[ \t]+${needed}\n")
    message(FATAL_ERROR "${program} does not refer to ${needed}:\n${output}")
  endif()
  get_filename_component(dir "${program}" DIRECTORY)
  if(TOOLCHAIN)
    # Windows finds the DLL beside the program.
    file(COPY "${prefix}/bin/modemvoice.dll" DESTINATION "${dir}")
    run("${program}" ${EMULATOR} "${program}")
  else()
    run("${program}" ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${program}")
  endif()
  if(NOT output MATCHES "consumer: ok")
    message(FATAL_ERROR "${program} printed:\n${output}")
  endif()
  message(STATUS "${program}: ${output}")
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(config_args "")
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" ${config_args})

file(GLOB_RECURSE pc_files "${prefix}/*/modemvoice.pc")
file(GLOB_RECURSE config_files "${prefix}/*/modemvoiceConfig.cmake")
if(NOT pc_files OR NOT config_files OR NOT EXISTS "${prefix}/include/modemvoice.h")
  message(FATAL_ERROR "the installed tree lacks modemvoice.pc, modemvoiceConfig.cmake or "
                      "include/modemvoice.h")
endif()
get_filename_component(pc_dir "${pc_files}" DIRECTORY)
get_filename_component(libdir "${pc_dir}" DIRECTORY)
get_filename_component(package_dir "${config_files}" DIRECTORY)

# 1. pkg-config, searching the installed tree alone.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
run("pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${pc_dir}" --unset=PKG_CONFIG_PATH
    ${PKG_CONFIG} --cflags --libs modemvoice)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(NOT flags MATCHES "-lmodemvoice")
  message(FATAL_ERROR "pkg-config gave no -lmodemvoice: ${flags}")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}/pkg-config")
set(program "${WORK_DIR}/pkg-config/consumer${exe}")
run("compiling with pkg-config's flags" ${C_COMPILER} "${here}/consumer.c" ${flags} -o "${program}")
check_program("${program}")
if(WITH_ENGINE)
  run("pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_LIBDIR=${pc_dir}" --unset=PKG_CONFIG_PATH
      ${PKG_CONFIG} --cflags --libs modemvoice-engine)
  string(STRIP "${output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(program "${WORK_DIR}/pkg-config/engine_consumer${exe}")
  run("compiling with pkg-config's engine flags" ${C_COMPILER} "${here}/engine_consumer.c" ${flags}
      -lm -o "${program}")
  check_program("${program}" libmodemvoice-engine.so.1)
endif()

# 2. find_package(modemvoice) from a project of its own.
set(cmake_args "")
if(TOOLCHAIN)
  # A cross build finds packages only beneath its root path: name the package folder itself.
  list(APPEND cmake_args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-Dmodemvoice_DIR=${package_dir}")
else()
  list(APPEND cmake_args "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_PREFIX_PATH=${prefix}")
endif()
if(WITH_ENGINE)
  list(APPEND cmake_args -DWITH_ENGINE=ON)
endif()
run("configuring the find_package consumer" ${CMAKE_COMMAND} -S "${here}" -B "${WORK_DIR}/cmake"
    -DCMAKE_BUILD_TYPE=Release ${cmake_args})
run("building the find_package consumer" ${CMAKE_COMMAND} --build "${WORK_DIR}/cmake")
check_program("${WORK_DIR}/cmake/consumer${exe}")
if(WITH_ENGINE)
  check_program("${WORK_DIR}/cmake/engine_consumer${exe}" libmodemvoice-engine.so.1)
endif()

# 3. The installed command finds the installed library by itself (its run path; on Windows the
# DLL beside it).
if(WITH_COMMAND)
  set(command "${prefix}/bin/modemvoice${exe}")
  if(NOT EXISTS "${command}")
    message(FATAL_ERROR "${command} was not installed")
  endif()
  run("${command} --version" ${EMULATOR} "${command}" --version)
  string(STRIP "${output}" output)
  if(output STREQUAL "")
    message(FATAL_ERROR "${command} --version printed nothing")
  endif()
  message(STATUS "${command} --version: ${output}")
endif()
