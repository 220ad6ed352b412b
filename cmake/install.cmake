# Host developer kit: the MSVC import library, install rules, the CMake
# package and the ZIP package.
#
# Layout of an installation:
#   bin/Velkaron.dll, bin/velkaron-record.exe (the recorder)
#   bin/velkaron-panel.exe (the test panel) with bin/panel-web/ (its page)
#   lib/libVelkaron.dll.a (MinGW), lib/Velkaron.lib (MSVC)
#   include/velkaron.h, include/velkaron.hpp and include/velkaron_events.hpp (the C++ API)
#   lib/cmake/Velkaron/   find_package(Velkaron 1.1) -> Velkaron::Velkaron
#   lib/pkgconfig/velkaron.pc
#   README.md, LICENSE, CHANGELOG.md, docs/ (the documents the README links
#   to, docs/recorder.md and docs/tap-format.md among them; docs/reference/,
#   the API reference generated from the headers) and boardsim/README.md
#   (the simulator's reference)
#   cmake/mingw-w64-x86_64.cmake (the cross toolchain) and examples/ (the
#   example hosts)
# and, as component "boardsim", in a folder of their own that a host copies
# from only when it wants the simulator:
#   sim/KCNT.DLL, sim/KDIO.DLL          the simulated drivers
#   sim/libKCNT.dll.a, sim/KCNT.lib, …  their import libraries (MinGW, MSVC)
#   sim/boardsim.h, sim/boardsim_waves.h  their control interface
#   lib/pkgconfig/velkaron-sim.pc       (Velkaron::boardsim in the CMake package)
# A real board's KCNT.DLL and KDIO.DLL come from its driver installation.
# As component "conform", bin/velkaron-conform.exe, the conformance kit, and
# docs/conform.md, its checks; as component "tap" (tools/tap), tap/KCNT.DLL
# and tap/KDIO.DLL, the driver tap, with tap/tap.md and tap/tap-format.md.

include(CMakePackageConfigHelpers)

# A cross build's default prefix would be a Windows path on this machine.
if(PROJECT_IS_TOP_LEVEL AND CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${PROJECT_BINARY_DIR}/install CACHE PATH "Installation prefix" FORCE)
endif()

# --- MSVC import libraries ------------------------------------------------------
# Made from the DLLs' module definitions, so they name exactly the exported
# names, Velkaron's six decorated ones as they stand.
# (An MSVC build gets Velkaron.lib from its linker.)
if(NOT MSVC)
  find_program(VELKARON_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15
    llvm-dlltool-16 llvm-dlltool-17 llvm-dlltool-18 llvm-dlltool-19)
endif()
if(NOT VELKARON_LLVM_DLLTOOL AND NOT MSVC)
  message(WARNING "llvm-dlltool not found: the MSVC import libraries (.lib) are not built")
endif()
# velkaron_msvc_import_library(<target> <def> <lib>): builds <lib> with <target>.
function(velkaron_msvc_import_library target def lib)
  get_filename_component(name ${lib} NAME_WE)
  set(msvc_def ${PROJECT_BINARY_DIR}/lib/${name}.msvc.def)
  add_custom_command(OUTPUT ${msvc_def}
    COMMAND ${CMAKE_COMMAND} -DIN=${def} -DOUT=${msvc_def}
            -P ${PROJECT_SOURCE_DIR}/cmake/msvc_import_def.cmake
    DEPENDS ${def} ${PROJECT_SOURCE_DIR}/cmake/msvc_import_def.cmake
    VERBATIM)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${VELKARON_LLVM_DLLTOOL} -m i386:x86-64 -d ${msvc_def} -l ${lib}
    DEPENDS ${msvc_def}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${lib})
endfunction()

set(VELKARON_MSVC_IMPLIB ${PROJECT_BINARY_DIR}/lib/Velkaron.lib)
if(VELKARON_LLVM_DLLTOOL)
  velkaron_msvc_import_library(velkaron_msvc_implib
    ${PROJECT_SOURCE_DIR}/src/exports/velkaron.def ${VELKARON_MSVC_IMPLIB})
endif()

# --- library, header, package ------------------------------------------------
set(VELKARON_PACKAGE_DIR lib/cmake/Velkaron)

# An install needs the build first (the demo command builds only part of it;
# velkaron_package builds everything that is installed).
add_custom_target(velkaron_package)
add_dependencies(velkaron_package Velkaron)
if(VELKARON_LLVM_DLLTOOL)
  add_dependencies(velkaron_package velkaron_msvc_implib)
endif()
# velkaron_install_check(<component> <files...>): the install of <component>
# first checks that the files are built.
function(velkaron_install_check component)
  install(CODE "set(_velkaron_needed \"${ARGN}\")
set(_velkaron_build \"${PROJECT_BINARY_DIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/install_check.cmake\")" COMPONENT ${component})
endfunction()
velkaron_install_check(sdk $<TARGET_FILE:Velkaron> $<TARGET_LINKER_FILE:Velkaron>
  ${VELKARON_MSVC_IMPLIB})

install(TARGETS Velkaron
  RUNTIME DESTINATION bin COMPONENT sdk
  ARCHIVE DESTINATION lib COMPONENT sdk)
if(VELKARON_LLVM_DLLTOOL)
  install(FILES ${VELKARON_MSVC_IMPLIB} DESTINATION lib COMPONENT sdk)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/velkaron.h ${PROJECT_SOURCE_DIR}/include/velkaron.hpp
              ${PROJECT_SOURCE_DIR}/include/velkaron_events.hpp
  DESTINATION include COMPONENT sdk)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelkaronConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VelkaronConfig.cmake
  INSTALL_DESTINATION ${VELKARON_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VelkaronConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/VelkaronConfig.cmake
              ${PROJECT_BINARY_DIR}/package/VelkaronConfigVersion.cmake
  DESTINATION ${VELKARON_PACKAGE_DIR} COMPONENT sdk)

# The API reference, generated from the headers.
include(${CMAKE_CURRENT_LIST_DIR}/reference.cmake)

# pkg-config, for MinGW hosts built without CMake.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velkaron.dll host developer kit and simulated boards")
configure_file(${CMAKE_CURRENT_LIST_DIR}/velkaron.pc.in ${PROJECT_BINARY_DIR}/package/velkaron.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/velkaron.pc DESTINATION lib/pkgconfig COMPONENT sdk)

# What a user of the package reads first.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION . COMPONENT sdk)
# The documents the README links to, at the same places as in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/docs/api.md ${PROJECT_SOURCE_DIR}/docs/simulator.md
              ${PROJECT_SOURCE_DIR}/docs/benchmark.md ${PROJECT_SOURCE_DIR}/docs/architecture.md
              ${PROJECT_SOURCE_DIR}/docs/tap-format.md ${PROJECT_SOURCE_DIR}/docs/tap.md
              ${PROJECT_SOURCE_DIR}/docs/building.md ${PROJECT_SOURCE_DIR}/docs/demo.md
              ${PROJECT_SOURCE_DIR}/docs/threading.md
  DESTINATION docs COMPONENT sdk)
install(FILES ${PROJECT_SOURCE_DIR}/boardsim/README.md DESTINATION boardsim COMPONENT sdk)

# --- simulated drivers ---------------------------------------------------------
# boardsim/ is added after this file, so its targets are installed from a call
# deferred to the end of the top-level directory.
function(velkaron_install_boardsim)
  add_dependencies(velkaron_package boardsim_kcnt boardsim_kdio)
  set(implibs "")
  if(VELKARON_LLVM_DLLTOOL)
    set(implibs ${PROJECT_BINARY_DIR}/lib/KCNT.lib ${PROJECT_BINARY_DIR}/lib/KDIO.lib)
  endif()
  velkaron_install_check(boardsim $<TARGET_FILE:boardsim_kcnt> $<TARGET_FILE:boardsim_kdio> ${implibs})
  install(TARGETS boardsim_kcnt boardsim_kdio
    RUNTIME DESTINATION sim COMPONENT boardsim
    ARCHIVE DESTINATION sim COMPONENT boardsim)
  install(FILES ${PROJECT_SOURCE_DIR}/boardsim/boardsim.h ${PROJECT_SOURCE_DIR}/boardsim/boardsim_waves.h
    DESTINATION sim COMPONENT boardsim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/velkaron-sim.pc.in ${PROJECT_BINARY_DIR}/package/velkaron-sim.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/velkaron-sim.pc DESTINATION lib/pkgconfig
    COMPONENT boardsim)
  if(VELKARON_LLVM_DLLTOOL)
    foreach(pair "kcnt_sim.def;KCNT" "kdio_sim.def;KDIO")
      list(GET pair 0 def)
      list(GET pair 1 name)
      velkaron_msvc_import_library(boardsim_${name}_msvc_implib
        ${PROJECT_SOURCE_DIR}/boardsim/${def} ${PROJECT_BINARY_DIR}/lib/${name}.lib)
      install(FILES ${PROJECT_BINARY_DIR}/lib/${name}.lib DESTINATION sim COMPONENT boardsim)
      add_dependencies(velkaron_package boardsim_${name}_msvc_implib)
    endforeach()
  endif()
endfunction()
if(VELKARON_BUILD_SIMULATOR)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velkaron_install_boardsim)
endif()

# --- tools ---------------------------------------------------------------------
# tools/ is added after this file as well. The recorder goes with the
# library (sdk), the conformance kit in a component of its own.
function(velkaron_install_tools)
  add_dependencies(velkaron_package velkaron_conform velkaron-record velkaron-panel velkaron_tap_kcnt
    velkaron_tap_kdio)
  velkaron_install_check(sdk $<TARGET_FILE:velkaron-record> $<TARGET_FILE:velkaron-panel>)
  install(TARGETS velkaron-panel RUNTIME DESTINATION bin COMPONENT sdk)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/panel.md ${PROJECT_SOURCE_DIR}/docs/panel-page.md
                ${PROJECT_SOURCE_DIR}/docs/panel.png DESTINATION docs COMPONENT sdk)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/python/panel_client.py DESTINATION examples/python COMPONENT sdk)
  if(EXISTS ${PROJECT_SOURCE_DIR}/tools/panel/web)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/panel/web/ DESTINATION bin/panel-web COMPONENT sdk)
  endif()
  velkaron_install_check(conform $<TARGET_FILE:velkaron_conform>)
  install(TARGETS velkaron-record RUNTIME DESTINATION bin COMPONENT sdk)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/recorder.md DESTINATION docs COMPONENT sdk)
  install(TARGETS velkaron_conform RUNTIME DESTINATION bin COMPONENT conform)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/conform.md DESTINATION docs COMPONENT conform)
endfunction()
if(VELKARON_BUILD_TOOLS)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velkaron_install_tools)
endif()

# --- host kit -------------------------------------------------------------------
# The cross toolchain file, for host projects built on Linux, and the example
# hosts, each a CMake project of its own built against the package.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake DESTINATION cmake COMPONENT sdk)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples COMPONENT sdk)

# --- ZIP package ---------------------------------------------------------------
# (Only for Velkaron's own build: a parent project packages itself.)
if(NOT PROJECT_IS_TOP_LEVEL)
  # A parent project that adds this tree with add_subdirectory() or
  # FetchContent gets what find_package(Velkaron) gives: the DLLs a host
  # copies beside it.
  set(VELKARON_RUNTIME_DLLS $<TARGET_FILE:Velkaron> PARENT_SCOPE)
  return()
endif()
set(CPACK_PACKAGE_NAME Velkaron)
set(CPACK_PACKAGE_VENDOR Velkaron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
