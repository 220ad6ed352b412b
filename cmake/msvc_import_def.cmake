# Writes the module definition for the MSVC import library from the DLL's own
# definition: every exported name with its ordinal, the decorated ones quoted
# as they stand, the "= internal" part of an alias dropped (an import library
# only needs the exported name). Commented lines are not exported and are
# left out.
# Usage: cmake -DIN=velkaron.def -DOUT=Velkaron.msvc.def -P msvc_import_def.cmake
file(STRINGS "${IN}" lines)
set(out "")
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^LIBRARY[ \t]")
    string(APPEND out "${line}\n")
  elseif(line STREQUAL "EXPORTS")
    string(APPEND out "EXPORTS\n")
    set(in_exports TRUE)
  elseif(in_exports)
    if(NOT line MATCHES "^(\"[^\"]+\"|[^ \t=@\"]+)[ \t]*(=[ \t]*[^ \t@]+)?[ \t]*(@[0-9]+)?")
      message(FATAL_ERROR "${IN}: cannot read export line: ${line}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(ordinal "${CMAKE_MATCH_3}")
    if(NOT name MATCHES "^\"")
      set(name "\"${name}\"")
    endif()
    string(APPEND out "    ${name} ${ordinal}\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${out}")
