# Checks the import directory of the built Velkaron.dll: Windows system DLLs
# only (the runtime is linked statically), and neither driver library, which
# the library loads on first use. What it resolves there instead is named
# in the DLL: exactly the driver operations Velkaron calls, each by name,
# and the two driver libraries' names.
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

foreach(d IN LISTS dlls)
  if(NOT d IN_LIST system_dlls)
    list(APPEND failures "unexpected import of ${d}")
  endif()
endforeach()

# The operations resolved by name: their names are the DLL's only strings of
# that form, so a missing or an extra one shows.
file(STRINGS ${DLL} got REGEX "^(Cnt|DioDm)[A-Za-z]+$")
list(REMOVE_DUPLICATES got)
list(SORT got)
set(want ${want_KCNT.DLL} ${want_KDIO.DLL})
list(SORT want)
if(NOT "${got}" STREQUAL "${want}")
  list(APPEND failures "operations named [${got}], expected [${want}]")
endif()
file(STRINGS ${DLL} libraries ENCODING UTF-16LE REGEX "K(CNT|DIO)\\.DLL$")
foreach(driver KCNT.DLL KDIO.DLL)
  string(REPLACE "." "\\." pattern "${driver}")
  if(NOT libraries MATCHES "${pattern}")
    list(APPEND failures "the name ${driver} (to load it) is not in the DLL")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "import table of ${DLL}:\n  ${text}")
endif()
message(STATUS "import table: ${dlls}; the driver operations resolved by name as expected")
