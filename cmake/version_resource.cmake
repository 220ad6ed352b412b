# velkaron_version_resource(<target> <file name> <description>): gives the
# DLL a version resource whose file and product versions are the project's
# version (Explorer's properties and installers read it).
enable_language(RC)
function(velkaron_version_resource target file description)
  set(VELKARON_RC_FILE ${file})
  set(VELKARON_RC_DESCRIPTION ${description})
  set(rc ${PROJECT_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
