# Tests of the installed tree and of cpack's packages, included from cmake/install.cmake after
# cmake/packages.cmake, once every target and install rule is known.
set(consumer_dir "${PROJECT_SOURCE_DIR}/tests/consumer")
if(WIN32)
  set(needed modemvoice.dll)
else()
  set(needed libmodemvoice.so.${PROJECT_VERSION_MAJOR})
endif()
set(cross_args "")
if(CMAKE_CROSSCOMPILING)
  # The emulator is a command with arguments: passed as one argument, '|' between the words.
  string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  set(cross_args "-DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}" "-DEMULATOR=${emulator}")
endif()
if(TARGET modemvoice_cli)
  set(with_command ON)
else()
  set(with_command OFF)
endif()
find_program(MODEMVOICE_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump)
# The engine's consumer is built on Linux (the Windows consumer runs the library's alone).
if(TARGET modemvoice_engine AND NOT WIN32)
  set(with_installed_engine ON)
else()
  set(with_installed_engine OFF)
endif()

add_test(NAME install_consumer
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DWORK_DIR=${PROJECT_BINARY_DIR}/install-test -DC_COMPILER=${CMAKE_C_COMPILER}
          -DOBJDUMP=${MODEMVOICE_OBJDUMP} -DNEEDED=${needed} -DCONFIG=$<CONFIG>
          -DWITH_COMMAND=${with_command} -DWITH_ENGINE=${with_installed_engine} ${cross_args}
          -P ${consumer_dir}/check_install.cmake)

# The packages that cpack makes of the components the tree installs (cmake/packages.cmake).
foreach(component engine python)
  if(component IN_LIST CPACK_COMPONENTS_ALL)
    set(with_${component} ON)
  else()
    set(with_${component} OFF)
  endif()
endforeach()
if(WIN32 AND TARGET modemvoice_engine)
  set(with_engine ON)  # one zip of everything: the engine is in it whenever it is built
endif()
find_program(MODEMVOICE_LINTIAN lintian)
set(lintian_arg "")
if(MODEMVOICE_LINTIAN)
  set(lintian_arg "-DLINTIAN=${MODEMVOICE_LINTIAN}")
endif()
add_test(NAME cpack_package
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
          -DWORK_DIR=${PROJECT_BINARY_DIR}/cpack-test -DGENERATOR=${MODEMVOICE_CPACK_GENERATOR}
          -DOBJDUMP=${MODEMVOICE_OBJDUMP} -DSOVERSION=${PROJECT_VERSION_MAJOR}
          -DVERSION=${PROJECT_VERSION} -DWITH_COMMAND=${with_command}
          -DWITH_ENGINE=${with_engine} -DWITH_PYTHON=${with_python}
          -DMULTIARCH=${CMAKE_LIBRARY_ARCHITECTURE} "-DCONTACT=${MODEMVOICE_PACKAGE_CONTACT}"
          ${lintian_arg} -P ${consumer_dir}/check_package.cmake)

if(CMAKE_CROSSCOMPILING_EMULATOR)
  # The consumer runs in the Wine prefix that tests/win32.cmake makes.
  set_tests_properties(install_consumer PROPERTIES FIXTURES_REQUIRED wine)
endif()
