#!/usr/bin/env bash
# The README's C examples as written: pulls every fenced block marked
# "<!-- extract: NAME.c -->" out of README.md, compiles it with the MinGW C
# compiler against an installed package (warnings are errors; once linked by
# hand with -lVelkaron -lKCNT, once with the package's pkg-config flags), and
# runs it under Wine against the live simulated board. Each example checks
# its own frames and exits non-zero on a loss.
# Usage: run_readme_examples.sh <work dir> <build dir> <source dir> <C compiler>
set -u
work=$1 build=$2 root=$3 cc=$4
. "$root/tests/sdk/fresh_install.sh"

# Each marked block goes to <work>/<NAME>.c.
awk -v dir="$work" '
  /^<!-- extract: [A-Za-z0-9_]+\.c -->$/ { name = $3; next }
  name != "" && /^```c$/ { file = dir "/" name; printf "" > file; inside = 1; next }
  inside && /^```$/ { close(file); inside = 0; name = ""; next }
  inside { print >> file; next }
  { name = "" }
' "$root/README.md"

# The examples the README promises; a marker that went missing is a failure.
for name in readme_counter readme_deterministic; do
  [ -s "$work/$name.c" ] || fail "README.md has no extracted example $name.c"
done
cp "$prefix"/bin/*.dll "$prefix"/bin/*.DLL "$work"/

pc_flags=""
if command -v pkg-config >/dev/null 2>&1; then
  pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs velkaron) ||
    fail "pkg-config does not find velkaron in $prefix/lib/pkgconfig"
fi
for source in "$work"/*.c; do
  name=$(basename "$source" .c)
  if [ "$name" = readme_deterministic ] && [ -n "$pc_flags" ]; then
    flags="$pc_flags -lKCNT"
  else
    flags="-I $prefix/include -L $prefix/lib -lVelkaron -lKCNT"
  fi
  # shellcheck disable=SC2086
  if ! "$cc" -std=c99 -Wall -Wextra -Werror "$source" $flags -o "$work/$name.exe" \
      > "$work/$name.build.log" 2>&1; then
    cat "$work/$name.build.log"; fail "$name: does not compile as written"; continue
  fi
  echo "== $name"
  bash "$root/scripts/wine-run.sh" "$work/$name.exe"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$name exited with $rc"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: the README's examples compiled as written and delivered every frame"
