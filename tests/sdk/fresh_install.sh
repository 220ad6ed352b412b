# Sourced by the SDK scripts: with $work and $build set, empties $work,
# installs the build into $work/prefix (as $prefix) and defines fail(),
# which counts into $failures.
prefix="$work/prefix"
rm -rf "$work" && mkdir -p "$work" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1
fi
