# Run at install time before the files are copied: stops with one clear line
# when the build has not made them yet (the demo command builds only part of
# the tree), instead of a "file INSTALL cannot find" per file.
# Expects _velkaron_needed (the files) and _velkaron_build (the build folder).
foreach(_velkaron_file IN LISTS _velkaron_needed)
  if(_velkaron_file AND NOT EXISTS "${_velkaron_file}")
    message(FATAL_ERROR "${_velkaron_file} is not built yet: run "
      "'cmake --build ${_velkaron_build}' (or 'bash scripts/test.sh') before installing")
  endif()
endforeach()
