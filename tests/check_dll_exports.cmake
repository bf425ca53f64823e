# Reads the export and import tables of the DLL with objdump -p and checks them: the 19
# decorated entry points, ordinals 1 to 19 in byte-wise name order, nothing else exported, and
# only system DLLs imported.
#   cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL=modemvoice.dll -P check_dll_exports.cmake
set(expected
  __SetPvfParameters@8 __GetPvfParameters@8 __SetRmdParameters@8 __GetRmdParameters@8
  __SetWavParameters@4 __GetWavParameters@4 __SetLinParameters@12 __GetLinParameters@12
  __SetInputLocation@4 __SetOutputLocation@4 __GetInputLocation@0 __GetOutputLocation@0
  __RmdToPvf@8 __PvfToRmd@8 __PvfToWav@8 __WavToPvf@8 __PvfToLin@8 __LinToPvf@8 _qwe@0)
list(SORT expected COMPARE STRING CASE SENSITIVE)
# DLLs that every Windows installation has.
set(system_dlls KERNEL32.dll msvcrt.dll USER32.dll ADVAPI32.dll)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()
string(REPLACE "\n" ";" lines "${listing}")

set(failures "")
# The export address table: "[ordinal] +base[ n] address Export RVA" rows are not needed; the
# name table gives "[index] +base[ordinal] hint name" from binutils 2.40 on, and the ordinal base.
string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" _ "${listing}")
set(base "${CMAKE_MATCH_1}")
if(NOT base STREQUAL "1")
  string(APPEND failures "ordinal base is '${base}', not 1\n")
endif()

set(in_names OFF)
set(names "")
set(ordinals "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names ON)
  elseif(in_names)
    if(line MATCHES "^[ \t]*\\[ *([0-9]+)\\][ \t]+(.+)$")
      set(entry "${CMAKE_MATCH_2}")
      set(index "${CMAKE_MATCH_1}")
      # "+base[ 12] 000b name" in newer binutils, "name" in older ones.
      if(entry MATCHES "^\\+base\\[ *([0-9]+)\\][ \t]+[0-9a-fA-F]+[ \t]+(.+)$")
        list(APPEND ordinals "${CMAKE_MATCH_1}")
        set(entry "${CMAKE_MATCH_2}")
      else()
        math(EXPR ordinal "${index} + ${base}")
        list(APPEND ordinals "${ordinal}")
      endif()
      string(STRIP "${entry}" entry)
      list(APPEND names "${entry}")
    else()
      set(in_names OFF)
    endif()
  endif()
endforeach()

list(LENGTH names count)
if(NOT names STREQUAL expected)
  string(REPLACE ";" " " got "${names}")
  string(REPLACE ";" " " want "${expected}")
  string(APPEND failures "exported names (${count}):\n  ${got}\nexpected:\n  ${want}\n")
endif()
set(want_ordinals "")
foreach(i RANGE 1 19)
  list(APPEND want_ordinals ${i})
endforeach()
if(NOT ordinals STREQUAL want_ordinals)
  string(APPEND failures "ordinals in name order: ${ordinals}\n")
endif()
# Every address slot carries a name: no export by ordinal alone.
string(REGEX MATCH "Number in:[ \t\r\n]+Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${listing}")
if(NOT CMAKE_MATCH_1 STREQUAL "00000013")
  string(APPEND failures "export address table holds 0x${CMAKE_MATCH_1} entries, not 19\n")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${listing}")
set(imports "")
foreach(line IN LISTS import_lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imports "${dll}")
  list(FIND system_dlls "${dll}" found)
  if(found LESS 0)
    string(APPEND failures "imports ${dll}, which is not a system DLL\n")
  endif()
endforeach()
if(NOT imports)
  string(APPEND failures "no imports found\n")
endif()

if(failures)
  message(FATAL_ERROR "${DLL}:\n${failures}")
endif()
list(JOIN imports ", " import_list)
message(STATUS "19 exports with ordinals 1 to 19; ${import_list}")
