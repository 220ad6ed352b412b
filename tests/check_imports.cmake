# Checks the import directory of the built Velkaron.dll: from the driver
# libraries exactly the operations Velkaron calls, by name, and otherwise
# only Windows system DLLs (the runtime is linked statically).
# Usage: cmake -DOBJDUMP=... -DDLL=... -P check_imports.cmake
cmake_policy(SET CMP0054 NEW)
cmake_policy(SET CMP0057 NEW)

set(want_KCNT.DLL
  CntGetSamplingCount CntGetSamplingStatus CntGetSamplingWritePointer CntNotifyCarryBorrow
  CntNotifyCountUp CntNotifyCounterError CntNotifySamplingCount CntNotifySamplingStop
  CntNotifyTimer CntSamplingSetBuffer CntSamplingStart CntSamplingStop)
set(want_KDIO.DLL
  DioDmGetWritePointer DioDmSetBuffer DioDmSetStopNumber DioDmSetStopTrigger
  DioDmTransferStart DioDmTransferStop)
set(system_dlls GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL WINMM.DLL)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

set(dll "")
set(dlls "")
set(failures "")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" dll)
    list(APPEND dlls ${dll})
    set(got_${dll} "")
  elseif(line MATCHES "^[ \t]*$")
    set(dll "")
  elseif(dll AND line MATCHES "^[ \t]+[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([A-Za-z_][A-Za-z0-9_@?]*)")
    list(APPEND got_${dll} ${CMAKE_MATCH_1})
  endif()
endforeach()

foreach(driver KCNT.DLL KDIO.DLL)
  if(NOT driver IN_LIST dlls)
    list(APPEND failures "${driver} is not imported")
    continue()
  endif()
  set(got ${got_${driver}})
  list(SORT got)
  set(want ${want_${driver}})
  list(SORT want)
  if(NOT "${got}" STREQUAL "${want}")
    list(APPEND failures "${driver} imports [${got}], expected [${want}]")
  endif()
endforeach()
foreach(d IN LISTS dlls)
  if(NOT d STREQUAL "KCNT.DLL" AND NOT d STREQUAL "KDIO.DLL" AND NOT d IN_LIST system_dlls)
    list(APPEND failures "unexpected import of ${d}")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "import table of ${DLL}:\n  ${text}")
endif()
message(STATUS "import table: ${dlls}; driver operations as expected")
