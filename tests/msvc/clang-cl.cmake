# An MSVC-compatible toolchain on this machine: clang-cl, llvm-lib, lld-link
# and llvm-rc, which take MSVC's command lines. Without Windows SDK
# and MSVC runtime libraries nothing links here, so the compiler checks build
# static libraries only; configuring the tree is what is checked with it.
# VELKARON_CLANG_CL names the versioned compiler.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER ${VELKARON_CLANG_CL})
set(CMAKE_CXX_COMPILER ${VELKARON_CLANG_CL})
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-lib)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
