# Every place that shows the project's version shows the same one: the command's -V, its manual
# page, the two pkg-config files and the libraries' file names.
# cmake -DVERSION=<x.y.z> -DCOMMAND=<modemvoice> -DMAN=<modemvoice.1> -DLIBRARIES=<file|...>
#       -DPC_FILES=<file|...> -P check_version.cmake
cmake_minimum_required(VERSION 3.25)
set(failures "")
macro(expect what text pattern)
  if(NOT "${text}" MATCHES "${pattern}")
    string(APPEND failures "  ${what}: \"${text}\" does not match ${pattern}\n")
  endif()
endmacro()
string(REPLACE "." "\\." version "${VERSION}")
string(REPLACE "|" ";" PC_FILES "${PC_FILES}")
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")

if(COMMAND)
  execute_process(COMMAND "${COMMAND}" -V OUTPUT_VARIABLE output
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  expect("modemvoice -V (status ${result})" "${output}" "^modemvoice ${version}$")
endif()
if(MAN)
  file(STRINGS "${MAN}" title REGEX "^\\.TH ")
  expect("the manual page's title" "${title}" "\"modemvoice ${version}\"")
endif()
foreach(pc IN LISTS PC_FILES)
  file(STRINGS "${pc}" line REGEX "^Version:")
  expect("${pc}" "${line}" "^Version: ${version}$")
endforeach()
foreach(library IN LISTS LIBRARIES)
  get_filename_component(name "${library}" NAME)
  expect("the library file" "${name}" "\\.so\\.${version}$")
endforeach()

if(failures)
  message(FATAL_ERROR "Not the project's version ${VERSION}:\n${failures}")
endif()
message(STATUS "version ${VERSION} everywhere")
