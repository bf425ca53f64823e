# The export tables of the shared library, made from the one list in src/api/exports.list:
#   MODEMVOICE_EXPORTS_LD   aliases to the C names under stand-ins for the decorated names, with
#                           '$' for '@' (the linker would read '@' as a symbol version); the
#                           build then writes the decorated names over them (decorate_exports)
#   MODEMVOICE_EXPORTS_MAP  the version script that exports both and hides everything else
#   MODEMVOICE_EXPORTS_DEF  the module-definition file: ordinals in byte-wise order of the names
# The public header's Windows name list is checked against the same list.
set(exports_list ${CMAKE_CURRENT_SOURCE_DIR}/src/api/exports.list)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${exports_list}
             ${CMAKE_CURRENT_SOURCE_DIR}/include/modemvoice.h)
file(STRINGS ${exports_list} export_names REGEX "^[^#]")

set(ld "/* Made by the build from src/api/exports.list: stand-ins for the decorated names as aliases of the C names. */\n")
set(map_decorated "")
set(map_plain "")
set(header_names "")
foreach(name IN LISTS export_names)
  # __SetPvfParameters@8: Windows C name __SetPvfParameters, portable C name SetPvfParameters.
  string(REGEX REPLACE "@[0-9]+$" "" windows_name "${name}")
  string(REGEX REPLACE "^_+" "" c_name "${windows_name}")
  string(REPLACE "@" "$" stand_in "${name}")
  string(APPEND ld "\"${stand_in}\" = ${c_name};\n")
  string(APPEND map_decorated "    \"${stand_in}\";\n")
  string(APPEND map_plain "    ${c_name};\n")
  list(APPEND header_names "${c_name} ${windows_name}")
endforeach()

set(generated ${CMAKE_BINARY_DIR}/generated)
set(MODEMVOICE_EXPORTS_LD ${generated}/exports.ld)
set(MODEMVOICE_EXPORTS_MAP ${generated}/exports.map)
set(MODEMVOICE_EXPORTS_DEF ${generated}/modemvoice.def)
file(CONFIGURE OUTPUT ${MODEMVOICE_EXPORTS_LD} CONTENT "${ld}" @ONLY)
file(CONFIGURE OUTPUT ${MODEMVOICE_EXPORTS_MAP} CONTENT
  "/* Made by the build from src/api/exports.list. */\n{\n  global:\n${map_decorated}${map_plain}  local: *;\n};\n"
  @ONLY)

set(sorted ${export_names})
list(SORT sorted COMPARE STRING)
set(def "; Made by the build from src/api/exports.list: ordinals 1 to 19 in byte-wise order.\nLIBRARY modemvoice.dll\nEXPORTS\n")
set(ordinal 0)
foreach(name IN LISTS sorted)
  math(EXPR ordinal "${ordinal} + 1")
  string(APPEND def "  ${name} @${ordinal}\n")
endforeach()
file(CONFIGURE OUTPUT ${MODEMVOICE_EXPORTS_DEF} CONTENT "${def}" @ONLY)

# The header maps each C name to its Windows name; it must name exactly the listed entry points.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/include/modemvoice.h header_defines
     REGEX "^#define [A-Za-z]+ _+[A-Za-z]+$")
set(header_pairs "")
foreach(line IN LISTS header_defines)
  string(REGEX REPLACE "^#define " "" pair "${line}")
  list(APPEND header_pairs "${pair}")
endforeach()
if(NOT header_pairs STREQUAL header_names)
  message(FATAL_ERROR "include/modemvoice.h names other entry points than src/api/exports.list:\n"
          "  header: ${header_pairs}\n  list:   ${header_names}")
endif()
