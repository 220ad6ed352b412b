#!/usr/bin/env bash
# What a CMake user meets before the first program, each as a newcomer would
# try it: a host project configured without the toolchain file, or asking
# for the simulator of a package installed without it, is refused with a
# message that says what to do; a parent project that adds the source tree
# with add_subdirectory() gets VELKARON_RUNTIME_DLLS and the DLL beside its
# host after the build, as the package's find_package() gives it.
# Usage: check_package_cmake.sh <work dir> <build dir> <source dir> <build jobs>
set -u
work=$1 build=$2 root=$3 jobs=$4
. "$root/tests/sdk/fresh_install.sh"
toolchain="$prefix/cmake/mingw-w64-x86_64.cmake"

# expect_refusal <name> <text the message must hold> <cmake arguments...>
expect_refusal() {
  local name=$1 text=$2; shift 2
  if cmake "$@" > "$work/$name.log" 2>&1; then
    fail "$name: configured, expected a refusal"
  elif ! tr -s ' \n' ' ' < "$work/$name.log" | grep -qF -- "$text"; then
    cat "$work/$name.log"; fail "$name: the refusal does not say \"$text\""
  else
    echo "ok: $name is refused: $(grep -m1 -F -- "${text%% *}" "$work/$name.log" | sed 's/^ *//')"
  fi
}

# Without the toolchain file: this machine's own compiler, refused at once.
expect_refusal no_toolchain "-DCMAKE_TOOLCHAIN_FILE=$toolchain" \
  -S "$prefix/examples/c_host" -B "$work/no_toolchain" -DCMAKE_PREFIX_PATH="$prefix"

# A package without the simulated drivers: a host that requires them is told
# what to do; one that asks for them optionally configures.
sdk_only="$work/sdk_only"
cmake --install "$build" --prefix "$sdk_only" --component sdk > "$work/sdk_only.install.log" 2>&1 ||
  { cat "$work/sdk_only.install.log"; fail "install of the sdk component alone"; }
[ ! -e "$sdk_only/sim" ] || fail "the sdk component installed sim/"
expect_refusal no_boardsim "OPTIONAL_COMPONENTS boardsim" \
  -S "$prefix/examples/cpp_host" -B "$work/no_boardsim" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$sdk_only"
cmake -S "$prefix/examples/c_host" -B "$work/optional_boardsim" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_PREFIX_PATH="$sdk_only" > "$work/optional_boardsim.log" 2>&1 ||
  { cat "$work/optional_boardsim.log"; fail "optional boardsim: does not configure without it"; }

# add_subdirectory(): the parent's host gets Velkaron.dll copied beside it.
parent="$work/parent"
mkdir -p "$parent"
cat > "$parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.21)
project(parent C CXX)
add_subdirectory("$root" velkaron)
add_executable(host host.c)
target_link_libraries(host PRIVATE Velkaron::Velkaron)
add_custom_command(TARGET host POST_BUILD COMMAND \${CMAKE_COMMAND} -E
  copy_if_different \${VELKARON_RUNTIME_DLLS} \$<TARGET_FILE_DIR:host>)
CMAKE
cat > "$parent/host.c" <<'C'
#include <velkaron.h>
#include <stdio.h>
int main(void) { printf("Velkaron %s\n", VELKARON_VERSION_STRING); return Velkaron_Term(1); }
C
if ! cmake -S "$parent" -B "$parent/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    > "$parent.configure.log" 2>&1; then
  cat "$parent.configure.log"; fail "add_subdirectory: configure"
elif ! cmake --build "$parent/build" --target host -j "$jobs" > "$parent.build.log" 2>&1; then
  cat "$parent.build.log"; fail "add_subdirectory: build"
elif [ ! -f "$parent/build/Velkaron.dll" ]; then
  fail "add_subdirectory: Velkaron.dll not copied beside the host (VELKARON_RUNTIME_DLLS empty?)"
else
  echo "ok: add_subdirectory: Velkaron.dll copied beside the host"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: each stumble is refused with what to do, and add_subdirectory copies the DLL"
