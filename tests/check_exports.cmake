# Checks the export directory of the built Velkaron.dll: every exported name
# sits at its ordinal, nothing else is exported, and the two ring-state names
# share one entry point. All 33 names must be present.
# Usage: cmake -DOBJDUMP=... -DDLL=... -P check_exports.cmake
cmake_policy(SET CMP0054 NEW)
cmake_policy(SET CMP0057 NEW)
set(expected
  "?Velkaron_CntNotifyCarryBorrow@@YAJF@Z" "?Velkaron_CntNotifyCountUp@@YAJFFFF@Z"
  "?Velkaron_CntNotifyCounterError@@YAJF@Z" "?Velkaron_CntNotifySamplingCount@@YAJFJ@Z"
  "?Velkaron_CntNotifySamplingStop@@YAJF@Z" "?Velkaron_CntNotifyTimer@@YAJFF@Z"
  Velkaron_CntGetSamplingCount Velkaron_CntGetSamplingStatus
  Velkaron_CntGetSamplingWritePointer Velkaron_CntSamplingStart Velkaron_CntSamplingStop
  Velkaron_DioDmGeneratingInit Velkaron_DioDmSamplingInit Velkaron_DioDmSetStopTrigger
  Velkaron_DioDmTerm Velkaron_DioDmTransferStart Velkaron_DioDmTransferStop
  Velkaron_DioGetEdge Velkaron_DioGetFifoStatus Velkaron_DioGetSampOrGenCount
  Velkaron_DioGetSamplingData Velkaron_DioInit Velkaron_GetFifoStatus Velkaron_GetMsg
  Velkaron_GetMsgCount Velkaron_GetSamplingCount Velkaron_GetSamplingData
  Velkaron_GetWinHandle Velkaron_Init Velkaron_MsgReset Velkaron_SamplingInit
  Velkaron_SamplingTerm Velkaron_Term)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(section "")
set(names "")
set(failures "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Export Address Table -- Ordinal Base ([0-9]+)")
    set(base ${CMAKE_MATCH_1})
    set(section rva)
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(line MATCHES "^[ \t]*$")
    set(section "")
  elseif(section STREQUAL "rva" AND line MATCHES "\\+base\\[ *([0-9]+)\\] +([0-9a-fA-F]+) Export RVA")
    set(rva_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]*\\[ *([0-9]+)\\] (.+)$")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    set(name "${CMAKE_MATCH_2}")
    list(APPEND names "${name}")
    list(FIND expected "${name}" pos)
    math(EXPR want "${pos} + 1")
    if(pos EQUAL -1)
      list(APPEND failures "unexpected export ${name}")
    elseif(NOT want EQUAL ordinal)
      list(APPEND failures "${name} at ordinal ${ordinal}, expected ${want}")
    endif()
    set(ord_${name} ${ordinal})
  endif()
endforeach()

list(LENGTH names count)
if(count EQUAL 0)
  list(APPEND failures "no exports found")
endif()
if(NOT count EQUAL 33)
  list(APPEND failures "${count} names exported, expected 33")
endif()

# Entry points: distinct RVAs. The two ring-state names are one function.
set(rvas "")
foreach(name IN LISTS names)
  list(APPEND rvas ${rva_${ord_${name}}})
endforeach()
list(REMOVE_DUPLICATES rvas)
list(LENGTH rvas entry_points)
if(DEFINED ord_Velkaron_GetFifoStatus OR DEFINED ord_Velkaron_DioGetFifoStatus)
  if(NOT "${rva_${ord_Velkaron_GetFifoStatus}}" STREQUAL "${rva_${ord_Velkaron_DioGetFifoStatus}}")
    list(APPEND failures "Velkaron_GetFifoStatus and Velkaron_DioGetFifoStatus differ")
  endif()
  math(EXPR want_points "${count} - 1")
else()
  set(want_points ${count})
endif()
if(NOT entry_points EQUAL want_points)
  list(APPEND failures "${entry_points} entry points for ${count} names")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "export table of ${DLL}:\n  ${text}")
endif()
message(STATUS "export table: ${count} names, ${entry_points} entry points, ordinals in name order")
